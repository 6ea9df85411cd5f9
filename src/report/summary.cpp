#include "summary.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace velmark::report {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A key whose unsigned order is the order of the doubles.
std::uint64_t orderKey(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  return (bits & sign) != 0 ? ~bits : bits | sign;
}

double fromOrderKey(std::uint64_t key) {
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  return std::bit_cast<double>((key & sign) != 0 ? key & ~sign : ~key);
}

// The values at the given 0-based ranks, found 16 bits of their keys at a time: four
// passes, one histogram per rank.
template <std::size_t N>
std::array<double, N> valuesAtRanks(const ValueSource& source, std::array<std::uint64_t, N> ranks) {
  std::array<std::uint64_t, N> prefix{};
  std::vector<std::uint64_t> counts(N << 16);
  for (int shift = 48; shift >= 0; shift -= 16) {
    std::fill(counts.begin(), counts.end(), 0);
    source([&](double value) {
      const std::uint64_t key = orderKey(value);
      for (std::size_t r = 0; r < N; ++r) {
        if (shift == 48 || key >> (shift + 16) == prefix[r]) ++counts[(r << 16) | ((key >> shift) & 0xFFFF)];
      }
    });
    for (std::size_t r = 0; r < N; ++r) {
      std::size_t bin = 0;
      while (ranks[r] >= counts[(r << 16) | bin]) ranks[r] -= counts[(r << 16) | bin++];
      prefix[r] = (prefix[r] << 16) | bin;
    }
  }
  std::array<double, N> values{};
  for (std::size_t r = 0; r < N; ++r) values[r] = fromOrderKey(prefix[r]);
  return values;
}

}  // namespace

Distribution describe(const ValueSource& source) {
  Distribution d;
  double sum = 0.0;
  d.min = std::numeric_limits<double>::infinity();
  d.max = -d.min;
  const ValueSource numbers = [&source](const std::function<void(double)>& take) {
    source([&take](double value) {
      if (!std::isnan(value)) take(value);
    });
  };
  numbers([&](double value) {
    ++d.count;
    sum += value;
    d.min = std::min(d.min, value);
    d.max = std::max(d.max, value);
  });
  if (d.count == 0) return {0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  d.mean = sum / static_cast<double>(d.count);
  // Nearest rank: the ceil(p n / 100)-th smallest. n p stays far below 2^64.
  const auto rank = [n = d.count](std::uint64_t p) { return (p * n + 99) / 100 - 1; };
  const auto at = valuesAtRanks<3>(numbers, {rank(50), rank(95), rank(99)});
  d.p50 = at[0];
  d.p95 = at[1];
  d.p99 = at[2];
  return d;
}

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

std::int64_t commonFrameStep(const Trace& trace) {
  std::map<std::int64_t, std::uint64_t> steps;
  std::int64_t last = -1;
  for (const TraceEntry& entry : trace.entries) {
    if (entry.rtpTs == -1) continue;
    if (last != -1 && entry.rtpTs > last) ++steps[entry.rtpTs - last];
    last = entry.rtpTs;
  }
  std::int64_t best = 0;
  std::uint64_t bestCount = 0;
  for (const auto& [step, count] : steps) {
    if (count > bestCount) {
      best = step;
      bestCount = count;
    }
  }
  return best;
}

TraceSummary summarizeTrace(const Trace& trace) {
  TraceSummary s;
  s.wraps = trace.wraps;
  s.frameMs = commonFrameStep(trace);
  const TraceEntry* first = nullptr;
  const TraceEntry* last = nullptr;
  std::uint64_t concealedRun = 0;
  for (const TraceEntry& entry : trace.entries) {
    ++s.frames;
    if (entry.rtpTs == -1) {
      ++s.concealed;
      ++concealedRun;
      continue;
    }
    ++s.timestamped;
    if (last != nullptr) {
      const Gap gap = classifyGap(entry.rtpTs - last->rtpTs, s.frameMs, concealedRun);
      s.dropped += gap.dropped;
      s.inserted += gap.inserted;
    }
    concealedRun = 0;
    if (first == nullptr) first = &entry;
    last = &entry;
  }
  if (first != nullptr) {
    s.sentMs = static_cast<double>(last->rtpTs - first->rtpTs);
    s.playedMs = last->playTime - first->playTime;
  }
  s.stretch = s.sentMs > 0 ? s.playedMs / s.sentMs : kNaN;
  s.delay = describe([&trace](const std::function<void(double)>& take) {
    for (const TraceEntry& entry : trace.entries) {
      if (entry.rcvTime >= 0) take(entry.playTime - entry.rcvTime);
    }
  });
  if (first != nullptr) {
    const double base = first->playTime - static_cast<double>(first->rtpTs);
    s.offset = describe([&trace, base](const std::function<void(double)>& take) {
      for (const TraceEntry& entry : trace.entries) {
        if (entry.rtpTs != -1) take(entry.playTime - static_cast<double>(entry.rtpTs) - base);
      }
    });
  } else {
    s.offset = describe([](const std::function<void(double)>&) {});
  }
  return s;
}

}  // namespace velmark::report
