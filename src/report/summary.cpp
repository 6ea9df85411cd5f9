#include "summary.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace velmark::report {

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

namespace {

// The steps between consecutive timestamps, with the concealed frames played in
// between, counted so that the frame duration and the time-scale changes come out
// of one pass: short steps with few concealed frames, nearly all of them, in a table,
// the rest in a map.
class StepCounter {
 public:
  void add(std::int64_t step, std::uint64_t concealed) {
    if (step > 0 && step <= kSteps && concealed < kConcealed) {
      ++table_[static_cast<std::size_t>(step) * kConcealed + concealed];
    } else {
      ++others_[{step, concealed}];
    }
  }

  // The most common positive step; the smallest on a tie, 0 without one.
  std::int64_t frameMs() const {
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

  // The frames dropped and inserted over all steps, at the given frame duration.
  Gap total(std::int64_t frameMs) const {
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

 private:
  static constexpr std::int64_t kSteps = 1024;
  static constexpr std::uint64_t kConcealed = 8;
  std::vector<std::uint64_t> table_ = std::vector<std::uint64_t>((kSteps + 1) * kConcealed, 0);
  std::map<std::pair<std::int64_t, std::uint64_t>, std::uint64_t> others_;
};

}  // namespace

TraceSummary summarizeTrace(const Trace& trace) {
  TraceSummary s;
  s.wraps = trace.wraps;
  const TraceEntry* first = nullptr;
  for (const TraceEntry& entry : trace.entries) {
    if (entry.rtpTs != -1) {
      first = &entry;
      break;
    }
  }
  // Delay (set 0) over frames of known receive time, offset (set 1) over timestamped
  // frames, relative to the first; both in the same passes. The first pass also
  // counts the frames and the steps.
  const double base = first != nullptr ? first->playTime - static_cast<double>(first->rtpTs) : 0.0;
  StepCounter steps;
  const TraceEntry* last = nullptr;
  bool firstPass = true;
  const auto spreads = describeSets<2>([&](auto&& take) {
    const bool counting = firstPass;
    firstPass = false;
    std::uint64_t concealedRun = 0;
    for (const TraceEntry& entry : trace.entries) {
      if (counting) {
        ++s.frames;
        if (entry.rtpTs == -1) {
          ++s.concealed;
          ++concealedRun;
        } else {
          ++s.timestamped;
          if (last != nullptr) steps.add(entry.rtpTs - last->rtpTs, concealedRun);
          concealedRun = 0;
          last = &entry;
        }
      }
      if (entry.rcvTime >= 0) take(0, entry.playTime - entry.rcvTime);
      if (entry.rtpTs != -1) take(1, entry.playTime - static_cast<double>(entry.rtpTs) - base);
    }
  });
  s.delay = spreads[0];
  s.offset = spreads[1];
  s.frameMs = steps.frameMs();
  const Gap gaps = steps.total(s.frameMs);
  s.dropped = gaps.dropped;
  s.inserted = gaps.inserted;
  if (first != nullptr) {
    s.sentMs = static_cast<double>(last->rtpTs - first->rtpTs);
    s.playedMs = last->playTime - first->playTime;
  }
  s.stretch = s.sentMs > 0 ? s.playedMs / s.sentMs : std::numeric_limits<double>::quiet_NaN();
  return s;
}

}  // namespace velmark::report
