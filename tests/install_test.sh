#!/usr/bin/env bash
# Installation checks, run by ctest after the build:
#   install_test.sh SOURCE_DIR BUILD_DIR install|consumer|manpage|package
set -euo pipefail
export LC_ALL=C  # file lists compare in byte order
src="$1"
build="$2"
what="$3"
. "$(dirname "${BASH_SOURCE[0]}")/support/script_support.sh"

# Every link of the README and the pages installed in the folder DOC leads to a file
# installed there; WHAT names the install in the failure.
check_links() {
  local doc="$1" what="$2" page link
  for page in "$doc/README.md" "$doc/doc/"*.md; do
    while IFS= read -r link; do
      [ -e "$(dirname "$page")/${link%%#*}" ] || fail "$what ${page##*/}: a link to $link, which is not installed"
    done < <(grep -o '\](\([^)]*\))' "$page" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*:' | grep -v '^#' || true)
  done
}

# Builds the harnesses of tests/consumer against the library installed under PREFIX
# alone (the C++ one with CMake; the C one with CMake and as the library's page
# shows, through pkg-config, each against the shared library and statically), in the
# folder WORK, and checks what they print and write.
check_consumer() {
  local prefix="$1" work="$2"
  mkdir -p "$work"
  cmake -S "$src/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/consumer" >/dev/null
  local out expected status version
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
  out="$("$work/consumer/consumer" "$src/examples/trace.txt" "$src/examples/undo_concat.txt" "$work/trim.txt")"
  expected="velmark $version
65600 64000
captured: Invalid item start position specified: 62500 (invalid item)
captured: Failed to open jbmTraceFile: $src/examples/trace.txt.missing (cannot open)
captured: Failed to parse jbmTraceFile: $src/examples/trace.txt.missing (cannot open)"
  [ "$out" = "$expected" ] || fail "consumer printed: $out"
  "$build/velmark" -file 16000 "$src/examples/trace.txt" "$src/examples/undo_concat.txt" "$work/tool.txt"
  cmp "$work/trim.txt" "$work/tool.txt" || fail "consumer and tool wrote different lines"

  # The package's pkg-config file, wherever the prefix is.
  export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
  [ "$(pkg-config --modversion velmark)" = "$version" ] || fail "pkg-config: $(pkg-config --modversion velmark 2>&1)"
  local libdir
  libdir="$(pkg-config --variable=libdir velmark)"
  [ "$(cd "$libdir" && pwd)" = "$(cd "$prefix/lib" && pwd)" ] || fail "pkg-config gives the library folder $libdir"
  # pkg-config's words, each an argument of the compiler.
  "${CC:-cc}" -std=c99 -Wall -Wextra -Wpedantic -Werror "$src/tests/consumer/harness.c" \
    $(pkg-config --cflags --libs velmark) -o "$work/harness" || fail "the C harness does not build against $prefix"
  "${CC:-cc}" -static -std=c99 -Wall -Wextra -Wpedantic -Werror "$src/tests/consumer/harness.c" \
    $(pkg-config --static --cflags --libs velmark) -o "$work/harness-static" ||
    fail "the C harness does not build statically against $prefix"
  # (Each listing read whole before it is searched: grep -q would end a pipe early.)
  local dynamic
  dynamic="$(readelf -d "$work/harness-static")"
  ! grep -q NEEDED <<<"$dynamic" || fail "the static harness needs shared libraries"
  expected="velmark $version ($version)
600 frames, the first at 0 50 80.0
item 0: -start 1280 -n 64319 (mapped)
item 1: -start 65600 -n 64000 (mapped)
item 2: -start 129600 -n 63360 (mapped)
item 3: -start 0 -n 0 (invalid item)
item 3: Invalid item start position specified: 62500
missing: cannot open; not a trace: invalid trace"
  out="$(cd "$src/examples" && LD_LIBRARY_PATH="$libdir" "$work/harness" trace.txt undo_concat.txt "$work/c.txt")" ||
    fail "the C harness failed: $out"
  [ "$out" = "$expected" ] || fail "the C harness printed: $out"
  cmp "$work/c.txt" "$work/tool.txt" || fail "the C harness and the tool wrote different lines"
  # The same, built by pkg-config's flags and by CMake (whose build keeps the library's
  # folder in the program).
  for harness in "$work/harness-static" "$work/consumer/harness" "$work/consumer/harness-static"; do
    out="$(cd "$src/examples" && "$harness" trace.txt undo_concat.txt "$work/c-again.txt")" ||
      fail "the C harness $harness failed: $out"
    [ "$out" = "$expected" ] || fail "the C harness $harness printed: $out"
    cmp "$work/c-again.txt" "$work/tool.txt" || fail "the C harness $harness and the tool wrote different lines"
  done
  dynamic="$(readelf -d "$work/consumer/harness")"
  grep -q 'NEEDED.*libvelmark\.so\.1' <<<"$dynamic" || fail "CMake's C harness is not linked to libvelmark.so.1"
  dynamic="$(readelf -d "$work/consumer/harness-static")"
  ! grep -q libvelmark <<<"$dynamic" || fail "CMake's static C harness needs libvelmark"

  # Either harness run without its arguments says how to run it.
  for harness in "$work/consumer/consumer" "$work/harness"; do
    status=0
    LD_LIBRARY_PATH="$libdir" "$harness" >"$work/usage.out" 2>"$work/usage.err" || status=$?
    [ "$status" = 2 ] || fail "${harness##*/} without arguments exits with $status"
    [ ! -s "$work/usage.out" ] || fail "${harness##*/} without arguments prints: $(cat "$work/usage.out")"
    head -n 1 "$work/usage.err" | grep -qx "usage: ${harness##*/} TRACE UNDO_CONCAT OUTPUT" ||
      fail "${harness##*/} without arguments says: $(cat "$work/usage.err")"
  done
}

case "$what" in
install)
  # A prefix install and a staged (DESTDIR) install hold exactly the listed files.
  cat >"$tmp/expected" <<'LIST'
