#pragma once
// What a validated trace says about the jitter buffer: counts, durations, time-scale
// changes and the spread of delays, gathered one entry at a time as the trace is read.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <map>
#include <span>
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

// The distribution of `values` (none of them NaN), in the order they came; they are
// reordered here. The mean is `sum` (the values summed in that order, as the caller
// sums them while they come) over their count; the percentiles are selected in
// place (std::nth_element): exact, whatever the values.
Distribution describeValues(std::span<double> values, double sum);

// How the frames between two consecutive timestamped frames changed the time scale:
// `missing` frames of the sent stream were skipped, `concealed` frames were played
// without a timestamp. What concealment does not make up for was dropped; concealed
// frames beyond what was missing were inserted.
struct Gap {
  std::uint64_t dropped = 0;
  std::uint64_t inserted = 0;
};
Gap classifyGap(std::int64_t step, std::int64_t frameMs, std::uint64_t concealed);

// The figures that a jitter-buffer evaluation compares, from the trace alone. Time-
// scaling is judged per step between consecutive timestamped frames: the play-out
// step against what the step holds at the frame duration F, c F for its c concealed
// frames and the smaller of the sent step and F for the frame itself (a longer sent
// step drops frames, which the drops count); shorter by 1 us or more is accelerated,
// longer stretched. Drift and jitter are over the timestamped frames with a receive
// time, in play-out order: frames lost in the network are not in the trace.
struct JitterBufferFigures {
  std::uint64_t accelerated = 0;   // steps played shorter than they hold
  std::uint64_t stretched = 0;     // steps played longer
  double removedMs = 0.0;          // time the accelerated steps removed
  double addedMs = 0.0;            // time the stretched steps added
  double removedPercent = 0.0;     // removedMs of the played duration; NaN when that is 0
  double addedPercent = 0.0;       // addedMs of the played duration
  double expandMs = 0.0;           // concealed frames times the frame duration
  double expandPercent = 0.0;      // expandMs of the played duration
  // The slope of rcvTime - rtpTs against rtpTs, in ppm, through the lower envelope:
  // of the lower convex hull of the lowest point in each timeline bin (2048 bins of
  // sent time), the edge that minimises the sum of the vertical distances of all the
  // points to it. Its uncertainty: three standard errors of a line through the
  // minima of 64 windows of sent time. NaN without two receive times.
  double clockDriftPpm = 0.0;
  double clockDriftUncertaintyPpm = 0.0;
  // RFC 3550's interarrival jitter J += (|D| - J) / 16 over consecutive frames with a
  // receive time, D the change of rcvTime - rtpTs, in ms: its last value, the mean and
  // the maximum of its values after each frame (NaN without two such frames).
  std::uint64_t jitterFrames = 0;  // frames with a timestamp and a receive time
  double jitterMs = 0.0;
  double jitterMeanMs = 0.0;
  double jitterMaxMs = 0.0;
};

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
  Distribution offset;            // playTime - rtpTs, relative to its first value
  JitterBufferFigures jitterBuffer;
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

// Which steps between consecutive timestamped frames were played shorter or longer
// than they hold. The frame duration that decides what a step holds is known only at
// the end: the first kPrefix steps are kept whole until then, or until there are that
// many, when their most common step becomes the frame duration that every step after
// is counted against, with no memory per step. (A trace whose first 4096 steps are
// not mostly its frame is no trace a jitter buffer plays.)
class TimeScaleCounter {
 public:
  static constexpr double kToleranceMs = 0.001;
  void add(std::int64_t step, std::uint64_t concealed, double playStep) {
    if (concealed == 0 && step == frame_) {
      count(playStep - frameMs_, sums_);
    } else if (frame_ != 0) {
      count(playStep - holds(step, concealed, frame_), sums_);
    } else {
      kept_.push_back({step, concealed, playStep});
      if (kept_.size() == kPrefix) settle();
    }
  }
  // The counts and times, steps kept counted at frame duration `frameMs`.
  void total(std::int64_t frameMs, JitterBufferFigures& figures) const;

 private:
  struct Sums {
    std::uint64_t accelerated = 0, stretched = 0;
    double removedMs = 0.0, addedMs = 0.0;
  };
  struct Step {
    std::int64_t step;
    std::uint64_t concealed;
    double playStep;
  };
  // The play-out time of the step's concealed frames and of its frame.
  static double holds(std::int64_t step, std::uint64_t concealed, std::int64_t frame) {
    return static_cast<double>(concealed) * static_cast<double>(frame) + static_cast<double>(std::min(step, frame));
  }
  // Without branches: which way a step goes is as good as random in many traces.
  static void count(double change, Sums& sums) {
    const bool longer = change >= kToleranceMs, shorter = change <= -kToleranceMs;
    sums.stretched += longer;
    sums.accelerated += shorter;
    sums.addedMs += longer ? change : 0.0;
    sums.removedMs += shorter ? -change : 0.0;
  }
  void settle();
  static constexpr std::size_t kPrefix = 4096;
  std::int64_t frame_ = 0;  // the most common step of the first kPrefix; 0 before
  double frameMs_ = 0.0;    // the same
  Sums sums_;
  std::vector<Step> kept_;
};

