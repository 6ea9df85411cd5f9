/*
 * Condenses a trace into a summary, a timeline of fixed size and a delay histogram, one entry at a
 * time. Summarizer::step counts frames, passes each timestamp step with its run of concealed
 * frames to StepCounter, and updates the TimelineBins. The frame length is not known until the
 * end, so StepCounter keeps counts of (step, concealed) pairs, and finish classifies them once
 * frameMs has found the commonest step. finish therefore has to follow the last step.
 */
#include "summary.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace velmark::report {

// Weighs the frames missing between two timestamps against those concealed there. With 20 ms
// frames, a step of 60 ms misses two: with none concealed, two were dropped; with one, one was
// dropped; with three, one was inserted. If frameMs is 0 or the step is no longer than a frame,
// nothing is missing and all concealed frames count as inserted.
Gap classifyGap(std::int64_t step, std::int64_t frameMs, std::uint64_t concealed) {
  std::uint64_t missing = 0;
  if (frameMs > 0 && step > frameMs) {
    // The frames the step skipped, to the nearest whole frame; no sum can overflow.
    const std::int64_t remainder = step % frameMs;
    // Compares the remainder with what is left of the frame instead of doubling it. For 20 ms
    // frames, a step of 50 ms has remainder 10 and rounds up to 3 frames.
    const std::int64_t frames = step / frameMs + (remainder >= frameMs - remainder ? 1 : 0);
    missing = static_cast<std::uint64_t>(frames) - 1;
  }
  if (missing > concealed) return {missing - concealed, 0};
  return {0, concealed - missing};
}