bin/velmark
bin/velmark-cut
bin/velmark-report
bin/velmark-run
include/velmark/error_code.hpp
include/velmark/export.hpp
include/velmark/item_mapping.hpp
include/velmark/messages.hpp
include/velmark/report_summary.hpp
include/velmark/segments.hpp
include/velmark/trace_data.hpp
include/velmark/velmark.h
include/velmark/velmark.hpp
include/velmark/version.h
include/velmark/version.hpp
lib/cmake/velmark/velmarkConfig.cmake
lib/cmake/velmark/velmarkConfigVersion.cmake
lib/cmake/velmark/velmarkTargets-BUILDTYPE.cmake
lib/cmake/velmark/velmarkTargets.cmake
lib/libvelmark.a
lib/libvelmark.so
lib/libvelmark.so.1
lib/libvelmark.so.1.0.0
lib/pkgconfig/velmark.pc
share/doc/velmark/LICENSE
share/doc/velmark/README.md
share/doc/velmark/examples/concat.raw
share/doc/velmark/examples/concat_dec.raw
share/doc/velmark/examples/trace.txt
share/doc/velmark/examples/undo_concat.txt
share/man/man1/velmark-cut.1
share/man/man1/velmark-report.1
share/man/man1/velmark-run.1
share/man/man1/velmark.1
LIST
  # The documentation's pages, beside the README as in the source tree.
  for page in "$src"/doc/*.md; do echo "share/doc/velmark/doc/${page##*/}"; done >>"$tmp/expected"
  sort -o "$tmp/expected" "$tmp/expected"
  if grep -q '^VELMARK_PYTHON:BOOL=ON' "$build/CMakeCache.txt"; then
    # The Python package, for the interpreter's version.
    printf '%s\n' lib/python3.X/dist-packages/velmark/__init__.py lib/python3.X/dist-packages/velmark/__init__.pyi \
      lib/python3.X/dist-packages/velmark/_velmark.SO lib/python3.X/dist-packages/velmark/py.typed >>"$tmp/expected"
    sort -o "$tmp/expected" "$tmp/expected"
  fi
  cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
  # The exported targets carry the build type in one file name, the Python package
  # the interpreter's version; links count as files.
  list() {
    (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||; s|velmarkTargets-[a-z]*\.cmake|velmarkTargets-BUILDTYPE.cmake|
      s|/python3\.[0-9]*/|/python3.X/|; s|/_velmark\..*\.so$|/_velmark.SO|' | sort)
  }
  list "$tmp/prefix" >"$tmp/found"
  diff -u "$tmp/expected" "$tmp/found" || fail "installed files differ"
  DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/velmark >/dev/null
  list "$tmp/stage/opt/velmark" >"$tmp/staged"
  diff -u "$tmp/expected" "$tmp/staged" || fail "staged files differ"
  out="$("$tmp/prefix/bin/velmark" 16000 64000 64000 "$tmp/prefix/share/doc/velmark/examples/trace.txt")"
  [ "$out" = "-start 65600 -n 64000" ] || fail "installed tool printed: $out"
  check_links "$tmp/prefix/share/doc/velmark" installed
  if grep -q '^VELMARK_PYTHON:BOOL=ON' "$build/CMakeCache.txt"; then
    out="$(cd "$tmp" && PYTHONPATH="$(echo "$tmp"/prefix/lib/python3.*/dist-packages)" /usr/bin/python3 -c \
      "import velmark; print(velmark.Trace('$tmp/prefix/share/doc/velmark/examples/trace.txt').map_item(16000, 64000, 64000))")"
    [ "$out" = "(65600, 64000)" ] || fail "installed Python module printed: $out"
  fi
  "$tmp/prefix/bin/velmark-report" --fs 16000 --items "$tmp/prefix/share/doc/velmark/examples/undo_concat.txt" \
    "$tmp/prefix/share/doc/velmark/examples/trace.txt" | grep -q '^frames played  *600$' ||
    fail "installed velmark-report does not summarize the example"
  # The installed example, cut and verified by the installed velmark-cut.
  (cd "$tmp/prefix/share/doc/velmark/examples" && "$tmp/prefix/bin/velmark" -file 16000 trace.txt undo_concat.txt "$tmp/trim.txt" &&
    "$tmp/prefix/bin/velmark-cut" --raw s16le --fs 16000 --into "$tmp" --verify concat.raw --sent-items undo_concat.txt \
      --trace trace.txt "$tmp/trim.txt" >"$tmp/cut.txt") || fail "installed velmark-cut failed on the example"
  [ "$(grep -c '  ok  ' "$tmp/cut.txt")" = 3 ] || fail "installed velmark-cut: $(cat "$tmp/cut.txt")"
  # Every public header compiles on its own; the C one as C too.
  for header in $(cd "$tmp/prefix/include" && find velmark -name '*.hpp' -o -name '*.h' | sort); do
    echo "#include <$header>" | "${CXX:-c++}" -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only \
      -I"$tmp/prefix/include" -x c++ - || fail "$header does not compile on its own"
  done
  echo "#include <velmark/velmark.h>" | "${CC:-cc}" -std=c99 -Wall -Wextra -Wpedantic -Werror -fsyntax-only \
    -I"$tmp/prefix/include" -x c - || fail "velmark.h does not compile as C"
  # The library holds no command-line code: that lives in the programs.
  if nm -C "$tmp/prefix/lib/libvelmark.a" 2>/dev/null |
     grep -E ' T .*(printUsageAndExit|runCommandLine|runSingleItem|runBatchMode|prepareProcess|commandLineArguments|runReport)\('; then
    fail "the library holds command-line code"
  fi
  # The shared library names itself by its major version and exports the interface
  # alone: exactly the symbols of libvelmark1's symbols file, each of version node
  # VELMARK_1.0 (the node itself a symbol, VELMARK_1.0@VELMARK_1.0).
  objdump -p "$tmp/prefix/lib/libvelmark.so.1.0.0" | grep -q 'SONAME *libvelmark\.so\.1$' || fail "no soname libvelmark.so.1"
  nm -D --defined-only --with-symbol-versions "$tmp/prefix/lib/libvelmark.so.1" | awk '{name = $3; sub(/@@/, "@", name); if (name !~ /@/) name = name "@" name; print name}' | sort >"$tmp/exported"
  sed -n 's/^ \([^ ]*\) .*/\1/p' "$src/cmake/debian/libvelmark1/symbols" | sort >"$tmp/listed"
  diff -u "$tmp/listed" "$tmp/exported" || fail "the shared library exports other than its symbols file lists"
  ;;
consumer)
  cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
  check_consumer "$tmp/prefix" "$tmp/installed"
  ;;
