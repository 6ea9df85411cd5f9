#pragma once
// What a validated trace says about the jitter buffer: counts, durations, time-scale
// changes and the spread of delays, gathered one entry at a time as the trace is read.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "trace/trace.hpp"

namespace velmark::summary {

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

namespace detail {

// A key whose unsigned order is the order of the doubles.
inline std::uint64_t orderKey(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  return (bits & sign) != 0 ? ~bits : bits | sign;
}

inline double fromOrderKey(std::uint64_t key) {
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  return std::bit_cast<double>((key & sign) != 0 ? key & ~sign : ~key);
}

// Counts of distinct keys, up to a limit: most delay and offset sets hold few
// distinct values (times in ms at a fixed resolution), and their order statistics
// then come from one pass. Open addressing; key 0 (a NaN's) marks an empty slot.
class DistinctCounter {
 public:
  static constexpr std::size_t kLimit = std::size_t{1} << 14;

  // False once more than kLimit distinct keys were seen; counting then stops.
  bool add(std::uint64_t key) {
    if (overflowed_) return false;
    std::size_t slot = hash(key);
    while (slots_[slot].key != 0 && slots_[slot].key != key) slot = (slot + 1) & (kSlots - 1);
    if (slots_[slot].key == 0) {
      if (++distinct_ > kLimit) {
        overflowed_ = true;
        std::vector<Slot>().swap(slots_);
        return false;
      }
      slots_[slot].key = key;
    }
    ++slots_[slot].count;
    return true;
  }

  bool overflowed() const { return overflowed_; }

  // The keys at the given 0-based ranks (ascending), from the keys counted.
  std::array<std::uint64_t, 3> atRanks(const std::array<std::uint64_t, 3>& ranks) const {
    std::vector<Slot> used;
    for (const Slot& slot : slots_) {
      if (slot.key != 0) used.push_back(slot);
    }
    std::sort(used.begin(), used.end(), [](const Slot& a, const Slot& b) { return a.key < b.key; });
    std::array<std::uint64_t, 3> keys{};
    for (std::size_t r = 0; r < 3; ++r) {
      std::uint64_t below = 0;
      for (const Slot& slot : used) {
        below += slot.count;
        if (ranks[r] < below) {
          keys[r] = slot.key;
          break;
        }
      }
    }
    return keys;
  }

 private:
  static constexpr std::size_t kSlots = kLimit * 2;
  struct Slot {
    std::uint64_t key = 0;
    std::uint64_t count = 0;
  };
  static std::size_t hash(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 47) & (kSlots - 1);
  }
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
  std::size_t distinct_ = 0;
  bool overflowed_ = false;
};

}  // namespace detail

