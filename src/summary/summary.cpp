#include "summary.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace velmark::summary {

Gap classifyGap(std::int64_t step, std::int64_t frameMs, std::uint64_t concealed) {
  std::uint64_t missing = 0;
  if (frameMs > 0 && step > frameMs) {
    // The frames the step skipped, to the nearest whole frame; no sum can overflow.
    const std::int64_t remainder = step % frameMs;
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
  for (std::size_t i = 0; i < table_.size(); ++i) perStep[i / kConcealed] += table_[i];
  for (const auto& [key, count] : others_) {
    if (key.first <= 0) continue;
    if (key.first <= kSteps) {
      perStep[static_cast<std::size_t>(key.first)] += count;
    } else {
      longer[key.first] += count;
    }
  }
  std::int64_t best = 0;
  std::uint64_t bestCount = 0;
  for (std::int64_t step = 1; step <= kSteps; ++step) {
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
    sum.dropped += gap.dropped * count;
    sum.inserted += gap.inserted * count;
  };
  for (std::size_t i = 0; i < table_.size(); ++i) {
    if (table_[i] != 0) addAll(static_cast<std::int64_t>(i / kConcealed), i % kConcealed, table_[i]);
  }
  for (const auto& [key, count] : others_) addAll(key.first, key.second, count);
  return sum;
}

}  // namespace detail

TimelineBins::TimelineBins() {
  const double inf = std::numeric_limits<double>::infinity();
  delayLow = offsetLow = std::vector<double>(kBins, inf);
  delayHigh = offsetHigh = std::vector<double>(kBins, -inf);
  dropRatio = std::vector<double>(kBins, 0.0);
  concealed = std::vector<std::uint8_t>(kBins, 0);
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
        continue;
      }
      delayLow[b] = std::min(delayLow[from], delayLow[to]);
      delayHigh[b] = std::max(delayHigh[from], delayHigh[to]);
      offsetLow[b] = std::min(offsetLow[from], offsetLow[to]);
      offsetHigh[b] = std::max(offsetHigh[from], offsetHigh[to]);
      dropRatio[b] = std::max(dropRatio[from], dropRatio[to]);
      concealed[b] = concealed[from] | concealed[to];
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
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (offsetCount_ == 0) {
    s.offset = {0, nan, nan, nan, nan, nan, nan};
  } else {
    s.offset.count = offsetCount_;
    s.offset.min = offsetMin_;
    s.offset.max = offsetMax_;
    s.offset.mean = offsetSum_ / static_cast<double>(offsetCount_);
    s.offset.p50 = s.offset.p95 = s.offset.p99 = nan;
    if (!offsetKeys_.overflowed()) {
      // Nearest rank: the ceil(p n / 100)-th smallest, 0-based here.
      const std::uint64_t n = offsetCount_;
      const auto keys = offsetKeys_.atRanks({(50 * n + 99) / 100 - 1, (95 * n + 99) / 100 - 1, (99 * n + 99) / 100 - 1});
      s.offset.p50 = detail::fromOrderKey(keys[0]);
      s.offset.p95 = detail::fromOrderKey(keys[1]);
      s.offset.p99 = detail::fromOrderKey(keys[2]);
    }
  }
  return s;
}

Distribution Summarizer::describeDelays() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  delayColumns_.assign(kCdfColumns, 0);
  if (delayCount_ == 0) return {0, nan, nan, nan, nan, nan, nan};
  const double low = delayMin_;
  const double width = delayMax_ - low;
  const auto columnOf = [&](double delay) {
    const double c = width > 0 ? (delay - low) / width * static_cast<double>(kCdfColumns) : 0.0;
    return c > 0 ? (c < static_cast<double>(kCdfColumns - 1) ? static_cast<std::size_t>(c) : kCdfColumns - 1) : 0;
  };
  // Nearest rank: the ceil(p n / 100)-th smallest, 0-based; each in its bucket.
  const std::uint64_t n = delayCount_;
  const std::uint64_t percents[3] = {50, 95, 99};
  std::uint64_t within[3];
  std::uint64_t bucket[3];
  for (int k = 0; k < 3; ++k) {
    within[k] = (percents[k] * n + 99) / 100 - 1;
    bucket[k] = 0;
    while (within[k] >= delayBuckets_[bucket[k]]) within[k] -= delayBuckets_[bucket[k]++];
  }
  // Buckets too full to collect (a delay that barely varies) go the general way.
  constexpr std::uint64_t kCollect = std::uint64_t{1} << 20;
  Distribution d{n, delayMin_, delaySum_ / static_cast<double>(n), 0, 0, 0, delayMax_};
  if (delayBuckets_[bucket[0]] > kCollect || delayBuckets_[bucket[1]] > kCollect ||
      delayBuckets_[bucket[2]] > kCollect) {
    const Distribution general = describe([this](auto&& take) { forEachDelay(take); });
    forEachDelay([&](double delay) { ++delayColumns_[columnOf(delay)]; });
    d.p50 = general.p50;
    d.p95 = general.p95;
    d.p99 = general.p99;
    return d;
  }
  // One pass: the CDF's columns, and the delays of the three buckets (a bucket that
  // holds two percentiles collected once, for the first of them).
  int owner[3] = {0, 1, 2};
  for (int k = 1; k < 3; ++k) {
    if (bucket[k] == bucket[k - 1]) owner[k] = owner[k - 1];
  }
  std::vector<double> picked[3];
  forEachDelay([&](double delay) {
    ++delayColumns_[columnOf(delay)];
    const std::uint64_t b = detail::orderKey(delay) >> kBucketShift;
    for (int k = 0; k < 3; ++k) {
      if (b == bucket[k] && owner[k] == k) picked[k].push_back(delay);
    }
  });
  double* results[3] = {&d.p50, &d.p95, &d.p99};
  for (int k = 0; k < 3; ++k) {
    std::vector<double>& values = picked[owner[k]];
    const auto nth = values.begin() + static_cast<std::ptrdiff_t>(within[k]);
    std::nth_element(values.begin(), nth, values.end(),
                     [](double a, double b) { return detail::orderKey(a) < detail::orderKey(b); });
    *results[k] = *nth;
  }
  return d;
}

TraceSummary summarizeTrace(const Trace& trace) {
  Summarizer summarizer;
  for (const TraceEntry& entry : trace.entries) summarizer.step(entry);
  return summarizer.finish(trace.wraps);
}

}  // namespace velmark::summary
