#pragma once
// Proof that a cut item is the item that was sent: normalised cross-correlation of
// its first and last window against the sent item's.

#include <cstdint>
#include <string>
#include <vector>

#include "audio_file.hpp"
#include "sent_items.hpp"

namespace velmark::cut {

// The limits of a verification, in milliseconds where they are times.
struct VerifySettings {
  double windowMs = 500;
  double maxLagMs = 200;
  double toleranceMs = 40;
  double minPeak = 0.3;
};

// The best match of one window: its lag in samples (positive: the cut's window is
// found later in the sent signal, the cut starts late) and the correlation there.
struct WindowMatch {
  std::int64_t lag = 0;
  double peak = 0.0;
};

// What the verification of an item found.
enum class Alignment { Ok, Misaligned, Unverifiable, Failed };

struct ItemAlignment {
  Alignment status = Alignment::Failed;
  std::string message;  // why it failed or is unverifiable
  WindowMatch start;    // set for Ok and Misaligned
  WindowMatch end;
};

// Finds the lag from -maxLag to maxLag at which `window` best matches `around` (which
// holds window.size() + 2 * maxLag samples, lag 0 at offset maxLag), by normalised
// cross-correlation. With `decimation` above 1 the search runs on the signals summed
// over that many samples, and its lag is refined at the full rate. False when either
// holds no energy (silence) at lag 0.
bool matchWindow(const std::vector<double>& window, const std::vector<double>& around, std::size_t maxLag,
                 WindowMatch& match, std::size_t decimation = 1);

// Compares frames [start, start + count) of `decoded` with the sent item in `sent`,
// at `rate` samples per second.
ItemAlignment verifyItem(AudioReader& decoded, std::uint64_t start, std::uint64_t count, AudioReader& sent,
                         const SentItem& item, std::uint32_t rate, const VerifySettings& settings);

}  // namespace velmark::cut