// The distributions of `Sets` sets of values, exact, in memory that does not grow
// with them: `source(take)` must call take(set, value) for every value of every set,
// the same values on every call (NaN values are left out). One call of `source`
// gives the counts, extremes and means, and the percentiles of every set of at most
// 16,384 distinct values; larger sets take two more (a histogram, then the values of
// the buckets that hold the percentiles), and sets that defeat the histogram four
// more, a radix selection over the values' bits, 16 at a time.
template <std::size_t Sets, typename Source>
std::array<Distribution, Sets> describeSets(const Source& source) {
  constexpr std::size_t kRanks = 3 * Sets;  // p50, p95, p99 of each set
  std::array<Distribution, Sets> d{};
  std::array<double, Sets> sum{};
  for (Distribution& one : d) {
    one.min = std::numeric_limits<double>::infinity();
    one.max = -one.min;
  }
  std::array<detail::DistinctCounter, Sets> distinct;
  source([&](std::size_t set, double value) {
    if (std::isnan(value)) return;
    ++d[set].count;
    sum[set] += value;
    d[set].min = std::min(d[set].min, value);
    d[set].max = std::max(d[set].max, value);
    distinct[set].add(detail::orderKey(value));
  });
  // Nearest rank: the ceil(p n / 100)-th smallest, 0-based here.
  std::array<std::uint64_t, kRanks> ranks{};
  for (std::size_t set = 0; set < Sets; ++set) {
    const std::uint64_t n = d[set].count;
    const std::uint64_t p[3] = {50, 95, 99};
    for (std::size_t k = 0; k < 3; ++k) ranks[3 * set + k] = n == 0 ? 0 : (p[k] * n + 99) / 100 - 1;
  }
  std::array<std::uint64_t, kRanks> prefix{};
  for (std::size_t set = 0; set < Sets; ++set) {
    if (distinct[set].overflowed() || d[set].count == 0) continue;
    const auto keys = distinct[set].atRanks({ranks[3 * set], ranks[3 * set + 1], ranks[3 * set + 2]});
    std::copy(keys.begin(), keys.end(), prefix.begin() + 3 * set);
  }
  // Sets of more distinct values, over a finite range: a histogram of 65,536 buckets
  // of equal width finds each rank's bucket, and a second pass collects the values of
  // those buckets to select from. A set whose range is not finite, or whose rank
  // falls in a bucket too full to collect, goes to the radix selection below.
  enum class Way { Done, Buckets, Radix };
  constexpr std::size_t kBuckets = std::size_t{1} << 16;
  constexpr std::uint64_t kCollect = std::uint64_t{1} << 18;
  std::array<Way, Sets> way{};
  std::array<double, Sets> low{};
  std::array<double, Sets> scale{};
  bool buckets = false;
  for (std::size_t set = 0; set < Sets; ++set) {
    if (d[set].count == 0 || !distinct[set].overflowed()) continue;
    low[set] = d[set].min;
    scale[set] = static_cast<double>(kBuckets) / (d[set].max - d[set].min);
    way[set] = std::isfinite(scale[set]) && scale[set] > 0 ? Way::Buckets : Way::Radix;
    buckets = buckets || way[set] == Way::Buckets;
  }
  // Monotone in the value, so a bucket holds a run of the sorted values.
  const auto bucketOf = [&](std::size_t set, double value) {
    const double b = (value - low[set]) * scale[set];
    return b > 0 ? (b < static_cast<double>(kBuckets - 1) ? static_cast<std::size_t>(b) : kBuckets - 1) : 0;
  };
  if (buckets) {
    std::vector<std::uint64_t> histogram(Sets * kBuckets);
    source([&](std::size_t set, double value) {
      if (way[set] == Way::Buckets && !std::isnan(value)) ++histogram[set * kBuckets + bucketOf(set, value)];
    });
    std::array<std::size_t, kRanks> bucket{};
    std::array<std::uint64_t, kRanks> within = ranks;
    for (std::size_t r = 0; r < kRanks; ++r) {
      const std::size_t set = r / 3;
      if (way[set] != Way::Buckets) continue;
      while (within[r] >= histogram[set * kBuckets + bucket[r]]) within[r] -= histogram[set * kBuckets + bucket[r]++];
      if (histogram[set * kBuckets + bucket[r]] > kCollect) way[set] = Way::Radix;
    }
    std::array<std::vector<double>, kRanks> picked;
    source([&](std::size_t set, double value) {
      if (way[set] != Way::Buckets || std::isnan(value)) return;
      const std::size_t b = bucketOf(set, value);
      for (std::size_t r = 3 * set; r < 3 * set + 3; ++r) {
        if (b == bucket[r]) picked[r].push_back(value);
      }
    });
    for (std::size_t r = 0; r < kRanks; ++r) {
      if (way[r / 3] != Way::Buckets) continue;
      const auto nth = picked[r].begin() + static_cast<std::ptrdiff_t>(within[r]);
      std::nth_element(picked[r].begin(), nth, picked[r].end(),
                       [](double a, double b) { return detail::orderKey(a) < detail::orderKey(b); });
      prefix[r] = detail::orderKey(*nth);
    }
  }
  bool radix = false;
  for (const Way w : way) radix = radix || w == Way::Radix;
  std::vector<std::uint64_t> counts(radix ? kRanks << 16 : 0);
  for (int shift = 48; radix && shift >= 0; shift -= 16) {
    std::fill(counts.begin(), counts.end(), 0);
    source([&](std::size_t set, double value) {
      if (std::isnan(value) || way[set] != Way::Radix) return;
      const std::uint64_t key = detail::orderKey(value);
      const std::size_t bin = (key >> shift) & 0xFFFF;
      if (shift == 48) {
        ++counts[(3 * set) << 16 | bin];  // the set's three ranks share the first histogram
        return;
      }
      const std::uint64_t high = key >> (shift + 16);
      for (std::size_t r = 3 * set; r < 3 * set + 3; ++r) {
        if (high == prefix[r]) ++counts[(r << 16) | bin];
      }
    });
    for (std::size_t r = 0; r < kRanks; ++r) {
      const std::size_t histogram = shift == 48 ? r / 3 * 3 : r;
      std::size_t bin = 0;
      if (way[r / 3] != Way::Radix) continue;
      while (ranks[r] >= counts[(histogram << 16) | bin]) ranks[r] -= counts[(histogram << 16) | bin++];
      prefix[r] = (prefix[r] << 16) | bin;
    }
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t set = 0; set < Sets; ++set) {
    Distribution& one = d[set];
    if (one.count == 0) {
      one = {0, nan, nan, nan, nan, nan, nan};
      continue;
    }
    one.mean = sum[set] / static_cast<double>(one.count);
    one.p50 = detail::fromOrderKey(prefix[3 * set]);
    one.p95 = detail::fromOrderKey(prefix[3 * set + 1]);
    one.p99 = detail::fromOrderKey(prefix[3 * set + 2]);
  }
  return d;
}

