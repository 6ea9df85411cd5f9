#!/usr/bin/env bash
# The library from Python against the same calls from C++: reading a trace
# (Trace(path) against readTraceFile) and mapping 1,000,000 items in one walk
# (map_items against mapItems), items in order and scattered, on generated traces of
# several shapes; each figure the median of ROUNDS calls inside the process after a warm-up call, the two
# results' checksums side by side.
#   bash bench/run_api.sh [FRAMES] [ROUNDS] [SHAPES]
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-2000000}"
rounds="${2:-5}"
shapes="${3:-plain stepback random}"
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMARK_BENCH=ON -DVELMARK_TESTS=OFF -DVELMARK_PYTHON=ON >/dev/null
cmake --build "$build" -j 4 >/dev/null
mkdir -p "$build/data"
export PYTHONPATH="$build/python"
for shape in $shapes; do
  trace="$build/data/api-$frames-$shape.txt"
  [ -s "$trace" ] || "$build/bench/velmark_generate" "$frames" 10 1 "$trace" /dev/null "$shape"
  echo "== $shape, $frames frames"
  echo "C++:    $("$build/bench/velmark_api_bench" load "$trace" "$rounds")"
  echo "Python: $(/usr/bin/python3 bench/api_bench.py load "$trace" "$rounds")"
  for order in in-order scattered; do
    echo "C++:    $("$build/bench/velmark_api_bench" map "$trace" 1000000 "$order" "$rounds")"
    echo "Python: $(/usr/bin/python3 bench/api_bench.py map "$trace" 1000000 "$order" "$rounds")"
  done
done
