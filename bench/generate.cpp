// Writes a realistic long JBM trace and a matching undo_concat file, reproducibly
// from a seed: 20 ms frames, network jitter with bursts, lost frames played as
// concealment (rtpTs -1, rcvTime -1), a 32-bit RTP wrap in the middle, and play-out
// that stretches (an underrun inserts a concealed frame) and shrinks (a late frame is
// dropped).
//
//   velmark_generate FRAMES ITEMS SEED TRACE_OUT UNDO_CONCAT_OUT

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: velmark_generate FRAMES ITEMS SEED TRACE_OUT UNDO_CONCAT_OUT\n");
    return 2;
  }
  const std::int64_t frames = std::strtoll(argv[1], nullptr, 10);
  const std::int64_t items = std::strtoll(argv[2], nullptr, 10);
  std::mt19937_64 rng(std::strtoull(argv[3], nullptr, 10));
  std::FILE* trace = std::fopen(argv[4], "w");
  std::FILE* undo = std::fopen(argv[5], "w");
  if (!trace || !undo) {
    std::perror("velmark_generate");
    return 1;
  }

  constexpr std::int64_t kWrap = std::int64_t{1} << 32;
  // Start so that the sender's 32-bit millisecond clock wraps half-way through.
  const std::int64_t firstRtp = kWrap - frames / 2 * 20;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::fprintf(trace, "# JBM trace, %" PRId64 " frames of 20 ms\n# frame;rtpTs;rcvTime;playTime;concealed\n", frames);

  double play = 120.0;
  int burst = 0;
  std::int64_t sent = 0;  // frames sent so far
  for (std::int64_t frame = 0; frame < frames; ++frame) {
    if (burst == 0 && unit(rng) < 0.002) burst = 5 + static_cast<int>(unit(rng) * 20);
    const double jitter = burst > 0 ? 60.0 + unit(rng) * 80.0 : unit(rng) * 15.0;
    if (burst > 0) --burst;
    const std::int64_t sendTime = sent * 20;
    const auto received = static_cast<std::int64_t>(static_cast<double>(sendTime) + 30.0 + jitter);
    const double roll = unit(rng);
    if (roll < 0.01) {
      // Lost in the network: its slot is played as concealment.
      std::fprintf(trace, "%" PRId64 ";-1;-1;%.3f;1\n", frame, play);
      ++sent;
    } else if (roll < 0.013 || static_cast<double>(received) > play) {
      // Underrun or a deliberate stretch: play a concealed frame, the next one later.
      std::fprintf(trace, "%" PRId64 ";-1;-1;%.3f;1\n", frame, play);
      if (static_cast<double>(received) > play + 20.0) play = static_cast<double>(received) - 20.0;
    } else if (roll < 0.016 && sent + 1 < frames) {
      // Shrink: this frame is dropped, the following one is played in its place.
      ++sent;
      const std::int64_t rtp = (firstRtp + sent * 20) % kWrap;
      const double late = static_cast<double>(received) + 20.0;
      if (late > play) play = late;
      std::fprintf(trace, "%" PRId64 ";%" PRId64 ";%" PRId64 ";%.3f;0\n", frame, rtp,
                   static_cast<std::int64_t>(late), play);
      ++sent;
    } else {
      const std::int64_t rtp = (firstRtp + sent * 20) % kWrap;
      std::fprintf(trace, "%" PRId64 ";%" PRId64 ";%" PRId64 ";%.3f;0\n", frame, rtp, received, play);
      ++sent;
    }
    play += 20.0 + (unit(rng) - 0.5) * 0.5;
  }

  // Items of equal length back to back over the sent timeline (unwrapped), at 16 kHz.
  const double first = static_cast<double>(firstRtp) / 1000.0 * 16000.0;
  const double total = static_cast<double>((sent - 1) * 20) / 1000.0 * 16000.0;
  const double length = total / static_cast<double>(items);
  for (std::int64_t i = 0; i < items; ++i) {
    std::fprintf(undo, "astrip -sample -start %.0f -n %.0f concat_dec.raw item%05" PRId64 "_dec.raw\n",
                 first + length * static_cast<double>(i), length, i);
  }
  const bool ok = std::fclose(trace) == 0 && std::fclose(undo) == 0;
  return ok ? 0 : 1;
}