// The distribution of one set: `source(take)` calls take(value) for each value.
template <typename Source>
Distribution describe(const Source& source) {
  return describeSets<1>([&source](auto&& take) { source([&take](double value) { take(0, value); }); })[0];
}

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
  double firstMs = 0.0;           // the first timestamp (unwrapped); 0 without one
  double lastMs = 0.0;            // the last timestamp
  double sentMs = 0.0;            // last timestamp minus the first
  double playedMs = 0.0;          // playTime of the last timestamped frame minus that of the first
  double stretch = 0.0;           // playedMs / sentMs; NaN when sentMs is 0
  std::int64_t frameMs = 0;       // the most common step between consecutive timestamps; 0 without one
  std::uint64_t dropped = 0;      // frames dropped, summed over all gaps
  std::uint64_t inserted = 0;     // concealed frames inserted without loss, summed over all gaps
  Distribution delay;             // playTime - rcvTime, over frames with rcvTime >= 0
  // playTime - rtpTs, relative to its first value. Its percentiles are exact when it
  // takes at most 16,384 distinct values, and NaN beyond (only the delay keeps a
  // value per frame).
  Distribution offset;
};

namespace detail {

// The steps between consecutive timestamps, with the concealed frames played in
// between, counted so that the frame duration and the time-scale changes come out
// of one pass: short steps with few concealed frames, nearly all of them, in a table,
// the rest in a map.
class StepCounter {
 public:
  void add(std::int64_t step, std::uint64_t concealed);
  // The most common positive step; the smallest on a tie, 0 without one.
  std::int64_t frameMs() const;
  // The frames dropped and inserted over all steps, at the given frame duration.
  Gap total(std::int64_t frameMs) const;

 private:
  static constexpr std::int64_t kSteps = 1024;
  static constexpr std::uint64_t kConcealed = 8;
  std::vector<std::uint64_t> table_ = std::vector<std::uint64_t>((kSteps + 1) * kConcealed, 0);
  std::map<std::pair<std::int64_t, std::uint64_t>, std::uint64_t> others_;
};

// Inline, as step is.
inline void StepCounter::add(std::int64_t step, std::uint64_t concealed) {
  if (step > 0 && step <= kSteps && concealed < kConcealed) {
    ++table_[static_cast<std::size_t>(step) * kConcealed + concealed];
  } else {
    ++others_[{step, concealed}];
  }
}

}  // namespace detail

// The figures that the pictures draw over the sent timeline, gathered one entry at a
// time: bins of equal sent time from the first timestamp, twice as wide each time the
// trace outgrows them, so that their number stays fixed however long the trace.
struct TimelineBins {
  static constexpr std::size_t kBins = 2048;
  double binMs = 1.0 / 32;  // sent time per bin: always a power of two
  std::vector<double> delayLow, delayHigh, offsetLow, offsetHigh;
  // Per bin the largest 2 step / (2 concealed + 3) of its gaps: a gap drops a frame
  // exactly when that reaches the frame duration.
  std::vector<double> dropRatio;
  std::vector<std::uint8_t> concealed;
  TimelineBins();
  // The bin of a sent time since the first timestamp (not below 0), widening them
  // when it lies beyond the last.
  std::size_t binOf(double sinceFirstMs);
};

// Gathers the summary and the timeline of a trace, one validated entry at a time.
class Summarizer {
 public:
  void step(const TraceEntry& entry);
  // After the last entry; `wraps` as validation counted them.
  TraceSummary finish(std::int64_t wraps);
  const TimelineBins& timeline() const { return bins_; }
  // The delays' counts in kCdfColumns columns of equal width from summary.delay.min
  // to .max (after finish): the histogram of the delay CDF.
  static constexpr std::size_t kCdfColumns = 1000;
  const std::vector<std::uint64_t>& delayColumns() const { return delayColumns_; }

 private:
  // The delays' distribution, and their CDF's columns.
  Distribution describeDelays();
  // Calls take(delay) for each delay kept, a piece of memory at a time.
  template <typename Take>
  void forEachDelay(Take&& take) const {
    for (std::size_t i = 0, count = 0; i < delays_.size(); i += count) {
      const double* piece = delays_.piece(i, count);
      for (std::size_t k = 0; k < count; ++k) take(piece[k]);
    }
  }

