#!/usr/bin/env bash
# velmark-run against the same steps by hand: ROWS conditions (DISTINCT simulated ones
# listed over and over, each row its own run) of MINUTES minutes at RATE Hz with
# CHANNELS channels and ITEMS items, made by the tests' play-out simulator. Runs, with
# a warm page cache: velmark -file, velmark-report --json --html and velmark-cut
# --verify --trace for every row, one after the other; velmark-run -j 1; then
# velmark-run at each -j of JOBS_LIST; and -j 1 over the first tenth of the rows, for
# its memory. velmark-run -j 1 runs before and after the steps by hand (their mean). Prints the wall times, the ratio to the steps by hand, the speed-up of
# each -j and the peak RSS (/usr/bin/time). Each run's results are removed after it.
#   bash bench/velmark_run.sh [ROWS] [DISTINCT] [MINUTES] [RATE] [CHANNELS] [ITEMS] [JOBS_LIST]
set -euo pipefail
cd "$(dirname "$0")/.."
rows="${1:-200}"
distinct="${2:-10}"
minutes="${3:-10}"
rate="${4:-48000}"
channels="${5:-2}"
items="${6:-10}"
jobs_list="${7:-2 4 8}"
command -v bc >/dev/null || { echo "needs bc"; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian: time)"; exit 1; }
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMARK_TESTS=OFF -DVELMARK_BENCH=ON >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target velmark velmark-report velmark-cut velmark-run velmark_run_conditions >/dev/null
bin="$PWD/$build"
data="$PWD/$build/run-data"
shape="$rows $distinct $minutes $rate $channels $items"
if [ "$(cat "$data/shape.txt" 2>/dev/null)" != "$shape" ]; then
  rm -rf "$data" && mkdir -p "$data"
  echo "making $distinct conditions of $minutes min at $rate Hz, $channels channels, $items items ..."
  "$bin/bench/velmark_run_conditions" "$data" "$rows" "$distinct" "$minutes" "$rate" "$channels" "$items"
  echo "$shape" >"$data/shape.txt"
fi
cd "$data"
cat ./*.wav ./*.txt >/dev/null  # a warm page cache

seconds() { echo "$2 - $1" | bc; }
peak=0
# Runs "$@", adding its wall seconds to $spent and keeping the largest peak RSS in $peak (KiB).
spent=0
timed() {
  local start end rss
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o rss.txt "$@" >/dev/null
  end=$(date +%s.%N)
  rss="$(tail -n 1 rss.txt)"
  spent="$(echo "$spent + $end - $start" | bc)"
  [ "$rss" -le "$peak" ] || peak="$rss"
}

run() {  # jobs, conditions file: wall seconds and peak RSS of one velmark-run
  spent=0 peak=0
  rm -rf out
  timed sh -c "'$bin/velmark-run' --quiet -j $1 --into out $2 || true"
  rm -rf out
  echo "$spent $peak"
}
# velmark-run -j 1 before and after the steps by hand, so that neither gains from
# going first or last.
read -r before before_peak < <(run 1 conditions.csv)

# The steps by hand, one row after the other.
rm -rf hand && mkdir hand
spent=0 peak=0
while IFS=, read -r label trace list fs decoded sent; do
  [ "$label" != label ] || continue
  mkdir -p "hand/$label/items"
  timed "$bin/velmark" -file "$fs" "$trace" "$list" "hand/$label/trim.txt"
  timed sh -c "'$bin/velmark-report' --fs $fs --items $list --json --html hand/$label/report.html $trace >hand/$label/report.json"
  timed sh -c "'$bin/velmark-cut' --fs $fs --into hand/$label/items --json --verify $sent --sent-items $list --trace $trace hand/$label/trim.txt >hand/$label/cut.json || true"
done <conditions.csv
hand="$spent" hand_peak="$peak"
rm -rf hand

read -r after one_peak < <(run 1 conditions.csv)
one="$(echo "($before + $after) / 2" | bc -l)"
[ "$before_peak" -le "$one_peak" ] || one_peak="$before_peak"
head -n $((rows / 10 + 1)) conditions.csv >tenth.csv
read -r _ tenth_peak < <(run 1 tenth.csv)

echo "$rows conditions of $minutes min at $rate Hz, $channels channels, $items items each ($distinct distinct)"
printf '%-28s %9s %8s %12s\n' run seconds ratio "peak RSS"
printf '%-28s %9.2f %8s %9.1f MiB\n' "by hand (3 programs a row)" "$hand" "" "$(echo "$hand_peak / 1024" | bc -l)"
printf '%-28s %9.2f %7.2fx %9.1f MiB\n' "velmark-run -j 1 (mean of 2)" "$one" "$(echo "$one / $hand" | bc -l)" "$(echo "$one_peak / 1024" | bc -l)"
printf '%-28s %9s %8s %9.1f MiB\n' "velmark-run -j 1, $((rows / 10)) rows" "" "" "$(echo "$tenth_peak / 1024" | bc -l)"
for j in $jobs_list; do
  read -r t p < <(run "$j" conditions.csv)
  printf '%-28s %9.2f %7.2fx %9.1f MiB\n' "velmark-run -j $j" "$t" "$(echo "$one / $t" | bc -l)" "$(echo "$p / 1024" | bc -l)"
done
echo "(ratio: to the steps by hand for -j 1, the speed-up over -j 1 for the others)"