manpage)
  # Each page renders without a warning, has the usual sections, and lists every
  # other program's page under SEE ALSO; the phrases given for it read as written in
  # the rendered page (on one line, runs of blanks as one): words run together by a
  # misused font macro do not.
  render() {  # the page as man shows it, in plain ASCII, as one line
    MANWIDTH=1000 man -l "$1" 2>/dev/null | tr '\n' ' ' | tr -s ' '
  }
  for page in "$src"/doc/*.1; do
    warnings="$(groff -man -ww -z "$page" 2>&1)"
    [ -z "$warnings" ] || fail "groff: $warnings"
    warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$tmp/page.txt")"
    [ -z "$warnings" ] || fail "man: $warnings"
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES "SEE ALSO"; do
      grep -q "^$section" "$tmp/page.txt" || fail "$page: no $section section"
    done
    sed -n '/^SEE ALSO/,/^[A-Z]/p' "$tmp/page.txt" | tr '\n' ' ' >"$tmp/see-also.txt"
    for sibling in "$src"/doc/*.1; do
      [ "$sibling" = "$page" ] || grep -qF "$(basename "$sibling" .1)(1)" "$tmp/see-also.txt" ||
        fail "${page##*/}: SEE ALSO does not list $(basename "$sibling" .1)(1)"
    done
  done
  check_phrases() {
    local page="$src/doc/$1"; shift
    render "$page" >"$tmp/rendered.txt"
    for phrase in "$@"; do
      grep -qF -- "$phrase" "$tmp/rendered.txt" || fail "${page##*/} does not read: $phrase"
    done
  }
  check_phrases velmark.1 "Failed to open jbmTraceFile: " "Failed to read jbmTraceFile: " \
      "Out of memory reading jbmTraceFile: " "contains too few entries" \
      "playTime < 0" "playTime not strictly increasing" "unexpected rtpTs" "duplicated rtpTs found" \
      "rtpTs not strictly increasing" "Failed to parse jbmTraceFile: " "Failed to validate jbmTraceFile: " \
      "Invalid item start position specified: " "Mapped item out of range" "Failed to map position: " \
      "Failed to write result to standard output" "Failed to read undo_concat input file:" \
      "Out of memory reading undo_concat input file:" \
      "Failed to read undo_concat output file:" "undo_concat output file is an input file:" \
      "Failed to write undo_concat output file:" "Failed to map position for item in line" \
      "Failed to process undo_concat file!"
  check_phrases velmark-report.1 "output file is an input file: " "cannot create a file beside FILE: REASON" \
      "failed to write FILE: REASON" "cannot put FILE in place: REASON" "it is a FIFO, not a regular file" \
      "failed to write to standard output" "out of memory" "--fs" "--items" "--html" "--svg" "--json"
  check_phrases velmark-cut.1 "the item ends at sample" "past the end of" "it leads out of" \
      "it is the input file of line" "writes it too" "cannot open IN" "cannot open FILE" \
      "is not an audio file that this build reads" "Hz of --fs" "failed to write OUT" \
      "cannot create a file beside OUT" "cannot put OUT in place" "cannot write into DIR" "interrupted" \
      "is silent" "too short to verify" "not of the form" "no space left on device" "out of memory" "--verify" \
      "--sent-items" "--trace" "cannot verify through the trace TRACE" "out of memory while verifying OUT" \
      "the trace does not map the sent item of line K of UNDO_CONCAT" "verifying at R Hz needs X MiB per window" \
      "--dry-run" "--allow-any-path" "--raw" "--channels" "--window" "--max-lag" \
      "--tolerance" "--min-peak" "--json" "--quiet" "--into" "--from" "cannot read from DIR" \
      "it goes through the symbolic link LINK" "it is a FIFO, not a regular file" "it is read-only"
  check_phrases velmark-run.1 "is also the label of line" "is not a file that can be read" "nothing was run" \
      "no results, or results of another condition line" "interrupted" "--shard" "--page" "--force" \
      "--limit" "--fail-on" "--into" "--json" "--quiet"
  ;;
