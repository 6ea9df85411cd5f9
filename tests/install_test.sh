#!/usr/bin/env bash
# Installation checks, run by ctest after the build:
#   install_test.sh SOURCE_DIR BUILD_DIR install|consumer|manpage|package
set -euo pipefail
export LC_ALL=C  # file lists compare in byte order
src="$1"
build="$2"
what="$3"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$what" in
install)
  # A prefix install and a staged (DESTDIR) install hold exactly the listed files.
  cat >"$tmp/expected" <<'LIST'
bin/velmark
bin/velmark-cut
bin/velmark-report
include/velmark/batch/rewrite.hpp
include/velmark/trace/chunked_list.hpp
include/velmark/trace/mapping.hpp
include/velmark/trace/numbers.hpp
include/velmark/trace/samples.hpp
include/velmark/trace/steps.hpp
include/velmark/trace/trace.hpp
lib/cmake/velmark/velmarkConfig.cmake
lib/cmake/velmark/velmarkConfigVersion.cmake
lib/cmake/velmark/velmarkTargets-BUILDTYPE.cmake
lib/cmake/velmark/velmarkTargets.cmake
lib/libvelmark.a
share/doc/velmark/README.md
share/doc/velmark/examples/concat.raw
share/doc/velmark/examples/concat_dec.raw
share/doc/velmark/examples/trace.txt
share/doc/velmark/examples/undo_concat.txt
share/man/man1/velmark-cut.1
share/man/man1/velmark-report.1
share/man/man1/velmark.1
LIST
  cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
  # The exported targets carry the build type in one file name.
  list() { (cd "$1" && find . -type f | sed 's|^\./||; s|velmarkTargets-[a-z]*\.cmake|velmarkTargets-BUILDTYPE.cmake|' | sort); }
  list "$tmp/prefix" >"$tmp/found"
  diff -u "$tmp/expected" "$tmp/found" || fail "installed files differ"
  DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/velmark >/dev/null
  list "$tmp/stage/opt/velmark" >"$tmp/staged"
  diff -u "$tmp/expected" "$tmp/staged" || fail "staged files differ"
  out="$("$tmp/prefix/bin/velmark" 16000 64000 64000 "$tmp/prefix/share/doc/velmark/examples/trace.txt")"
  [ "$out" = "-start 65600 -n 64000" ] || fail "installed tool printed: $out"
  "$tmp/prefix/bin/velmark-report" --fs 16000 --items "$tmp/prefix/share/doc/velmark/examples/undo_concat.txt" \
    "$tmp/prefix/share/doc/velmark/examples/trace.txt" | grep -q '^frames played  *600$' ||
    fail "installed velmark-report does not summarize the example"
  # The installed example, cut and verified by the installed velmark-cut.
  (cd "$tmp/prefix/share/doc/velmark/examples" && "$tmp/prefix/bin/velmark" -file 16000 trace.txt undo_concat.txt "$tmp/trim.txt" &&
    "$tmp/prefix/bin/velmark-cut" --raw s16le --fs 16000 --into "$tmp" --verify concat.raw --sent-items undo_concat.txt \
      "$tmp/trim.txt" >"$tmp/cut.txt") || fail "installed velmark-cut failed on the example"
  [ "$(grep -c '  ok  ' "$tmp/cut.txt")" = 3 ] || fail "installed velmark-cut: $(cat "$tmp/cut.txt")"
  # Every public header compiles on its own.
  for header in $(cd "$tmp/prefix/include" && find velmark -name '*.hpp' | sort); do
    echo "#include <$header>" | "${CXX:-c++}" -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only \
      -I"$tmp/prefix/include" -x c++ - || fail "$header does not compile on its own"
  done
  ;;
consumer)
  cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
  cmake -S "$src/tests/consumer" -B "$tmp/consumer" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
  cmake --build "$tmp/consumer" >/dev/null
  out="$("$tmp/consumer/consumer" "$src/examples/trace.txt" "$src/examples/undo_concat.txt" "$tmp/trim.txt")"
  [ "$out" = "65600 64000" ] || fail "consumer printed: $out"
  "$build/velmark" -file 16000 "$src/examples/trace.txt" "$src/examples/undo_concat.txt" "$tmp/tool.txt"
  cmp "$tmp/trim.txt" "$tmp/tool.txt" || fail "consumer and tool wrote different lines"
  ;;
