#!/usr/bin/env bash
# Runs the shell blocks of one documentation page as they stand, in order, as a
# reader following the page in one terminal would:
#   docs_test.sh SOURCE_DIR BUILD_DIR PAGE       (PAGE relative to SOURCE_DIR)
# The blocks run in a fresh copy of the source tree (without build trees), with the
# programs of BUILD_DIR installed into a scratch prefix and first on PATH, HOME a
# scratch folder, and each block starting in the folder where the one before ended.
#   ```sh         run with bash -e -o pipefail; must exit 0
#   ```output     right after an sh block: what that block prints last on standard
#                 output, byte for byte
#   ```sh-notest  shown, not run (commands that install system-wide, run this very
#                 test, or run for many minutes); the page says why
# Other fences are not run. A fence that does not start its line is refused, so that
# no shell block goes unrun unnoticed. Links to files of the tree must lead there.
# Where BUILD_DIR keeps the compiler cache of the suite's builds (BUILD_DIR/ccache,
# which scripts/test makes), the pages' builds compile through it, read-only: what
# the suite compiled from the same source with the same flags is taken from there
# (the commands stay the page's; CMake takes the compiler launcher from the
# environment), the rest is compiled.
set -euo pipefail
src="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
page="$3"
. "$(dirname "${BASH_SOURCE[0]}")/support/script_support.sh"
[ -f "$src/$page" ] || fail "no page $page"

# Splits the page into blocks: tmp/blocks/N.sh (or N.notest) with N.line, the line
# of its opening fence, and N.out for an output block that follows an sh block.
mkdir "$tmp/blocks"
count=0
kind=""       # the kind of the open block, empty outside one
last_sh=""    # the number of the sh block that an output block may follow
line_number=0
while IFS= read -r line || [ -n "$line" ]; do
  line_number=$((line_number + 1))
  if [ -z "$kind" ]; then
    if [[ "$line" =~ ^\`\`\`([A-Za-z0-9_-]*)[[:space:]]*$ ]]; then
      kind="${BASH_REMATCH[1]:-plain}"
      count=$((count + 1))
      echo "$line_number" >"$tmp/blocks/$count.line"
      case "$kind" in
      sh) body="$tmp/blocks/$count.sh" ;;
      sh-notest) body="$tmp/blocks/$count.notest" ;;
      output)
        [ -n "$last_sh" ] || fail "$page:$line_number: an output block that follows no sh block"
        body="$tmp/blocks/$last_sh.out" ;;
      *) body=/dev/null ;;
      esac
      [ "$body" = /dev/null ] || : >"$body"
      last_sh=""
      continue
    fi
    [[ "$line" =~ ^[[:space:]]+(\`\`\`|~~~) ]] && fail "$page:$line_number: an indented fence, which this test would not run"
    [[ "$line" =~ ^~~~ ]] && fail "$page:$line_number: a ~~~ fence; fence blocks with \`\`\`"
    # Only blank lines may come between an sh block and its output block.
    [[ "$line" =~ ^[[:space:]]*$ ]] || last_sh=""
  elif [[ "$line" =~ ^\`\`\`[[:space:]]*$ ]]; then
    [ "$kind" = sh ] && last_sh="$count"
    kind=""
  else
    [ "$body" = /dev/null ] || printf '%s\n' "$line" >>"$body"
  fi
done <"$src/$page"
[ -z "$kind" ] || fail "$page: a block that is never closed"

# Every link to another file of the tree leads to it, and to its heading after a #.
anchors() {  # the anchors of a page's headings, as the page's readers compute them
  sed -n 's/^#\{1,6\} //p' "$1" | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}
while IFS= read -r link; do
  target="${link%%#*}"
  anchor=""
  [ "$target" = "$link" ] || anchor="${link#*#}"
  file="$src/$(dirname "$page")/$target"
  [ -n "$target" ] || file="$src/$page"
  [ -e "$file" ] || fail "$page: a link to $link, which is not there"
  if [ -n "$anchor" ]; then
    anchors "$file" | grep -qx -- "$anchor" || fail "$page: a link to $link, a heading that is not there"
  fi
done < <(grep -o '\](\([^)]*\))' "$src/$page" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*:' || true)

# The reader's machine: the source tree, the installed programs, a home of its own.
mkdir "$tmp/work" "$tmp/home"
tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$tmp/work" -xf -
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
echo "$tmp/work" >"$tmp/cwd"
if [ -d "$build/ccache" ] && command -v ccache >/dev/null; then
  export CCACHE_DIR="$build/ccache" CCACHE_BASEDIR="$tmp/work" CCACHE_READONLY=1 \
    CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi

ran=0
not_run=0
for ((n = 1; n <= count; n++)); do
  at="$page:$(cat "$tmp/blocks/$n.line")"
  if [ -f "$tmp/blocks/$n.notest" ]; then
    echo "not run (sh-notest): $at"
    not_run=$((not_run + 1))
    continue
  fi
  [ -f "$tmp/blocks/$n.sh" ] || continue
  {
    echo 'trap '\''pwd >"$VELMARK_DOCS_CWD"'\'' EXIT'
    echo 'cd "$(cat "$VELMARK_DOCS_CWD")"'
    cat "$tmp/blocks/$n.sh"
  } >"$tmp/run.sh"
  status=0
  VELMARK_DOCS_CWD="$tmp/cwd" HOME="$tmp/home" PATH="$tmp/prefix/bin:$PATH" \
    bash -e -o pipefail "$tmp/run.sh" </dev/null >"$tmp/out" 2>"$tmp/err" || status=$?
  if [ "$status" != 0 ]; then
    echo "--- the block at $at:" >&2
    cat "$tmp/blocks/$n.sh" >&2
    echo "--- its standard output (the end):" >&2
    tail -n 20 "$tmp/out" >&2
    echo "--- its standard error (the end):" >&2
    tail -n 20 "$tmp/err" >&2
    fail "$at: the block exits with status $status"
  fi
  if [ -f "$tmp/blocks/$n.out" ]; then
    size="$(wc -c <"$tmp/blocks/$n.out")"
    if ! tail -c "$size" "$tmp/out" | cmp -s - "$tmp/blocks/$n.out"; then
      echo "--- expected at the end of standard output:" >&2
      cat "$tmp/blocks/$n.out" >&2
      echo "--- printed:" >&2
      tail -n 20 "$tmp/out" >&2
      fail "$at: the block prints other than its output block says"
    fi
  fi
  echo "ok: $at"
  ran=$((ran + 1))
done
echo "$page: $ran blocks run, $not_run not run (sh-notest)"
