#!/usr/bin/env bash
# libvelmark.so's ABI against the baseline kept for its soname, run by ctest:
#   abi_test.sh SOURCE_DIR BUILD_DIR [update]
# The baseline, cmake/abi/SONAME.abi, is what abidw (Debian: abigail-tools) reads
# from the library's debugging information: every exported function and variable with
# its type. abidiff compares the library built with it, and any difference fails:
# what is taken out or changed breaks the programs built against the soname (a new
# soname, a new baseline), and what is added must join the baseline (and the symbols
# file), so that later releases keep it too. `update` writes the baseline of the
# library built, for a release that adds to the interface or changes the soname.
set -euo pipefail
src="$1"
build="$2"
what="${3:-check}"
. "$(dirname "${BASH_SOURCE[0]}")/support/script_support.sh"
command -v abidiff >/dev/null && command -v abidw >/dev/null ||
  fail "abidiff and abidw are not installed (Debian: abigail-tools)"

library="$(readlink -f "$build/libvelmark.so")"
soname="$(objdump -p "$library" | sed -n 's/^ *SONAME *//p')"
[ -n "$soname" ] || fail "$library has no soname"
baseline="$src/cmake/abi/$soname.abi"
# The exported interface alone, without the build's paths and lines, so that the
# baseline changes only when the interface does.
dump() { abidw --no-corpus-path --no-comp-dir-path --no-show-locs --exported-interfaces-only --drop-undefined-syms "$@"; }

if [ "$what" = update ]; then
  dump "$library" --out-file "$baseline"
  echo "ok: wrote $baseline"
  exit 0
fi
[ "$what" = check ] || fail "unknown check: $what"
# Without its debugging information a library shows its symbols alone, and a C
# function's parameters would go unchecked.
sections="$(readelf -S "$library")"
grep -q '\.debug_info' <<<"$sections" || fail "$library has no debugging information for abidw"
[ -f "$baseline" ] ||
  fail "no ABI baseline for $soname: a new soname has one of its own (bash tests/abi_test.sh SOURCE BUILD update)"
status=0
abidiff "$baseline" "$library" >"$tmp/report" 2>&1 || status=$?
[ "$status" != 0 ] || { echo "ok: $soname has the ABI of ${baseline#"$src"/}"; exit 0; }
# abidiff's status is a bit mask: 1 an error, 2 a usage error, 4 a change, 8 an incompatible one.
[ $((status & 3)) = 0 ] || fail "abidiff failed ($status):"$'\n'"$(cat "$tmp/report")"
fail "$soname differs from ${baseline#"$src"/} (abidiff status $status): a change or a removal needs a new soname," \
  "an addition a new baseline (bash tests/abi_test.sh SOURCE BUILD update):"$'\n'"$(cat "$tmp/report")"
