#!/usr/bin/env bash
# Measures velmark on a long generated trace against `wc -l` on the same file, and
# velmark-report (summary, items and HTML page) against velmark; warm page cache,
# runs interleaved and repeated; prints medians, peak RSS and the ratios.
# Batch mode runs with ITEMS items and with 100 times as many. Then a row per trace
# shape (bench/generate.cpp): the single-item run against `wc -l` on a trace of that
# shape, its peak RSS, and batch mode with ITEMS items against the single-item run.
# Last, the cost per frame of the single-item run on plain traces of other lengths.
#   bash bench/run.sh [FRAMES] [ITEMS] [REPEATS] [SHAPES] [LENGTHS]
# SHAPES: a space-separated list; "none" skips the rows (default: all of them).
# LENGTHS: frame counts for the cost per frame (default: 500000 and 20000000); "none"
# skips them.
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-5000000}"
items="${2:-2000}"
repeats="${3:-7}"
shapes="${4:-plain dec0 dec6 crlf header sixth extra wide long blanks rcvfrac mix mixed random stepback}"
lengths="${5:-500000 20000000}"
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMARK_BENCH=ON -DVELMARK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
tool="$build/velmark"
data="$build/data"
mkdir -p "$data"
trace="$data/trace-$frames.txt"
undo="$data/undo_concat-$frames-$items.txt"
many=$((items * 100))
undo_many="$data/undo_concat-$frames-$many.txt"
[ -s "$trace" ] && [ -s "$undo" ] || "$build/bench/velmark_generate" "$frames" "$items" 1 "$trace" "$undo"
[ -s "$undo_many" ] || "$build/bench/velmark_generate" "$frames" "$many" 1 "$data/trace-$frames-again.txt" "$undo_many"
rm -f "$data/trace-$frames-again.txt"

# The item in the middle of the segmentation file, for the single-item run.
read -r s m < <(awk -v n="$((items / 2))" 'NR == n { print $4, $6 }' "$undo")
# The tool itself checks that the generated trace is valid.
"$tool" 16000 "$s" "$m" "$trace" >/dev/null
"$tool" -file 16000 "$trace" "$undo" "$data/trim-$items.txt"
entries=$(grep -vc '^#' "$trace")

# One timed run: wall seconds (nanosecond clock) and peak RSS in KiB.
measure() {
  local start end rss
  start=$(date +%s%N)
  rss=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $rss"
}

declare -a wc_t single_t batch_t many_t report_t single_rss batch_rss many_rss report_rss
cat "$trace" >/dev/null  # warm the page cache
for ((r = 0; r < repeats; r++)); do
  read -r t _ < <(measure wc -l "$trace"); wc_t+=("$t")
  read -r t k < <(measure "$tool" 16000 "$s" "$m" "$trace"); single_t+=("$t"); single_rss+=("$k")
  # Each kind of batch run has an output of its own, which every run of it empties
  # and writes again, as a rerun of the same command does.
  read -r t k < <(measure "$tool" -file 16000 "$trace" "$undo" "$data/trim-$items.txt"); batch_t+=("$t"); batch_rss+=("$k")
  read -r t k < <(measure "$tool" -file 16000 "$trace" "$undo_many" "$data/trim-$many.txt"); many_t+=("$t"); many_rss+=("$k")
  read -r t k < <(measure "$build/velmark-report" --fs 16000 --items "$undo" --html "$data/report.html" "$trace")
  report_t+=("$t"); report_rss+=("$k")
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
wc_m=$(median "${wc_t[@]}")
single_m=$(median "${single_t[@]}")
batch_m=$(median "${batch_t[@]}")
many_m=$(median "${many_t[@]}")
report_m=$(median "${report_t[@]}")
single_rss_max=$(printf '%s\n' "${single_rss[@]}" | sort -n | tail -n 1)
batch_rss_max=$(printf '%s\n' "${batch_rss[@]}" | sort -n | tail -n 1)
many_rss_max=$(printf '%s\n' "${many_rss[@]}" | sort -n | tail -n 1)
report_rss_max=$(printf '%s\n' "${report_rss[@]}" | sort -n | tail -n 1)

awk -v wc="$wc_m" -v single="$single_m" -v batch="$batch_m" -v many="$many_m" -v entries="$entries" \
    -v single_rss="$single_rss_max" -v batch_rss="$batch_rss_max" -v many_rss="$many_rss_max" \
    -v report="$report_m" -v report_rss="$report_rss_max" \
    -v frames="$frames" -v items="$items" -v many_items="$many" -v repeats="$repeats" 'BEGIN {
  printf "trace: %d frames (%d entries), median of %d runs\n", frames, entries, repeats
  printf "wc -l              %8.3f s\n", wc / 1e6
  printf "velmark single     %8.3f s   %5.2f x wc -l       (target <= 5)\n", single / 1e6, single / wc
  printf "velmark -file      %8.3f s   %5.2f x single-item (target <= 1.1), %d items\n", batch / 1e6, batch / single, items
  printf "velmark -file      %8.3f s   %5.2f x single-item (target <= 1.5), %d items\n", many / 1e6, many / single, many_items
  printf "single peak RSS    %8.1f MiB  (target <= 24 MB, whatever the trace length)\n", single_rss / 1024
  printf "batch peak RSS     %8.1f MiB  with %d items, %8.1f MiB with %d items\n", batch_rss / 1024, items, many_rss / 1024, many_items
  printf "                   %8.1f bytes per item beyond the single-item run\n", (many_rss - single_rss) * 1024 / many_items
  printf "velmark-report     %8.3f s   %5.2f x single-item (target <= 1.5), with %d items and the HTML page\n", report / 1e6, report / single, items
  printf "report peak RSS    %8.1f MiB  %5.1f bytes/entry beyond 16 MiB (target <= 8)\n", report_rss / 1024, (report_rss - 16384) * 1024 / entries
}'