manpage)
  # Each page renders without a warning and has the usual sections; every fixed
  # message of its program is in it.
  check_page() {
    local page="$1"; shift
    local warnings
    warnings="$(groff -man -ww -z "$page" 2>&1)"
    [ -z "$warnings" ] || fail "groff: $warnings"
    warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$tmp/page.txt")"
    [ -z "$warnings" ] || fail "man: $warnings"
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
      grep -q "^$section" "$tmp/page.txt" || fail "$page: no $section section"
    done
    for message in "$@"; do
      grep -qF -- "$message" "$page" || grep -qF -- "$message" "$tmp/page.txt" || fail "$page: missing: $message"
    done
  }
  check_page "$src/doc/velmark.1" "Failed to open jbmTraceFile: " "Failed to read jbmTraceFile: " \
      "Out of memory reading jbmTraceFile: " "contains too few entries" \
      "playTime < 0" "playTime not strictly increasing" "unexpected rtpTs" "duplicated rtpTs found" \
      "rtpTs not strictly increasing" "Failed to parse jbmTraceFile: " "Failed to validate jbmTraceFile: " \
      "Invalid item start position specified: " "Mapped item out of range" "Failed to map position: " \
      "Failed to write result to standard output" "Failed to read undo_concat input file:" \
      "Out of memory reading undo_concat input file:" \
      "Failed to read undo_concat output file:" "undo_concat output file is an input file:" \
      "Failed to write undo_concat output file:" "Failed to map position for item in line" \
      "Failed to process undo_concat file!"
  check_page "$src/doc/velmark-report.1" "output file is an input file: " "cannot create " "failed to write " \
      "failed to write to standard output" "out of memory" "\-\-fs" "\-\-items" "\-\-html" "\-\-svg" "\-\-json"
  check_page "$src/doc/velmark-cut.1" "the item ends at sample" "past the end of" "it leads out of" \
      "it is the input file of line" "writes it too" "cannot open " "is not an audio file that this build reads" \
      "Hz of \-\-fs" "failed to write " "cannot create a file beside " " in place" "interrupted" \
      "is silent" "not of the form" "not a directory" "out of memory" "\-\-verify" "\-\-sent\-items" \
      "\-\-dry\-run" "\-\-allow\-any\-path" "\-\-raw" "\-\-channels" "\-\-window" "\-\-max\-lag" \
      "\-\-tolerance" "\-\-min\-peak" "\-\-json" "\-\-quiet" "\-\-into"
  ;;
package)
  (cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >/dev/null)
  deb="$(ls "$tmp"/pkg/*.deb)"
  # Read all of it first: grep -q stopping early would break the pipe under pipefail.
  info="$(dpkg-deb --info "$deb")"
  grep -q "Package: velmark" <<<"$info" || fail "not a velmark package"
  dpkg -x "$deb" "$tmp/root"
  [ -f "$tmp/root/usr/share/man/man1/velmark.1" ] || [ -f "$tmp/root/usr/share/man/man1/velmark.1.gz" ] ||
    fail "no manual page in the package"
  out="$("$tmp/root/usr/bin/velmark" 16000 64000 64000 "$tmp/root/usr/share/doc/velmark/examples/trace.txt")"
  [ "$out" = "-start 65600 -n 64000" ] || fail "packaged tool printed: $out"
  [ -f "$tmp/root/usr/share/man/man1/velmark-report.1" ] || [ -f "$tmp/root/usr/share/man/man1/velmark-report.1.gz" ] ||
    fail "no manual page of velmark-report in the package"
  "$tmp/root/usr/bin/velmark-report" --version | grep -q '^velmark-report ' || fail "no velmark-report in the package"
  [ ! -e "$tmp/root/usr/include" ] || fail "the package holds development files"
  "$tmp/root/usr/bin/velmark-cut" --version | grep -q '^velmark-cut ' || fail "no velmark-cut in the package"
  [ -f "$tmp/root/usr/share/man/man1/velmark-cut.1" ] || [ -f "$tmp/root/usr/share/man/man1/velmark-cut.1.gz" ] ||
    fail "no manual page of velmark-cut in the package"
  grep -q "^ Depends:.*libsndfile1" <<<"$info" || fail "the package does not depend on libsndfile"
  ;;
*)
  fail "unknown check: $what"
  ;;
esac
echo "ok: $what"
