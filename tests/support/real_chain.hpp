#pragma once
// A real chain, for the verification's tests: speech from espeak-ng and synthetic
// music, sent in 20 ms frames through a real codec (libopus, its encoder at a rate and
// mode, its decoder with concealment and in-band FEC) over a network with heavy-tailed
// delay, spikes and random or bursty loss, into a real jitter buffer (speexdsp's),
// played every 20 ms from play-out time 0. Gives the decoded play-out, its trace and
// where each item's first and last samples really played. Test support only: the
// programs never link these libraries.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "playout.hpp"

namespace velmark::testing {

// One sent item: its samples (full scale 1.0), its name, and whether it is periodic
// (a sustained chord: its waveform repeats a period away).
struct ChainItem {
  std::string name;
  std::vector<double> samples;
  bool periodic = false;
};

// Speech items at `rate`: a sentence in each voice of `voices` (espeak-ng voice names
// with variants, "en-us+f3"), at speaking rates varied by `seed`, made by espeak-ng
// in `scratch`. Throws with the reason when espeak-ng fails.
std::vector<ChainItem> speechItems(std::uint32_t rate, const std::vector<std::string>& voices, std::uint32_t seed,
                                   const std::filesystem::path& scratch);

// A sustained chord pad of `seconds` (three notes with harmonics, slow attack and
// release).
ChainItem chordPad(std::uint32_t rate, double seconds);

// Plucked notes (Karplus-Strong strings) of `seconds`, their pitches by `seed`.
ChainItem pluckedNotes(std::uint32_t rate, double seconds, std::uint32_t seed);

// Items back to back, as one sent file.
SentItems concatenate(const std::vector<ChainItem>& items);

// A condition of the chain.
struct ChainCondition {
  std::uint32_t rate = 16000;  // 16000 or 48000 (opus's own rates)
  int bitrate = 24000;         // bits per second
  bool voice = true;           // opus's voice application (else audio)
  double baseDelayMs = 20;     // the network's least delay
  double jitterMs = 60;        // the scale of the network's delay above its base
  double lossPercent = 5;      // packets lost in transit
  bool burstyLoss = false;     // lost in bursts (the same share)
  std::uint32_t seed = 1;
  // The sender's clock runs this many ppm fast against the receiver's: it sends a frame
  // every 20 ms of its own clock, stamped so, 20 / (1 + ppm / 1e6) ms of the receiver's.
  double senderClockPpm = 0;
  std::string name() const;
};

// What the chain played.
struct ChainRun {
  Playout playout;               // the trace, one frame per 20 ms from play-out time 0
  std::vector<double> decoded;   // the play-out, the codec's delay removed
  std::uint64_t codecDelay = 0;  // that delay, in samples
  std::uint64_t concealed = 0;   // frames the decoder concealed
  std::uint64_t recovered = 0;   // frames rebuilt from the next packet's in-band FEC
  // Per item: the decoded sample where its first and its last sent sample played;
  // none where the frame that carried it was not played as sent.
  std::vector<std::optional<std::uint64_t>> firstPlayed, lastPlayed;
};

// Sends `items` through the chain under `condition`.
ChainRun runChain(const SentItems& items, const ChainCondition& condition);

}  // namespace velmark::testing
