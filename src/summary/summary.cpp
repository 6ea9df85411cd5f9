#include "summary.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace velmark::summary {
namespace {

// A key whose unsigned order is the order of the doubles, -0 before 0.
std::uint64_t orderKey(double value) {
  // Negative doubles have the top bit set and grow in magnitude with their bits, so the complement
  // reverses them and puts them in the lower half; the others move to the upper half. So -0
  // becomes 2^63 - 1 and 0 becomes 2^63.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  return (bits & sign) != 0 ? ~bits : bits | sign;
}

}  // namespace

Distribution describeValues(std::span<double> values, double sum) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::size_t n = values.size();
  if (n == 0) return {0, nan, nan, nan, nan, nan, nan};
  // In the order of the keys, so that -0 comes before 0 and every run picks the
  // same bits.
  const auto before = [](double a, double b) { return orderKey(a) < orderKey(b); };
  Distribution d{n, values[0], sum / static_cast<double>(n), 0, 0, 0, values[0]};
  for (const double value : values) {
    d.min = std::min(d.min, value);
    d.max = std::max(d.max, value);
  }
  // Nearest rank: the ceil(p n / 100)-th smallest, 0-based here. Each selection
  // leaves the larger values after its rank, where the next one looks.
  std::size_t from = 0;
  for (const auto& [percent, result] : {std::pair{50, &d.p50}, {95, &d.p95}, {99, &d.p99}}) {
    // For n = 20 the ranks are 9, 18 and 19. With n at least 1 the quotient is at least 1, so the
    // subtraction cannot wrap.
    const std::size_t rank = (static_cast<std::size_t>(percent) * n + 99) / 100 - 1;
    // Ranks never fall, so one below `from` is the rank just selected and its value is already in
    // place: for n = 1 all three are 0.
    if (rank >= from) {
      std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(from), values.begin() + static_cast<std::ptrdiff_t>(rank),
                       values.end(), before);
      from = rank + 1;
    }
    *result = values[rank];
  }
  return d;
}

Gap classifyGap(std::int64_t step, std::int64_t frameMs, std::uint64_t concealed) {
  std::uint64_t missing = 0;
  // An unknown frame duration, a step backwards or one of at most a frame leaves nothing missing,
  // so every concealed frame counts as inserted.
  if (frameMs > 0 && step > frameMs) {
    // The frames the step skipped, to the nearest whole frame; no sum can overflow.
    const std::int64_t remainder = step % frameMs;
    // A half rounds up: at 20 ms a step of 30 is two frames, one of them missing, while 29 is one
    // frame and none missing. The quotient is at least 1 here, so taking 1 off below cannot go
    // negative.
    const std::int64_t frames = step / frameMs + (remainder >= frameMs - remainder ? 1 : 0);
    missing = static_cast<std::uint64_t>(frames) - 1;
  }
  if (missing > concealed) return {missing - concealed, 0};
  return {0, concealed - missing};
}