if [ "$shapes" != none ]; then
echo
echo "single-item run per trace shape, median of $repeats runs:"
printf '%-8s %10s %10s %8s %10s %10s %8s %10s %8s\n' shape "wc -l" single ratio "peak RSS" "-file" ratio report ratio
for shape in $shapes; do
  shaped="$data/trace-$frames-$shape.txt"
  [ -s "$shaped" ] || "$build/bench/velmark_generate" "$frames" "$items" 1 "$shaped" "$data/undo-$shape.txt" "$shape"
  read -r s m < <(awk -v n="$((items / 2))" 'NR == n { print $4, $6 }' "$data/undo-$shape.txt")
  "$tool" 16000 "$s" "$m" "$shaped" >/dev/null  # checks that the trace is valid
  cat "$shaped" >/dev/null
  declare -a shape_wc=() shape_single=() shape_rss=() shape_batch=() shape_report=()
  for ((r = 0; r < repeats; r++)); do
    read -r t _ < <(measure wc -l "$shaped"); shape_wc+=("$t")
    read -r t k < <(measure "$tool" 16000 "$s" "$m" "$shaped"); shape_single+=("$t"); shape_rss+=("$k")
    read -r t _ < <(measure "$tool" -file 16000 "$shaped" "$data/undo-$shape.txt" "$data/trim-$shape.txt"); shape_batch+=("$t")
    read -r t _ < <(measure "$build/velmark-report" --fs 16000 --items "$data/undo-$shape.txt" "$shaped"); shape_report+=("$t")
  done
  w=$(median "${shape_wc[@]}")
  x=$(median "${shape_single[@]}")
  k=$(printf '%s\n' "${shape_rss[@]}" | sort -n | tail -n 1)
  b=$(median "${shape_batch[@]}")
  p=$(median "${shape_report[@]}")
  awk -v shape="$shape" -v w="$w" -v x="$x" -v k="$k" -v b="$b" -v p="$p" \
    'BEGIN { printf "%-8s %8.3f s %8.3f s %6.2f x %7.1f MiB %8.3f s %6.2f x %8.3f s %6.2f x\n", shape, w / 1e6, x / 1e6, x / w, k / 1024, b / 1e6, b / x, p / 1e6, p / x }'
done
fi

[ "$lengths" = none ] && exit 0
# What a run costs before its first frame (starting the process, the measuring
# itself): a trace of four frames. The cost per frame leaves it out.
printf '0;0;0;10;0\n1;20;20;30;0\n2;40;40;50;0\n3;60;60;70;0\n' >"$data/trace-4.txt"
declare -a empty_t=()
for ((r = 0; r < repeats; r++)); do
  read -r t _ < <(measure "$tool" 16000 100 100 "$data/trace-4.txt"); empty_t+=("$t")
done
empty=$(median "${empty_t[@]}")
echo
echo "single-item run per frame beyond a run of four frames ($(awk -v e="$empty" 'BEGIN { printf "%.3f s", e / 1e6 }')), plain traces, median of $repeats runs:"
printf '%-10s %10s %10s %8s %10s %10s\n' frames "wc -l" single ratio "ns/frame" "peak RSS"
for n in $lengths $frames; do
  sized="$data/trace-$n-plain.txt"
  [ -s "$sized" ] && [ -s "$data/undo-$n-plain.txt" ] || "$build/bench/velmark_generate" "$n" "$items" 1 "$sized" "$data/undo-$n-plain.txt" plain
  read -r s m < <(awk -v n="$((items / 2))" 'NR == n { print $4, $6 }' "$data/undo-$n-plain.txt")
  "$tool" 16000 "$s" "$m" "$sized" >/dev/null
  cat "$sized" >/dev/null
  declare -a sized_wc=() sized_single=() sized_rss=()
  for ((r = 0; r < repeats; r++)); do
    read -r t _ < <(measure wc -l "$sized"); sized_wc+=("$t")
    read -r t k < <(measure "$tool" 16000 "$s" "$m" "$sized"); sized_single+=("$t"); sized_rss+=("$k")
  done
  w=$(median "${sized_wc[@]}")
  x=$(median "${sized_single[@]}")
  k=$(printf '%s\n' "${sized_rss[@]}" | sort -n | tail -n 1)
  awk -v n="$n" -v w="$w" -v x="$x" -v k="$k" -v e="$empty" \
    'BEGIN { printf "%-10d %8.3f s %8.3f s %6.2f x %8.1f ns %7.1f MiB\n", n, w / 1e6, x / 1e6, x / w, (x - e) * 1000 / n, k / 1024 }'
done