  std::uint64_t frames_ = 0, timestamped_ = 0, concealed_ = 0, run_ = 0;
  bool haveFirst_ = false;
  std::int64_t firstTs_ = 0, lastTs_ = -1;
  double firstPlay_ = 0.0, lastPlay_ = 0.0, base_ = 0.0;
  detail::StepCounter steps_;
  ChunkedList<double> delays_;  // the one value kept per frame
  // The delays counted by the top bits of their order keys: where each percentile
  // lies, so that one pass over the delays at the end finds it (see finish).
  static constexpr int kBucketShift = 46;
  std::vector<std::uint64_t> delayBuckets_ = std::vector<std::uint64_t>(std::size_t{1} << (64 - kBucketShift), 0);
  std::uint64_t delayCount_ = 0;
  double delaySum_ = 0.0;
  double delayMin_ = std::numeric_limits<double>::infinity();
  double delayMax_ = -std::numeric_limits<double>::infinity();
  std::vector<std::uint64_t> delayColumns_;  // set by finish
  std::uint64_t offsetCount_ = 0;
  double offsetSum_ = 0.0, offsetMin_ = 0.0, offsetMax_ = 0.0;
  detail::DistinctCounter offsetKeys_;
  TimelineBins bins_;
  std::size_t bin_ = 0;
  double binFrom_ = 0.0, binTo_ = 0.0;  // the sent times of bin_, as binOf finds them
  // The extremes of bin_ so far, not yet in bins_.
  double binDelayLow_ = std::numeric_limits<double>::infinity(), binDelayHigh_ = -binDelayLow_;
  double binOffsetLow_ = std::numeric_limits<double>::infinity(), binOffsetHigh_ = -binOffsetLow_;
  double binDrop_ = 0.0;
  std::int64_t lastStep_ = 0;  // the last step after which no frame was concealed...
  double lastRatio_ = 0.0;     // ...and its 2 step / 3
  void flushBin();
};

// Inline, so that it compiles into the loop that reads the entries.
inline void Summarizer::step(const TraceEntry& entry) {
  ++frames_;
  if (entry.rtpTs == -1) {
    ++concealed_;
    ++run_;
    bins_.concealed[bin_] = 1;
  } else {
    ++timestamped_;
    if (!haveFirst_) {
      haveFirst_ = true;
      firstTs_ = entry.rtpTs;
      firstPlay_ = entry.playTime;
      base_ = entry.playTime - static_cast<double>(entry.rtpTs);
      offsetMin_ = std::numeric_limits<double>::infinity();
      offsetMax_ = -offsetMin_;
    }
    // Most frames fall in the bin of the frame before: a comparison finds that, and
    // the bin's extremes wait in members until the frames move on.
    const double since = static_cast<double>(entry.rtpTs - firstTs_);
    if (!(since >= binFrom_ && since < binTo_)) {
      flushBin();
      bin_ = bins_.binOf(since);
      binFrom_ = static_cast<double>(bin_) * bins_.binMs;
      binTo_ = binFrom_ + bins_.binMs;  // exact: the width is a power of two
    }
    if (lastTs_ != -1) {
      const std::int64_t step = entry.rtpTs - lastTs_;
      steps_.add(step, run_);
      // A step of one frame duration drops nothing, whatever that duration is to be.
      if (step != lastStep_ || run_ != 0) {
        const double ratio = 2.0 * static_cast<double>(step) / (2.0 * static_cast<double>(run_) + 3.0);
        bins_.dropRatio[bin_] = std::max(bins_.dropRatio[bin_], ratio);
        if (run_ == 0) {
          lastStep_ = step;
          lastRatio_ = ratio;
        }
      } else {
        binDrop_ = std::max(binDrop_, lastRatio_);
      }
    }
    run_ = 0;
    lastTs_ = entry.rtpTs;
    lastPlay_ = entry.playTime;
    const double offset = entry.playTime - static_cast<double>(entry.rtpTs) - base_;
    if (!std::isnan(offset)) {
      ++offsetCount_;
      offsetSum_ += offset;
      offsetMin_ = std::min(offsetMin_, offset);
      offsetMax_ = std::max(offsetMax_, offset);
      offsetKeys_.add(detail::orderKey(offset));
      binOffsetLow_ = std::min(binOffsetLow_, offset);
      binOffsetHigh_ = std::max(binOffsetHigh_, offset);
    }
  }
  if (entry.rcvTime >= 0) {
    const double delay = entry.playTime - entry.rcvTime;
    if (!std::isnan(delay)) {
      delays_.push_back(delay);
      ++delayBuckets_[detail::orderKey(delay) >> kBucketShift];
      ++delayCount_;
      delaySum_ += delay;
      delayMin_ = std::min(delayMin_, delay);
      delayMax_ = std::max(delayMax_, delay);
      binDelayLow_ = std::min(binDelayLow_, delay);
      binDelayHigh_ = std::max(binDelayHigh_, delay);
    }
  }
}

// Summarizes a stored trace that validateTrace has accepted (timestamps unwrapped):
// its entries handed to a Summarizer.
TraceSummary summarizeTrace(const Trace& trace);

}  // namespace velmark::summary