namespace detail {

std::int64_t StepCounter::frameMs() const {
  std::vector<std::uint64_t> perStep(kSteps + 1, 0);
  std::map<std::int64_t, std::uint64_t> longer;
  // The index is step * kConcealed + concealed, so the division merges the counts of a step over
  // its concealed runs: 163 is step 20 with 3 concealed.
  for (std::size_t i = 0; i < table_.size(); ++i) perStep[i / kConcealed] += table_[i];
  for (const auto& [key, count] : others_) {
    if (key.first <= 0) continue;
    // Short steps after a long concealed run are kept in the map as well, and must join their
    // counts from the table.
    if (key.first <= kSteps) {
      perStep[static_cast<std::size_t>(key.first)] += count;
    } else {
      longer[key.first] += count;
    }
  }
  std::int64_t best = 0;
  std::uint64_t bestCount = 0;
  for (std::int64_t step = 1; step <= kSteps; ++step) {
    // Strictly greater, so that the smallest step wins a tie; the map below is walked upwards and
    // holds only longer steps, which keeps that rule.
    if (perStep[static_cast<std::size_t>(step)] > bestCount) {
      best = step;
      bestCount = perStep[static_cast<std::size_t>(step)];
    }
  }
  for (const auto& [step, count] : longer) {
    if (count > bestCount) {
      best = step;
      bestCount = count;
    }
  }
  return best;
}

Gap StepCounter::total(std::int64_t frameMs) const {
  Gap sum;
  const auto addAll = [&](std::int64_t step, std::uint64_t concealed, std::uint64_t count) {
    const Gap gap = classifyGap(step, frameMs, concealed);
    // Equal pairs of step and concealed frames give equal gaps, so one classification serves them
    // all.
    sum.dropped += gap.dropped * count;
    sum.inserted += gap.inserted * count;
  };
  for (std::size_t i = 0; i < table_.size(); ++i) {
    if (table_[i] != 0) addAll(static_cast<std::int64_t>(i / kConcealed), i % kConcealed, table_[i]);
  }
  for (const auto& [key, count] : others_) addAll(key.first, key.second, count);
  return sum;
}

void TimeScaleCounter::settle() {
  std::map<std::int64_t, std::uint64_t> counts;
  for (const Step& s : kept_) {
    if (s.step > 0) ++counts[s.step];
  }
  std::uint64_t best = 0;
  for (const auto& [step, n] : counts) {
    if (n > best) {
      best = n;
      frame_ = step;
    }
  }
  if (frame_ == 0) return;
  frameMs_ = static_cast<double>(frame_);
  for (const Step& s : kept_) count(s.playStep - holds(s.step, s.concealed, frame_), sums_);
  kept_ = {};
}

void TimeScaleCounter::total(std::int64_t frameMs, JitterBufferFigures& figures) const {
  Sums sums = sums_;
  for (const Step& s : kept_) count(s.playStep - holds(s.step, s.concealed, frameMs), sums);
  figures.accelerated = sums.accelerated;
  figures.stretched = sums.stretched;
  figures.removedMs = sums.removedMs;
  figures.addedMs = sums.addedMs;
}

}  // namespace detail

TimelineBins::TimelineBins() {
  const double inf = std::numeric_limits<double>::infinity();
  delayLow = offsetLow = std::vector<double>(kBins, inf);
  delayHigh = offsetHigh = std::vector<double>(kBins, -inf);
  dropRatio = std::vector<double>(kBins, 0.0);
  concealed = std::vector<std::uint8_t>(kBins, 0);
  transitLow = std::vector<double>(kBins, inf);
  transitAt = std::vector<double>(kBins, 0.0);
  jitterHigh = std::vector<double>(kBins, -inf);
}

std::size_t TimelineBins::binOf(double sinceFirstMs) {
  while (!(sinceFirstMs / binMs < static_cast<double>(kBins))) {
    if (!std::isfinite(binMs * 2)) return kBins - 1;
    // Each pair of bins becomes one of twice the width.
    for (std::size_t b = 0; b < kBins; ++b) {
      const std::size_t from = 2 * b, to = 2 * b + 1;
      if (from >= kBins) {
        delayLow[b] = offsetLow[b] = std::numeric_limits<double>::infinity();
        delayHigh[b] = offsetHigh[b] = -std::numeric_limits<double>::infinity();
        dropRatio[b] = 0;
        concealed[b] = 0;
        transitLow[b] = std::numeric_limits<double>::infinity();
        jitterHigh[b] = -std::numeric_limits<double>::infinity();
        continue;
      }
      delayLow[b] = std::min(delayLow[from], delayLow[to]);
      delayHigh[b] = std::max(delayHigh[from], delayHigh[to]);
      offsetLow[b] = std::min(offsetLow[from], offsetLow[to]);
      offsetHigh[b] = std::max(offsetHigh[from], offsetHigh[to]);
      dropRatio[b] = std::max(dropRatio[from], dropRatio[to]);
      concealed[b] = concealed[from] | concealed[to];
      const std::size_t lower = transitLow[to] < transitLow[from] ? to : from;
      transitLow[b] = transitLow[lower];
      transitAt[b] = transitAt[lower];
      jitterHigh[b] = std::max(jitterHigh[from], jitterHigh[to]);
    }
    binMs *= 2;
  }
  const double b = sinceFirstMs / binMs;
  return b > 0 ? static_cast<std::size_t>(b) : 0;
}