// The lower convex hull of points whose x rises, built as they come (Andrew's
// monotone chain): each point is pushed once and popped at most once.
class LowerHull {
 public:
  struct Point {
    double x, y;
  };
  void add(Point p) {
    if (!points_.empty() && p.x <= points_.back().x) {
      if (p.y >= points_.back().y) return;
      points_.pop_back();
    }
    while (points_.size() >= 2) {
      const Point& o = points_[points_.size() - 2];
      const Point& a = points_.back();
      if ((a.x - o.x) * (p.y - o.y) - (a.y - o.y) * (p.x - o.x) > 0) break;
      points_.pop_back();
    }
    points_.push_back(p);
  }
  const std::vector<Point>& points() const { return points_; }

 private:
  std::vector<Point> points_;
};

// Values appended one at a time into one piece of memory, grown by std::realloc:
// a large block then moves by remapping its pages (glibc's mremap), without the
// copy and the freshly cleared pages of a std::vector's doubling, which keeps old
// and new alive. Against two vectors velmark-report ran 3 M frames in 0.82 of the
// time, and 2.2 M frames (just past a doubling) in 0.77 of the time and 39 instead
// of 54 MiB (bench/README.md). Elsewhere realloc moves what it must, as the vector did.
class GrowingValues {
 public:
  GrowingValues() = default;
  GrowingValues(const GrowingValues&) = delete;
  GrowingValues& operator=(const GrowingValues&) = delete;
  ~GrowingValues() { std::free(data_); }
  // Throws std::bad_alloc, the values held kept.
  void push_back(double value) {
    if (size_ == capacity_) grow();
    data_[size_++] = value;
  }
  std::span<double> values() { return {data_, size_}; }

 private:
  void grow() {
    const std::size_t capacity = capacity_ == 0 ? 1024 : capacity_ * 2;
    if (capacity > std::numeric_limits<std::size_t>::max() / sizeof(double)) throw std::bad_alloc();
    void* grown = std::realloc(data_, capacity * sizeof(double));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<double*>(grown);
    capacity_ = capacity;
  }
  double* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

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
  // Per bin the lowest rcvTime - rtpTs and the sent time (since the first timestamp)
  // of its frame, the highest RFC 3550 jitter, and (after finish) the lowest
  // rcvTime - rtpTs less the fitted drift line at the bin's middle.
  std::vector<double> transitLow, transitAt, jitterHigh, driftResidual;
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

  std::uint64_t frames_ = 0, timestamped_ = 0, concealed_ = 0, run_ = 0;
  bool haveFirst_ = false;
  std::int64_t firstTs_ = 0, lastTs_ = -1;
  double firstPlay_ = 0.0, lastPlay_ = 0.0, base_ = 0.0;
  detail::StepCounter steps_;
  // The values kept per frame, for the exact percentiles (describeValues).
  detail::GrowingValues delays_;
  detail::GrowingValues offsets_;
  double delaySum_ = 0.0;
  double delayMin_ = std::numeric_limits<double>::infinity();
  double delayMax_ = -std::numeric_limits<double>::infinity();
  std::vector<std::uint64_t> delayColumns_;  // set by finish
  double offsetSum_ = 0.0;
  TimelineBins bins_;
  std::size_t bin_ = 0;
  double binFrom_ = 0.0, binTo_ = 0.0;  // the sent times of bin_, as binOf finds them
  // The extremes of bin_ so far, not yet in bins_.
  double binDelayLow_ = std::numeric_limits<double>::infinity(), binDelayHigh_ = -binDelayLow_;
  double binOffsetLow_ = std::numeric_limits<double>::infinity(), binOffsetHigh_ = -binOffsetLow_;
  double binDrop_ = 0.0;
  double binTransitLow_ = std::numeric_limits<double>::infinity(), binJitterHigh_ = -binTransitLow_;
  double binTransitAt_ = 0.0;
  detail::TimeScaleCounter scaling_;
  bool haveTransit_ = false;
  std::int64_t lastTransit_ = 0;
  double sinceSum_ = 0.0;  // the sent times since the first timestamp of the frames with a receive time
  double jitter_ = 0.0, jitterSum_ = 0.0;
  std::uint64_t transits_ = 0;
  void fitDrift(TraceSummary& s);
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
      scaling_.add(step, run_, entry.playTime - lastPlay_);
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
      offsets_.push_back(offset);
      offsetSum_ += offset;
      binOffsetLow_ = std::min(binOffsetLow_, offset);
      binOffsetHigh_ = std::max(binOffsetHigh_, offset);
    }
    if (entry.rcvTime >= 0) {
      const std::int64_t transit = entry.rcvTime - entry.rtpTs;
      if (!haveTransit_) {
        haveTransit_ = true;
      } else {
        const std::int64_t d = transit - lastTransit_;
        jitter_ += (static_cast<double>(d < 0 ? -d : d) - jitter_) / 16.0;
        jitterSum_ += jitter_;
        binJitterHigh_ = std::max(binJitterHigh_, jitter_);  // the bins give the maximum
      }
      lastTransit_ = transit;
      ++transits_;
      sinceSum_ += since;
      // The drift is fitted at the end through the lowest point of each bin.
      if (static_cast<double>(transit) < binTransitLow_) {
        binTransitLow_ = static_cast<double>(transit);
        binTransitAt_ = since;
      }
    }
  }
  if (entry.rcvTime >= 0) {
    const double delay = entry.playTime - entry.rcvTime;
    if (!std::isnan(delay)) {
      delays_.push_back(delay);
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
