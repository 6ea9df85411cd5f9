#!/usr/bin/env bash
# The Windows release archive: packs it, unpacks it as a user would, and runs the
# bundled example in both modes with the packed velmark.exe under Wine, and its
# report with velmark-report.exe; stdout, stderr, exit status and output file must
# be byte for byte the reference build's (velmark-report beside it for the report).
# A C harness (tests/consumer/harness.c) built with the target's C compiler against
# the archive's header and import library runs with its velmark.dll, printing and
# writing what the same harness prints and writes with the reference build's library.
#   windows_package_test.sh BUILD_DIR WINE REFERENCE_VELMARK TARGET_CC
set -euo pipefail
build="$(cd "$1" && pwd)"
wine="$2"
reference="$3"
target_cc="$4"
. "$(dirname "${BASH_SOURCE[0]}")/support/script_support.sh"

(cd "$build" && cpack -G ZIP >/dev/null)
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
zip="$build/velmark-$version-win64.zip"
[ -f "$zip" ] || fail "no $zip"
(cd "$tmp" && cmake -E tar xf "$zip")
unpacked="$tmp/velmark-$version-win64"
for f in velmark.exe velmark-report.exe velmark-cut.exe velmark-run.exe velmark.dll lib/libvelmark.dll.a \
  include/velmark/velmark.h include/velmark/version.h README.md LICENSE doc/library.md velmark.txt velmark-report.txt \
  velmark-cut.txt velmark-run.txt examples/trace.txt examples/undo_concat.txt examples/concat.raw examples/concat_dec.raw; do
  [ -s "$unpacked/$f" ] || fail "the archive has no $f"
done
grep -q '^NAME' "$unpacked/velmark.txt" || fail "velmark.txt is not the manual page as text"

# Runs one build on the example in the unpacked folder; leaves out.N, err.N, status.N.
run() {
  local name="$1"; shift
  (cd "$unpacked" && set +e
   "$@" 16000 64000 64000 examples/trace.txt >"$tmp/$name.single.out" 2>"$tmp/$name.single.err"
   echo $? >"$tmp/$name.single.status"
   "$@" -file 16000 examples/trace.txt examples/undo_concat.txt "$tmp/$name.trim.txt" \
     >"$tmp/$name.batch.out" 2>"$tmp/$name.batch.err"
   echo $? >"$tmp/$name.batch.status")
}
run linux "$reference"
WINEDEBUG=-all run windows "$wine" "$unpacked/velmark.exe"
for f in single.out single.err single.status batch.out batch.err batch.status trim.txt; do
  cmp "$tmp/linux.$f" "$tmp/windows.$f" || fail "$f differs from the reference build's"
done
# The report of the example, too.
(cd "$unpacked" && "$(dirname "$reference")/velmark-report" --fs 16000 --items examples/undo_concat.txt \
  examples/trace.txt >"$tmp/linux.report")
(cd "$unpacked" && WINEDEBUG=-all "$wine" velmark-report.exe --fs 16000 --items examples/undo_concat.txt \
  examples/trace.txt >"$tmp/windows.report") || fail "velmark-report.exe failed"
cmp "$tmp/linux.report" "$tmp/windows.report" || fail "the report differs from the reference build's"
# velmark-cut.exe (raw PCM only) cuts the example's items as the reference build does.
(cd "$unpacked/examples" && mkdir linux windows &&
  "$(dirname "$reference")/velmark-cut" --raw s16le --into linux "$tmp/linux.trim.txt" >"$tmp/linux.cut" &&
  WINEDEBUG=-all "$wine" ../velmark-cut.exe --raw s16le --into windows "$tmp/linux.trim.txt" >"$tmp/windows.cut") ||
  fail "velmark-cut.exe failed"
cmp "$tmp/linux.cut" "$tmp/windows.cut" || fail "velmark-cut's table differs from the reference build's"
diff -r "$unpacked/examples/linux" "$unpacked/examples/windows" || fail "velmark-cut's items differ from the reference build's"
[ "$(ls "$unpacked/examples/windows" | wc -l)" = 3 ] || fail "velmark-cut.exe did not write the three items"
# velmark.dll exports the C interface alone: the functions that libvelmark.so.1 exports
# from velmark.h, listed in its symbols file, and nothing else.
objdump -p "$unpacked/velmark.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' |
  sort >"$tmp/dll-exports"