package)
  # Every package that cpack makes passes lintian without an error or a warning.
  command -v lintian >/dev/null || fail "lintian is not installed (Debian: lintian)"
  (cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >/dev/null)
  debs=("$tmp"/pkg/*.deb)
  [ -f "${debs[0]}" ] || fail "cpack made no package"
  for deb in "${debs[@]}"; do
    name="$(dpkg-deb --field "$deb" Package)"
    # Errors and warnings fail; notes (I:) and overrides with their reason do not.
    report="$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1)" ||
      fail "lintian on $(basename "$deb"):"$'\n'"$report"
    dpkg -x "$deb" "$tmp/root.$name"
    doc="$tmp/root.$name/usr/share/doc/$name"
    grep -q '^License: Apache-2.0$' "$doc/copyright" || fail "$name: no Apache-2.0 copyright file"
    zcat "$doc/changelog.Debian.gz" | head -n 1 | grep -q "^velmark ($(dpkg-deb --field "$deb" Version)) " ||
      fail "$name: the changelog's top entry is not the package's version"
  done
  root="$tmp/root.velmark"
  [ -d "$root" ] || fail "no velmark package among: ${debs[*]##*/}"
  for page in velmark velmark-report; do
    [ -f "$root/usr/share/man/man1/$page.1.gz" ] || fail "no manual page $page.1.gz in the package"
  done
  out="$("$root/usr/bin/velmark" 16000 64000 64000 "$root/usr/share/doc/velmark/examples/trace.txt")"
  [ "$out" = "-start 65600 -n 64000" ] || fail "packaged tool printed: $out"
  "$root/usr/bin/velmark-report" --version | grep -q '^velmark-report ' || fail "no velmark-report in the package"
  # Debian keeps the licence as the copyright file, and the README links that.
  check_links "$root/usr/share/doc/velmark" packaged
  [ ! -e "$root/usr/include" ] || fail "the package holds development files"
  "$root/usr/bin/velmark-cut" --version | grep -q '^velmark-cut ' || fail "no velmark-cut in the package"
  [ -f "$root/usr/share/man/man1/velmark-cut.1.gz" ] || fail "no manual page velmark-cut.1.gz in the package"
  "$root/usr/bin/velmark-run" --version | grep -q '^velmark-run ' || fail "no velmark-run in the package"
  [ -f "$root/usr/share/man/man1/velmark-run.1.gz" ] || fail "no manual page velmark-run.1.gz in the package"
  dpkg-deb --field "$tmp/pkg/velmark_"*.deb Depends | grep -q "libsndfile1" || fail "the package does not depend on libsndfile"
  [ -e "$tmp/root.libvelmark1/usr/lib/libvelmark.so.1" ] || fail "no libvelmark.so.1 in the packages"
  # libvelmark1's symbols file is the one in the tree, and lists what its library
  # exports, neither more nor less (dpkg-gensymbols -c4 fails on any difference).
  dpkg-deb --ctrl-tarfile "$tmp"/pkg/libvelmark1_*.deb | tar -xOf - ./symbols >"$tmp/symbols" ||
    fail "libvelmark1 has no symbols file"
  cmp "$tmp/symbols" "$src/cmake/debian/libvelmark1/symbols" || fail "libvelmark1's symbols file is not cmake/debian/libvelmark1/symbols"
  mkdir -p "$tmp/gensymbols/debian"
  printf 'Source: velmark\n\nPackage: libvelmark1\nArchitecture: any\n' >"$tmp/gensymbols/debian/control"
  cp "$src/cmake/debian/changelog" "$tmp/gensymbols/debian/changelog"
  (cd "$tmp/gensymbols" && dpkg-gensymbols -c4 -plibvelmark1 -v"$(dpkg-deb --field "$tmp"/pkg/libvelmark1_*.deb Version)" \
    -e"$tmp/root.libvelmark1/usr/lib/libvelmark.so.1" -I"$tmp/symbols" -O"$tmp/gensymbols/out" >"$tmp/gensymbols/diff" 2>&1) ||
    fail "libvelmark1's symbols file and its library differ:"$'\n'"$(cat "$tmp/gensymbols/diff")"
  # A harness builds against the library's packages alone, unpacked into one root.
  dev="$tmp/root.libvelmark-dev"
  [ -d "$dev" ] || fail "no libvelmark-dev package among: ${debs[*]##*/}"
  [ ! -e "$tmp/root.libvelmark1/usr/include" ] || fail "libvelmark1 holds development files"
  [ -f "$dev/usr/lib/pkgconfig/velmark.pc" ] || fail "libvelmark-dev has no velmark.pc"
  dpkg-deb --field "$tmp/pkg/libvelmark-dev_"*.deb Depends | grep -q "libvelmark1 (= " ||
    fail "libvelmark-dev does not depend on libvelmark1 of its version"
  for deb in "$tmp"/pkg/libvelmark1_*.deb "$tmp"/pkg/libvelmark-dev_*.deb; do dpkg -x "$deb" "$tmp/library"; done
  check_consumer "$tmp/library/usr" "$tmp/packaged"
  if grep -q '^VELMARK_PYTHON:BOOL=ON' "$build/CMakeCache.txt"; then
    # The module holds the library: it needs no libvelmark1.
    depends="$(dpkg-deb --field "$tmp/pkg/python3-velmark_"*.deb Depends)"
    ! grep -q libvelmark1 <<<"$depends" || fail "python3-velmark depends on libvelmark1: $depends"
    out="$(cd "$tmp" && PYTHONPATH="$(echo "$tmp"/root.python3-velmark/usr/lib/python3/dist-packages)" /usr/bin/python3 -c \
      "import velmark; print(velmark.Trace('$root/usr/share/doc/velmark/examples/trace.txt').map_item(16000, 64000, 64000))")"
    [ "$out" = "(65600, 64000)" ] || fail "packaged Python module printed: $out"
  fi
  ;;
*)
  fail "unknown check: $what"
  ;;
esac
echo "ok: $what"
