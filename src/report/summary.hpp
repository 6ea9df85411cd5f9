#pragma once
// What a validated trace says about the jitter buffer: counts, durations, time-scale
// changes and the spread of delays, computed in a few passes without copying entries.

#include <cstdint>
#include <functional>

#include "trace/trace.hpp"

namespace velmark::report {

// The spread of a set of values; all NaN when the set is empty. Percentiles are by
// nearest rank: the p-th is the smallest value with at least p % of the set at or
// below it.
struct Distribution {
  std::uint64_t count = 0;
  double min = 0.0;
  double mean = 0.0;
  double p50 = 0.0;
  double p95 = 0.0;
  double p99 = 0.0;
  double max = 0.0;
};

// Hands every value of a set to `take`; may be called several times, giving the same
// values each time. NaN values are left out of the set.
using ValueSource = std::function<void(const std::function<void(double)>& take)>;

// The distribution of the values of `source`, exact, in memory that does not grow
// with the set (a radix selection over the values' bits).
Distribution describe(const ValueSource& source);

// How the frames between two consecutive timestamped frames changed the time scale:
// `missing` frames of the sent stream were skipped, `concealed` frames were played
// without a timestamp. What concealment does not make up for was dropped; concealed
// frames beyond what was missing were inserted.
struct Gap {
  std::uint64_t dropped = 0;
  std::uint64_t inserted = 0;
};
Gap classifyGap(std::int64_t step, std::int64_t frameMs, std::uint64_t concealed);

struct TraceSummary {
  std::uint64_t frames = 0;       // entries played
  std::uint64_t timestamped = 0;  // entries with an rtpTs
  std::uint64_t concealed = 0;    // entries with rtpTs -1
  std::int64_t wraps = 0;         // 32-bit wrap-arounds of the RTP timestamp
  double sentMs = 0.0;            // last timestamp minus the first
  double playedMs = 0.0;          // playTime of the last timestamped frame minus that of the first
  double stretch = 0.0;           // playedMs / sentMs; NaN when sentMs is 0
  std::int64_t frameMs = 0;       // the most common step between consecutive timestamps; 0 without one
  std::uint64_t dropped = 0;      // frames dropped, summed over all gaps
  std::uint64_t inserted = 0;     // concealed frames inserted without loss, summed over all gaps
  Distribution delay;             // playTime - rcvTime, over frames with rcvTime >= 0
  Distribution offset;            // playTime - rtpTs, relative to its first value
};

// Summarizes a trace that validateTrace has accepted (timestamps unwrapped).
TraceSummary summarizeTrace(const Trace& trace);

// The most common positive step between consecutive timestamps, in ms: the frame
// duration. The smallest such step on a tie, 0 when there is none.
std::int64_t commonFrameStep(const Trace& trace);

}  // namespace velmark::report