void Summarizer::flushBin() {
  bins_.delayLow[bin_] = std::min(bins_.delayLow[bin_], binDelayLow_);
  bins_.delayHigh[bin_] = std::max(bins_.delayHigh[bin_], binDelayHigh_);
  bins_.offsetLow[bin_] = std::min(bins_.offsetLow[bin_], binOffsetLow_);
  bins_.offsetHigh[bin_] = std::max(bins_.offsetHigh[bin_], binOffsetHigh_);
  bins_.dropRatio[bin_] = std::max(bins_.dropRatio[bin_], binDrop_);
  binDelayLow_ = binOffsetLow_ = std::numeric_limits<double>::infinity();
  binDelayHigh_ = binOffsetHigh_ = -std::numeric_limits<double>::infinity();
  binDrop_ = 0;
  if (binTransitLow_ < bins_.transitLow[bin_]) {
    bins_.transitLow[bin_] = binTransitLow_;
    bins_.transitAt[bin_] = binTransitAt_;
  }
  bins_.jitterHigh[bin_] = std::max(bins_.jitterHigh[bin_], binJitterHigh_);
  binTransitLow_ = std::numeric_limits<double>::infinity();
  binJitterHigh_ = -std::numeric_limits<double>::infinity();
}

TraceSummary Summarizer::finish(std::int64_t wraps) {
  flushBin();
  TraceSummary s;
  s.wraps = wraps;
  s.frames = frames_;
  s.timestamped = timestamped_;
  s.concealed = concealed_;
  s.frameMs = steps_.frameMs();
  const Gap gaps = steps_.total(s.frameMs);
  s.dropped = gaps.dropped;
  s.inserted = gaps.inserted;
  if (haveFirst_) {
    s.firstMs = static_cast<double>(firstTs_);
    s.lastMs = static_cast<double>(lastTs_);
    s.sentMs = static_cast<double>(lastTs_ - firstTs_);
    s.playedMs = lastPlay_ - firstPlay_;
  }
  s.stretch = s.sentMs > 0 ? s.playedMs / s.sentMs : std::numeric_limits<double>::quiet_NaN();
  s.delay = describeDelays();
  s.offset = describeValues(offsets_.values(), offsetSum_);
  JitterBufferFigures& jb = s.jitterBuffer;
  scaling_.total(s.frameMs, jb);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto share = [&](double ms) { return s.playedMs > 0 ? 100.0 * ms / s.playedMs : nan; };
  jb.removedPercent = share(jb.removedMs);
  jb.addedPercent = share(jb.addedMs);
  jb.expandMs = static_cast<double>(s.concealed) * static_cast<double>(s.frameMs);
  jb.expandPercent = share(jb.expandMs);
  jb.jitterFrames = transits_;
  jb.jitterMs = transits_ >= 2 ? jitter_ : nan;
  jb.jitterMeanMs = transits_ >= 2 ? jitterSum_ / static_cast<double>(transits_ - 1) : nan;
  jb.jitterMaxMs = transits_ >= 2 ? *std::max_element(bins_.jitterHigh.begin(), bins_.jitterHigh.end()) : nan;
  fitDrift(s);
  return s;
}