namespace detail {

// Common pairs go to a flat table, indexed by step and then by concealed count; the rest,
// including steps of 0 or less, go to a map. Both together hold every pair exactly once.
void StepCounter::add(std::int64_t step, std::uint64_t concealed) {
  if (step > 0 && step <= kSteps && concealed < kConcealed) {
    ++table_[static_cast<std::size_t>(step) * kConcealed + concealed];
  } else {
    ++others_[{step, concealed}];
  }
}

// The commonest positive step, whatever was concealed within it, or 0 when there is none. Steps of
// 20, 20 and 40 ms give 20.
std::int64_t StepCounter::frameMs() const {
  std::vector<std::uint64_t> perStep(kSteps + 1, 0);
  std::map<std::int64_t, std::uint64_t> longer;
  for (std::size_t i = 0; i < table_.size(); ++i) perStep[i / kConcealed] += table_[i];
  for (const auto& [key, count] : others_) {
    if (key.first <= 0) continue;
    // A short step lands in the map when its concealed run is too long for the table, so it has to
    // be added to its table count.
    if (key.first <= kSteps) {
      perStep[static_cast<std::size_t>(key.first)] += count;
    } else {
      longer[key.first] += count;
    }
  }
  std::int64_t best = 0;
  std::uint64_t bestCount = 0;
  for (std::int64_t step = 1; step <= kSteps; ++step) {
    // Steps are tried in ascending order and only a higher count wins, so a tie goes to the
    // shorter step.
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

// Classifies each distinct pair once and multiplies by its count, which gives the same sum as
// classifying every gap in turn.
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
  // An empty bin has its low at infinity and its high at minus infinity, so the first value
  // replaces both and merging with an empty bin changes nothing.
  delayLow = offsetLow = std::vector<double>(kBins, inf);
  delayHigh = offsetHigh = std::vector<double>(kBins, -inf);
  dropRatio = std::vector<double>(kBins, 0.0);
  concealed = std::vector<std::uint8_t>(kBins, 0);
}

// Returns the bin for a time since the first timestamp, halving the resolution as often as needed
// to fit it. Widening moves the older bins, so an index from an earlier call may no longer be
// right.
std::size_t TimelineBins::binOf(double sinceFirstMs) {
  while (!(sinceFirstMs / binMs < static_cast<double>(kBins))) {
    if (!std::isfinite(binMs * 2)) return kBins - 1;
    // Each pair of bins becomes one of twice the width.
    for (std::size_t b = 0; b < kBins; ++b) {
      // Folding in place works because b ascends and reads only bins 2b and 2b + 1, which have not
      // been overwritten yet: bins 6 and 7 become bin 3.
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
  // A timestamp before the first one gives a negative time and goes to bin 0.
  return b > 0 ? static_cast<std::size_t>(b) : 0;
}

// Takes the entries in play order. A concealed frame has no timestamp of its own, so it is booked
// in the bin of the last timestamped frame.
void Summarizer::step(const TraceEntry& entry) {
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
      // Offsets are measured from the first timestamped frame, whose own offset is thus 0.
      base_ = entry.playTime - static_cast<double>(entry.rtpTs);
      offsetMin_ = std::numeric_limits<double>::infinity();
      offsetMax_ = -offsetMin_;
    }
    bin_ = bins_.binOf(static_cast<double>(entry.rtpTs - firstTs_));
    // Concealed frames before the first timestamp belong to no step: run_ is reset below without
    // being counted as inserted.
    if (lastTs_ != -1) {
      const std::int64_t step = entry.rtpTs - lastTs_;
      steps_.add(step, run_);
      // This ratio reaches the frame length just when classifyGap finds a drop, so it can be kept
      // before that length is known. With 20 ms frames, a step of 60 ms gives 24 with one frame
      // concealed, a drop, and about 17.1 with two, none.
      const double ratio = 2.0 * static_cast<double>(step) / (2.0 * static_cast<double>(run_) + 3.0);
      bins_.dropRatio[bin_] = std::max(bins_.dropRatio[bin_], ratio);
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
      bins_.offsetLow[bin_] = std::min(bins_.offsetLow[bin_], offset);
      bins_.offsetHigh[bin_] = std::max(bins_.offsetHigh[bin_], offset);
    }
  }
  // A negative receive time gives no delay. A NaN delay is still stored but stays out of the bins,
  // where it would spoil the extremes.
  if (entry.rcvTime >= 0) {
    const double delay = entry.playTime - entry.rcvTime;
    delays_.push_back(delay);
    if (!std::isnan(delay)) {
      bins_.delayLow[bin_] = std::min(bins_.delayLow[bin_], delay);
      bins_.delayHigh[bin_] = std::max(bins_.delayHigh[bin_], delay);
    }
  }
}

TraceSummary Summarizer::finish(std::int64_t wraps) {
  TraceSummary s;
  s.wraps = wraps;
  s.frames = frames_;
  s.timestamped = timestamped_;
  s.concealed = concealed_;
  // Must be found before total() is called, which measures every gap by it.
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
  // A trace with a single timestamp, or one that does not advance, has no stretch: NaN stands for
  // undefined.
  s.stretch = s.sentMs > 0 ? s.playedMs / s.sentMs : std::numeric_limits<double>::quiet_NaN();
  s.delay = describe([this](auto&& take) {
    for (const double delay : delays_) take(delay);
  });
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (offsetCount_ == 0) {
    s.offset = {0, nan, nan, nan, nan, nan, nan};
  } else {
    s.offset.count = offsetCount_;
    s.offset.min = offsetMin_;
    s.offset.max = offsetMax_;
    s.offset.mean = offsetSum_ / static_cast<double>(offsetCount_);
    s.offset.p50 = s.offset.p95 = s.offset.p99 = nan;
    // The percentiles stay NaN when the keys overflowed, while count, extremes and mean remain
    // exact over the same offsets.
    if (!offsetKeys_.overflowed()) {
      // Nearest rank: the ceil(p n / 100)-th smallest, 0-based here.
      const std::uint64_t n = offsetCount_;
      // For n = 5, p50 gives (250 + 99) / 100 - 1 = 2, the third smallest, and p99 gives 4, the
      // largest.
      const auto keys = offsetKeys_.atRanks({(50 * n + 99) / 100 - 1, (95 * n + 99) / 100 - 1, (99 * n + 99) / 100 - 1});
      s.offset.p50 = detail::fromOrderKey(keys[0]);
      s.offset.p95 = detail::fromOrderKey(keys[1]);
      s.offset.p99 = detail::fromOrderKey(keys[2]);
    }
  }
  return s;
}

// Needs the summary made from these same delays, as its extremes set the range, and at least one
// column.
std::vector<std::uint64_t> Summarizer::delayHistogram(const TraceSummary& summary, std::size_t columns) const {
  std::vector<std::uint64_t> counts(columns, 0);
  const double low = summary.delay.min;
  const double width = summary.delay.max - low;
  for (const double delay : delays_) {
    if (std::isnan(delay)) continue;
    const double c = width > 0 ? (delay - low) / width * static_cast<double>(columns) : 0.0;
    // With delays from 10 to 30 ms in 10 columns, 20 ms goes to column 5. The largest delay would
    // give 10, one past the end, and is put in column 9; when all delays are equal they go to
    // column 0.
    ++counts[c > 0 ? (c < static_cast<double>(columns - 1) ? static_cast<std::size_t>(c) : columns - 1) : 0];
  }
  return counts;
}

TraceSummary summarizeTrace(const Trace& trace) {
  Summarizer summarizer;
  for (const TraceEntry& entry : trace.entries) summarizer.step(entry);
  return summarizer.finish(trace.wraps);
}

}  // namespace velmark::report