sed -n 's/^ \(velmark_[a-z_]*\)@.*/\1/p' "$(dirname "$0")/../cmake/debian/libvelmark1/symbols" | sort >"$tmp/c-interface"
diff -u "$tmp/c-interface" "$tmp/dll-exports" || fail "velmark.dll exports other than the C interface"
# The C interface through velmark.dll, against the reference build's library.
harness="$(dirname "$0")/consumer/harness.c"
reference_build="$(dirname "$reference")"
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$reference_build/api-include" -I"$reference_build/api-generated" \
  "$harness" -L"$reference_build" -lvelmark -Wl,-rpath,"$reference_build" -o "$tmp/harness"
"$target_cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -D__USE_MINGW_ANSI_STDIO=1 -I"$unpacked/include" "$harness" \
  "$unpacked/lib/libvelmark.dll.a" -o "$unpacked/harness.exe"
(cd "$unpacked" && "$tmp/harness" examples/trace.txt examples/undo_concat.txt "$tmp/linux.harness.txt" >"$tmp/linux.harness") ||
  fail "the reference build's C harness failed"
(cd "$unpacked" && WINEDEBUG=-all "$wine" harness.exe examples/trace.txt examples/undo_concat.txt "$tmp/windows.harness.txt" \
  >"$tmp/windows.harness") || fail "the C harness failed with velmark.dll: $(cat "$tmp/windows.harness")"
# (Its standard output is text: line ends of CR LF there.)
tr -d '\r' <"$tmp/windows.harness" >"$tmp/windows.harness.lf"
cmp "$tmp/linux.harness" "$tmp/windows.harness.lf" || fail "the C harness prints other than with the reference build's library"
cmp "$tmp/linux.harness.txt" "$tmp/windows.harness.txt" || fail "the C harness writes other than with the reference build's library"
grep -q '^missing: cannot open; not a trace: invalid trace$' "$tmp/windows.harness.lf" ||
  fail "the C harness: $(cat "$tmp/windows.harness.lf")"
# velmark-run.exe (raw PCM only, no verification) runs the example as the reference build does.
printf '%s\n' label,trace,items,fs,decoded,sent,format example,trace.txt,undo_concat.txt,16000,concat_dec.raw,,s16le \
  >"$unpacked/examples/conditions.csv"
(cd "$unpacked" && "$(dirname "$reference")/velmark-run" --into "$tmp/run-linux" examples/conditions.csv >"$tmp/linux.run" &&
  WINEDEBUG=-all "$wine" velmark-run.exe --into run-windows examples/conditions.csv >"$tmp/windows.run") ||
  fail "velmark-run.exe failed"
cmp "$tmp/linux.run" "$tmp/windows.run" || fail "velmark-run's output differs from the reference build's"
# condition.txt holds the stamps of each platform's own copy of the inputs; the rest
# of it, and every other file, is the same.
diff -r -x condition.txt "$tmp/run-linux" "$unpacked/run-windows" || fail "velmark-run's results differ from the reference build's"
cmp <(grep -v '^stamp ' "$tmp/run-linux/example/condition.txt") <(grep -v '^stamp ' "$unpacked/run-windows/example/condition.txt") ||
  fail "velmark-run's condition.txt differs from the reference build's beyond its stamps"
grep -q '^stamp trace=13951 1[0-9]\{18\} 1[0-9]\{18\}$' "$unpacked/run-windows/example/condition.txt" ||
  fail "velmark-run.exe's stamps are not nanoseconds since 1970: $(grep '^stamp trace' "$unpacked/run-windows/example/condition.txt")"
[ "$(cat "$tmp/windows.single.status")" = 0 ] && [ "$(cat "$tmp/windows.batch.status")" = 0 ] ||
  fail "the example failed"
[ -s "$tmp/windows.trim.txt" ] || fail "no output file"
echo "velmark-$version-win64.zip: example output identical to the reference build's"