void Summarizer::fitDrift(TraceSummary& s) {
  JitterBufferFigures& jb = s.jitterBuffer;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  jb.clockDriftPpm = jb.clockDriftUncertaintyPpm = nan;
  bins_.driftResidual.assign(TimelineBins::kBins, nan);
  // The lower convex hull of each bin's lowest point: the lower envelope of the
  // points, to within the drift over a bin (a 2048th of the trace).
  detail::LowerHull envelope;
  for (std::size_t b = 0; b < TimelineBins::kBins; ++b) {
    if (std::isfinite(bins_.transitLow[b])) envelope.add({bins_.transitAt[b], bins_.transitLow[b]});
  }
  const std::vector<detail::LowerHull::Point>& hull = envelope.points();
  if (hull.size() < 2) return;
  // A line below every point whose sum of vertical distances to them is least is a
  // hull edge, the one over their mean x: that sum is n times the points' mean y less
  // the line's value at the mean x.
  const double meanX = sinceSum_ / static_cast<double>(transits_);
  std::size_t k = 1;
  while (k + 1 < hull.size() && hull[k].x < meanX) ++k;
  const double slope = (hull[k].y - hull[k - 1].y) / (hull[k].x - hull[k - 1].x);
  jb.clockDriftPpm = slope * 1e6;
  // The line at a sent time since the first timestamp, as rcvTime - rtpTs.
  const auto line = [&](double since) { return hull[k].y + slope * (since - hull[k].x); };
  for (std::size_t b = 0; b < TimelineBins::kBins; ++b) {
    if (std::isfinite(bins_.transitLow[b])) {
      bins_.driftResidual[b] = bins_.transitLow[b] - line((static_cast<double>(b) + 0.5) * bins_.binMs);
    }
  }
  // The uncertainty: the standard error of a line through the windows' minima, their
  // scatter taken robustly (the median absolute deviation) and never below that of
  // receive times in whole ms.
  constexpr std::size_t kWindows = 64, kPerWindow = TimelineBins::kBins / kWindows;
  std::vector<double> xs, residuals;
  for (std::size_t w = 0; w < kWindows; ++w) {
    double low = std::numeric_limits<double>::infinity(), at = 0;
    for (std::size_t b = w * kPerWindow; b < (w + 1) * kPerWindow; ++b) {
      if (bins_.driftResidual[b] < low) {
        low = bins_.driftResidual[b];
        at = (static_cast<double>(b) + 0.5) * bins_.binMs;
      }
    }
    if (std::isfinite(low)) {
      xs.push_back(at);
      residuals.push_back(low);
    }
  }
  if (xs.size() < 3) return;
  const auto median = [](std::vector<double> v) {
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    const double high = v[mid];
    if (v.size() % 2 == 1) return high;
    return (*std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid)) + high) / 2;
  };
  const double centre = median(residuals);
  std::vector<double> deviations;
  for (const double r : residuals) deviations.push_back(std::abs(r - centre));
  const double scatter = std::max(1.4826 * median(deviations), 1.0 / std::sqrt(12.0));
  double meanXs = 0;
  for (const double x : xs) meanXs += x / static_cast<double>(xs.size());
  double sxx = 0;
  for (const double x : xs) sxx += (x - meanXs) * (x - meanXs);
  // A delay that wanders slowly moves neighbouring windows together, which a trend
  // may not be told from: the windows count as fewer by their lag-1 correlation.
  double mean = 0;
  for (const double r : residuals) mean += r / static_cast<double>(residuals.size());
  double lagged = 0, square = 0;
  for (std::size_t w = 0; w < residuals.size(); ++w) {
    square += (residuals[w] - mean) * (residuals[w] - mean);
    if (w > 0) lagged += (residuals[w] - mean) * (residuals[w - 1] - mean);
  }
  const double rho = square > 0 ? std::clamp(lagged / square, 0.0, 0.95) : 0.0;
  const double fewer = std::sqrt((1 + rho) / (1 - rho));
  // And a floor that wanders by W over the trace may tilt the edge through it by W
  // over a quarter of its length (an edge is shorter than the trace), W the spread of
  // the windows' minima between their 10th and 90th percentiles: on the project's
  // healthy simulated conditions, whose delay wanders over the whole jitter range, the
  // drift read back stays within this.
  std::vector<double> sorted = residuals;
  std::sort(sorted.begin(), sorted.end());
  // (Receive times in whole ms move each minimum by up to 1 ms: that is no wander.)
  const double wander = std::max(0.0, sorted[sorted.size() * 9 / 10] - sorted[sorted.size() / 10] - 1.0);
  const double span = xs.back() - xs.front();
  if (sxx > 0 && span > 0) {
    jb.clockDriftUncertaintyPpm = std::max(3.0 * scatter / std::sqrt(sxx) * fewer, wander / (span / 4)) * 1e6;
  }
}

Distribution Summarizer::describeDelays() {
  delayColumns_.assign(kCdfColumns, 0);
  const double low = delayMin_;
  const double width = delayMax_ - low;
  for (const double delay : delays_.values()) {
    // Equal delays have no width and all go to column 0. With delays from 30 to 55, a delay of 35
    // gives 5 / 25 * 1000 = 200.
    const double c = width > 0 ? (delay - low) / width * static_cast<double>(kCdfColumns) : 0.0;
    // The largest delay gives 1000, one past the end, and is held to the last column. A NaN fails
    // the first test and lands in column 0, so it is never cast to an index.
    ++delayColumns_[c > 0 ? (c < static_cast<double>(kCdfColumns - 1) ? static_cast<std::size_t>(c) : kCdfColumns - 1) : 0];
  }
  return describeValues(delays_.values(), delaySum_);
}

TraceSummary summarizeTrace(const Trace& trace) {
  Summarizer summarizer;
  for (const TraceEntry& entry : trace.entries) summarizer.step(entry);
  // The entries are already unwrapped and no longer show the wraps, so the count comes from the
  // trace.
  return summarizer.finish(trace.wraps);
}

}  // namespace velmark::summary
