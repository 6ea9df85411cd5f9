#!/usr/bin/env bash
# velmark-cut against `cat`: cutting ITEMS items that cover a generated 16-bit WAV of
# SIZE MiB (RATE Hz, CHANNELS channels) against `cat` of the same file into a new one, and
# --verify of those items (--dry-run: the verification alone) against the cut. Warm
# page cache, runs interleaved and repeated; prints the medians, the ratios and the
# peak RSS of each.
#   bash bench/cut.sh [SIZE_MIB] [ITEMS] [REPEATS] [RATE] [CHANNELS]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib="${1:-1024}"
items="${2:-1000}"
repeats="${3:-5}"
rate="${4:-48000}"
channels="${5:-2}"
need=()
command -v bc >/dev/null || need+=(bc)
[ -x /usr/bin/time ] || need+=(time)
[ -e /usr/include/sndfile.h ] || need+=(libsndfile1-dev)
[ -e /usr/include/kissfft/kiss_fftr.h ] || need+=(libkissfft-dev)
if [ "${#need[@]}" -gt 0 ]; then
  echo "installing ${need[*]} (the figures' arithmetic, peak memory, velmark-cut's audio formats and --verify)"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMARK_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target velmark-cut >/dev/null
cut="$PWD/$build/velmark-cut"
data="$PWD/$build/cut-data"
mkdir -p "$data"
cd "$data"

# The WAV: a 44-byte header, then noise (random bytes are valid 16-bit samples).
bytes=$((size_mib * 1024 * 1024))
frames=$((bytes / (2 * channels)))
if [ ! -s big.wav ] || [ "$(stat -c %s big.wav)" != $((bytes + 44)) ] || [ "$(cat shape.txt 2>/dev/null)" != "$rate $channels" ]; then
  le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
  { printf 'RIFF'; le32 $((bytes + 36)); printf 'WAVEfmt '; le32 16; printf '\x01\x00'; printf "\\x0$channels\\x00"
    le32 "$rate"; le32 $((rate * 2 * channels)); printf "\\x0$((2 * channels))\\x00\\x10\\x00data"; le32 "$bytes"
    head -c "$bytes" /dev/urandom; } >big.wav
  echo "$rate $channels" >shape.txt
fi
# ITEMS items back to back over the whole file; as the decoded file is the sent one
# here, the sent items are the same spans (velmark -file would map them onto themselves).
awk -v n="$items" -v f="$frames" 'BEGIN { step = int(f / n); for (i = 0; i < n; ++i) {
  printf "astrip -sample -start %d -n %d big.wav item%04d.wav\n", i * step, step, i > "trim.txt"
  printf "concat %d x %d y %d big.wav item%04d.wav\n", i + 1, i * step, step, i > "undo.txt" } }'
# The trace: every 20 ms frame played at its own time (the decoded file is the sent one).
awk -v s="$((frames / rate + 1))" 'BEGIN { print "# frame;rtpTs;rcvTime;playTime;concealed"
  for (k = 0; k * 20 <= s * 1000; ++k) printf "%d;%d;%d;%d;0\n", k, 20 * k, 20 * k, 20 * k }' >trace.txt
mkdir -p items

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Runs "$@" once; prints its wall seconds and peak RSS in KiB.
timed() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o rss.txt "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc) $(cat rss.txt)"
}
"$cut" --quiet --into items trim.txt >/dev/null  # warms the cache and checks the run
"$cut" --quiet --dry-run --verify big.wav --sent-items undo.txt --trace trace.txt trim.txt | grep -q ' ok ' ||
  { echo "the verification does not pass on its own input" >&2; exit 1; }
: >cat.times; : >cut.times; : >verify.times
for ((r = 0; r < repeats; ++r)); do
  rm -f copy.wav; timed sh -c 'cat big.wav >copy.wav' >>cat.times
  rm -f items/*; timed "$cut" --quiet --into items trim.txt >>cut.times
  timed "$cut" --quiet --dry-run --verify big.wav --sent-items undo.txt --trace trace.txt trim.txt >>verify.times
done
cat_s=$(cut -d' ' -f1 cat.times | median)
cut_s=$(cut -d' ' -f1 cut.times | median)
verify_s=$(cut -d' ' -f1 verify.times | median)
echo "file: $size_mib MiB WAV of 16-bit samples, $rate Hz, $channels channels; $items items, $repeats runs each (medians)"
printf 'cat file > copy          %8.3f s  peak RSS %6d KiB\n' "$cat_s" "$(cut -d' ' -f2 cat.times | median)"
printf 'velmark-cut              %8.3f s  peak RSS %6d KiB  %.2f x cat\n' "$cut_s" "$(cut -d' ' -f2 cut.times | median)" \
  "$(echo "$cut_s / $cat_s" | bc -l)"
printf 'velmark-cut --verify     %8.3f s  peak RSS %6d KiB  %.2f x the cut (--dry-run: verification only)\n' "$verify_s" \
  "$(cut -d' ' -f2 verify.times | median)" "$(echo "$verify_s / $cut_s" | bc -l)"
rm -f copy.wav items/*
