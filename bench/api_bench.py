"""The Python module beside bench/api_bench.cpp: the same calls, items and output.

    python3 bench/api_bench.py load TRACE ROUNDS
    python3 bench/api_bench.py map TRACE COUNT in-order|scattered ROUNDS
"""

import statistics
import sys
import time

import numpy as np

import velmark


def median_seconds(rounds, call):
    call()  # warm-up, as in api_bench.cpp
    seconds = []
    for _ in range(rounds):
        begin = time.perf_counter()
        call()
        seconds.append(time.perf_counter() - begin)
    return sorted(seconds)[len(seconds) // 2]


def main(what, path, *rest):
    if what == "load":
        frames = []
        median = median_seconds(int(rest[0]), lambda: frames.append(len(velmark.Trace(path))))
        print(f"load {frames[-1]} frames: {median:.4f} s")
        return
    count, order, rounds = int(rest[0]), rest[1], int(rest[2])
    trace = velmark.Trace(path)
    timestamps = trace.rtp_ts
    first, last = float(timestamps[timestamps != -1][0]), float(timestamps.max())
    k = np.arange(count, dtype=np.uint64)
    place = k if order == "in-order" else k * np.uint64(7919) % np.uint64(count)
    starts = (first + place.astype(np.float64) / float(count) * (last - first) * 0.9) / 1000.0 * 16000.0
    lengths = 16000.0 + (k * np.uint64(31) % np.uint64(97)).astype(np.float64) * 1000.0
    out = []
    median = median_seconds(rounds, lambda: out.append(trace.map_items(16000, starts, lengths)))
    mapped_starts, ns = out[-1]
    checksum = int((mapped_starts + ns).sum(dtype=np.uint64))
    print(f"map {count} items {order}: {median:.4f} s, checksum {checksum}")


if __name__ == "__main__":
    main(*sys.argv[1:])
