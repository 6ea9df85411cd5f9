#!/usr/bin/env bash
# docs_test.sh against small pages: what it must run, refuse and report.
#   docs_test_cases.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
. "$(dirname "${BASH_SOURCE[0]}")/support/script_support.sh"
mkdir "$tmp/src"
cp -r "$src/examples" "$tmp/src/"
failures=0

# check NAME pass|fail EXPECTED_TEXT PAGE_LINE...: the page's outcome, and a line of
# docs_test.sh's output that holds EXPECTED_TEXT.
check() {
  local name="$1" want="$2" text="$3"; shift 3
  printf '%s\n' "$@" >"$tmp/src/$name.md"
  local got=pass
  bash "$src/tests/docs_test.sh" "$tmp/src" "$build" "$name.md" >"$tmp/out" 2>&1 || got=fail
  if [ "$got" != "$want" ] || ! grep -qF -- "$text" "$tmp/out"; then
    echo "FAIL: $name: wanted $want with \"$text\", got $got:"
    sed 's/^/    /' "$tmp/out"
    failures=$((failures + 1))
  fi
}
F='```'
check output-matches pass "output-matches.md: 1 blocks run" \
  "${F}sh" 'velmark 16000 64000 64000 examples/trace.txt' "$F" '' "${F}output" '-start 65600 -n 64000' "$F"
check output-is-the-end pass "1 blocks run" \
  "${F}sh" 'echo first; echo last' "$F" "${F}output" 'last' "$F"
check output-differs fail "output-differs.md:1: the block prints other than its output block says" \
  "${F}sh" 'velmark 16000 64000 64000 examples/trace.txt' "$F" "${F}output" '-start 65600 -n 64001' "$F"
check output-without-line-end fail "prints other than its output block says" \
  "${F}sh" 'printf last' "$F" "${F}output" 'last' "$F"
check program-missing fail "program-missing.md:2: the block exits with status 127" \
  'A program that is not built:' "${F}sh" 'velmark-not-built --help' "$F"
check first-command-fails fail "exits with status 1" "${F}sh" 'false' 'true' "$F"
check pipe-fails fail "exits with status 1" "${F}sh" 'false | cat' "$F"
check stops-at-failure fail "stops-at-failure.md:1: the block exits with status 3" "${F}sh" 'exit 3' "$F" "${F}sh" 'touch reached' "$F"
check notest-not-run pass "not run (sh-notest): notest-not-run.md:1" "${F}sh-notest" 'exit 1' "$F"
check other-fences-not-run pass "0 blocks run" "${F}text" 'exit 1' "$F" "${F}bat" 'exit 1' "$F" "$F" 'exit 1' "$F"
check folder-carries-on pass "2 blocks run" \
  "${F}sh" 'mkdir -p walk && cd walk' "$F" "${F}sh" 'basename "$PWD"' "$F" "${F}output" 'walk' "$F"
check home-is-scratch pass "1 blocks run" \
  "${F}sh" 'case "$HOME" in "$(cd ../home && pwd)") ;; *) exit 1 ;; esac' "$F"
check indented-fence fail "indented-fence.md:2: an indented fence" '- a list' "  ${F}sh" '  true' "  $F"
check tilde-fence fail "tilde-fence.md:1: a ~~~ fence" '~~~sh' 'true' '~~~'
check never-closed fail "never-closed.md: a block that is never closed" "${F}sh" 'true'
check orphan-output fail "orphan-output.md:5: an output block that follows no sh block" \
  "${F}sh" 'true' "$F" 'Some text.' "${F}output" 'x' "$F"
check link-to-heading pass "0 blocks run" "See [the exit status](#velmarks-exit-status) and [a page](link-to-heading.md)." \
  '' "## velmark's exit status"
check link-to-no-file fail "link-to-no-file.md: a link to doc/none.md, which is not there" '[none](doc/none.md)'
check link-to-no-heading fail "link-to-no-heading.md: a link to #no-such-heading, a heading that is not there" \
  '[here](#no-such-heading)' '## Some heading'
check link-elsewhere-not-followed pass "0 blocks run" '[the licence](https://www.apache.org/licenses/LICENSE-2.0)'
# A page's build in its fresh copy of the source tree compiles nothing that the
# suite compiled: the core library's objects come from BUILD_DIR's compiler cache.
if [ -d "$build/ccache" ] && command -v ccache >/dev/null; then
  mkdir "$tmp/tree"
  tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$tmp/tree" -xf -
  printf '%s\n' "${F}sh" 'cmake -S . -B build -DVELMARK_TESTS=OFF >/dev/null && CCACHE_STATSLOG="$PWD/compiles.log" cmake --build build --target velmark_core >/dev/null' \
    'echo "$(grep -c "^direct_cache_hit$" compiles.log) taken from the cache" >&2; echo "$(grep -c "^cache_miss$" compiles.log) compiled"' \
    "$F" "${F}output" '0 compiled' "$F" >"$tmp/tree/reuse.md"
  if ! bash "$src/tests/docs_test.sh" "$tmp/tree" "$build" reuse.md >"$tmp/out" 2>&1; then
    echo "FAIL: the suite's objects reused:"
    sed 's/^/    /' "$tmp/out"
    failures=$((failures + 1))
  fi
else
  echo "not checked: the reuse of the suite's objects ($build has no compiler cache)"
fi
[ "$failures" = 0 ] || exit 1
echo "ok: every case"
