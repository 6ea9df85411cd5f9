#pragma once
// Proof that a cut item is the item that was sent, through the trace: every sent
// frame that the trace shows played at normal speed must be in the cut where the
// trace says it was played. Whether it is there, and at what lag to a few ms, is
// decided on the short-time spectral envelope of the item's active content (what a
// codec and its concealment keep); the lag is then refined to the sample by
// normalised cross-correlation of the waveform where the waveform survived.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio_file.hpp"
#include "correlation.hpp"
#include "sent_items.hpp"

namespace velmark::cut {

// The limits of a verification, in milliseconds where they are times.
struct VerifySettings {
  double windowMs = 100;    // the longest stretch of frames compared at once
  double maxLagMs = 100;    // the farthest from its place that content is looked for
  double toleranceMs = 2;   // the largest lag of an item that is ok
  double minPeak = 0.5;     // the smallest correlation of a stretch that is found
};

// Items shorter than this hold too few samples to correlate.
constexpr double kShortestItemMs = 10;

// The memory one compared window may take; a rate and window that need more fail
// the item's verification.
constexpr double kWindowMemoryLimit = 64.0 * 1024 * 1024;

// A sent frame that was played at normal speed: the frame after it in the trace has
// a timestamp, and the play-out time moved on by as much as the timestamp. Its
// content [sentMs, endMs) of the sent timeline sits at play-out time + offsetMs.
struct NormalFrame {
  double sentMs = 0;
  double endMs = 0;
  double offsetMs = 0;
};

// The frame at `rtpTs` and `playTime` (ms; -1: no timestamp) followed in the trace by
// the one at `nextTs` and `nextPlay`, if it was played at normal speed.
std::optional<NormalFrame> normalFrame(std::int64_t rtpTs, double playTime, std::int64_t nextTs, double nextPlay);

// The best match of one stretch: its lag in samples (positive: the content sits later
// in the cut than the trace says) and the correlation there.
struct WindowMatch {
  std::int64_t lag = 0;
  double peak = 0.0;
  double precision = 0.0;  // in samples either way: 0 where the waveform gave the lag
};

// The outcome of one item: of its cut, and what its verification found.
enum class ItemStatus { Ok, Failed, Misaligned, Mismatch, Unverifiable };

struct ItemAlignment {
  ItemStatus status = ItemStatus::Failed;
  std::string message;  // why it failed or is unverifiable
  std::uint64_t framesCompared = 0;
  std::uint64_t framesMatched = 0;
  bool measured = false;  // start and end are set: Ok and Misaligned
  WindowMatch start;      // of the first matched stretch
  WindowMatch end;        // of the last
  std::optional<double> lowestPeak;  // of the stretches compared
  std::optional<double> similarity;  // of the envelopes at the item's lag
  std::uint32_t rate = 0;            // of the lags, to show them in ms
  // The cut's first sample less the one where the trace maps the item: a trim file
  // made from this trace puts them together (within the tolerance); one made from
  // another places every piece elsewhere, though they match where it put them.
  std::int64_t misplacement = 0;
  bool misplaced = false;  // beyond the tolerance
  // Its lag is pinned by a sharp peak of the envelopes (speech, plucked notes), not
  // only known to lie within a wide one (a sustained chord, a period either way).
  bool pinned = false;
};

// The buffers and transforms of a run's verification, kept from item to item.
struct VerifyWorkspace {
  SlidingProducts products;
  std::vector<double> sent;
  std::vector<double> cut;
  std::vector<double> window;
  std::vector<double> around;
  std::vector<double> coarseWindow;
  std::vector<double> coarseAround;
  std::vector<double> sums;
  std::vector<double> reduced;   // a chunk at the envelope's reduced rate
  std::vector<double> block;     // one block of the envelope, windowed
  std::vector<double> power;     // its spectrum's powers
  std::vector<double> sentBands;  // a chunk's envelope: log band energies per window
  std::vector<double> cutBands;
  std::vector<double> energies;   // the sent item's window energies
  std::vector<double> chunkSums;  // the sums of the chunk's comparison, per lag and band
  std::vector<double> itemSums;   // and of the item's, and of its two halves
  std::vector<double> headSums;
  std::vector<double> tailSums;
};

// The lags a match may be taken at, and the one preferred of peaks about as good.
struct LagChoice {
  std::int64_t prefer = 0;
  std::int64_t first = std::numeric_limits<std::int64_t>::min();
  std::int64_t last = std::numeric_limits<std::int64_t>::max();
};

// Finds the lag from -maxLag to maxLag at which `window` best matches `around` (which
// holds window.size() + 2 * maxLag samples, lag 0 at offset maxLag), by normalised
// cross-correlation, computed on copies scaled to full scale (finite for any finite
// samples). With `decimation` above 1 the search runs on the signals summed over that
// many samples, and its lag is refined at the full rate; the peak is always the
// full-rate correlation. Of peaks as good as the best, up to a small margin (a
// tone's peaks a period apart), the one nearest `choice.prefer` is taken, among the
// lags `choice` allows. False when `window` or every stretch of `around` it allows
// is silent.
bool matchWindow(VerifyWorkspace& work, std::span<const double> window, std::span<const double> around,
                 std::size_t maxLag, WindowMatch& match, std::size_t decimation = 1, const LagChoice& choice = {});

// One item to verify: frames [start, start + count) of `decoded`, which the trace
// says should begin at `expectedStart` (velmark's mapped start of the sent item).
struct ItemToVerify {
  AudioReader* decoded = nullptr;
  std::uint64_t start = 0;
  std::uint64_t count = 0;
  std::uint64_t expectedStart = 0;
  AudioReader* sent = nullptr;
  SentItem item;
  std::uint32_t rate = 0;
};

// Compares the cut with the sent item over its normally played frames.
ItemAlignment verifyItem(VerifyWorkspace& work, const ItemToVerify& item, const std::vector<NormalFrame>& frames,
                         const VerifySettings& settings);

// A finding about the whole run.
struct RunFinding {
  std::string id;
  std::string message;
};

struct RunVerdict {
  std::optional<double> offsetMs;  // the lag the measured items share, in ms
  std::vector<RunFinding> findings;
};

// The run's findings from its items' verifications: the lag they
// share ("decoded-offset"), most of them cut where this trace does not put them
// ("trim-of-another-trace") and most of them not holding their sent items
// ("wrong-pairing").
RunVerdict judgeRun(std::span<const ItemAlignment* const> items, const VerifySettings& settings);

}  // namespace velmark::cut
