#include "mapping.hpp"
#include "samples.hpp"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

#include "steps.hpp"
#include "test_support.hpp"

namespace velmark {
namespace {

using testing::captureStderr;
using testing::makeTrace;
using testing::steadyTrace;

struct Mapped {
  bool ok;
  double start;
  double length;
  std::string err;
};

Mapped map(const Trace& trace, double itemStart, double itemLength) {
  Mapped r{false, -99.0, -99.0, {}};
  r.err = captureStderr([&] { r.ok = mapItemPosition(trace, r.start, r.length, itemStart, itemLength); });
  return r;
}

TEST(MapItemPosition, WorkedExamples) {
  const Trace steady = steadyTrace(401, 0, 100);
  const Trace shortTrace = steadyTrace(251, 0, 100);
  const Trace late = steadyTrace(200, 1000, 1200);
  Trace gap = makeTrace({{0, 100}, {20, 120}, {-1, 130}, {40, 140}, {60, 160}});
  Trace stretch = makeTrace({{0, 100}, {20, 120}, {40, 150}, {60, 170}});
  ASSERT_TRUE(validateTrace(gap) && validateTrace(stretch));

  const struct {
    const char* name;
    const Trace& trace;
    double itemStart, itemLength, start, length;
  } cases[] = {
      {"steady at an entry", steady, 3.0, 4.0, 3.1, 3.9999999999999996},
      {"steady between entries", steady, 3.01, 4.0, 3.11, 4.0},
      {"steady from zero", steady, 0.0, 1.0, 0.1, 1.0},
      {"steady, length 0", steady, 3.0, 0.0, 3.1, 0.0},
      {"past the end", shortTrace, 3.0, 4.0, 3.1, 1.9999999999999996},
      {"start at the last entry", shortTrace, 5.0, 1.0, 5.1, 0.0},
      {"before the first entry", late, 0.5, 1.0, 0.6000999000998999, 1.0999000999001},
      {"over a gap", gap, 0.03, 0.03, 0.13, 0.03},
      {"end extended backwards", stretch, 0.025, 0.0, 0.1275, 0.135 - 0.1275},
  };
  for (const auto& c : cases) {
    const Mapped r = map(c.trace, c.itemStart, c.itemLength);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.err;
    EXPECT_EQ(r.start, c.start) << c.name;
    EXPECT_EQ(r.length, c.length) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST(MapItemPosition, FailuresLeaveTheOutputsAlone) {
  const Trace shortTrace = steadyTrace(251, 0, 100);
  const Trace allGaps = [] {
    Trace t = makeTrace({{-1, 10}, {-1, 20}, {-1, 30}});
    validateTrace(t);
    return t;
  }();
  const Trace none;
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    const Trace& trace;
    double itemStart;
    std::string err;
  } cases[] = {
      {"just past the last entry", shortTrace, 5.01, "Invalid item start position specified: 5.01\n"},
      {"far past the end", shortTrace, 6.0, "Invalid item start position specified: 6\n"},
      {"general notation", shortTrace, 2083333.3, "Invalid item start position specified: 2.08333e+06\n"},
      {"no usable entry", allGaps, 0.0, "Invalid item start position specified: 0\n"},
      {"no entries", none, 1.0, "Invalid item start position specified: 1\n"},
      {"infinite start", shortTrace, inf, "Invalid item start position specified: inf\n"},
      {"not a number", shortTrace, std::nan(""), "Invalid item start position specified: nan\n"},
      // The line through (-1, -1.0) and the first entry passes below zero here.
      {"negative start", shortTrace, -3.0, "Invalid item start position specified: -3\n"},
      {"minus infinity", shortTrace, -inf, "Invalid item start position specified: -inf\n"},
  };
  for (const auto& c : cases) {
    const Mapped r = map(c.trace, c.itemStart, 1.0);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.start, -99.0) << c.name;
    EXPECT_EQ(r.length, -99.0) << c.name;
  }
  // Just below zero the line still passes above it.
  EXPECT_TRUE(map(shortTrace, -0.0005, 1.0).ok);
}

// A random trace as validateTrace leaves it: gaps with rtpTs -1, jumps (as after a
// wrap), stretches and shrinks, sometimes a single usable entry.
Trace randomTrace(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> count(1, 40);
  std::uniform_int_distribution<int> kind(0, 9);
  std::int64_t rtp = std::uniform_int_distribution<std::int64_t>(0, 3)(rng) * 20;
  double play = std::uniform_real_distribution<double>(0.0, 300.0)(rng);
  std::vector<std::pair<std::int64_t, double>> points;
  const int n = count(rng);
  for (int i = 0; i < n; ++i) {
    const int k = kind(rng);
    points.emplace_back(k == 0 ? -1 : rtp, play);
    rtp += k == 1 ? 4294967296 / 1000 : k == 2 ? 7 : 20;
    play += k == 3 ? 45.5 : k == 4 ? 0.25 : 20.0;
  }
  Trace trace = makeTrace(points);
  EXPECT_TRUE(validateTrace(trace));
  indexTrace(trace);
  return trace;
}

TEST(MapItemPosition, TimestampsThatStepBackAreWalked) {
  // Found by fuzzing: raw timestamps above 32 bits pass as a wrap and step back.
  Trace trace = makeTrace({{1000, 10}, {4299934400, 30}, {5360, 50}, {5380, 70}});
  ASSERT_TRUE(validateTrace(trace));
  EXPECT_EQ(trace.entries[2].rtpTs, 4294972656);
  indexTrace(trace);
  EXPECT_FALSE(trace.indexed);
  double fastStart = 0, fastLength = 0, walkStart = 0, walkLength = 0;
  ASSERT_TRUE(mapItemPosition(trace, fastStart, fastLength, 4294972.0, 0.01));
  ASSERT_TRUE(mapItemPositionByWalk(trace, walkStart, walkLength, 4294972.0, 0.01));
  EXPECT_EQ(fastStart, walkStart);
  EXPECT_EQ(fastLength, walkLength);
}

// A mapping's outcome, compared bit for bit, so that a NaN result only matches the
// same NaN.
struct Result {
  bool ok = false;
  double start = -99.0;
  double length = -99.0;
  bool operator==(const Result& other) const {
    return ok == other.ok && std::memcmp(&start, &other.start, sizeof(double)) == 0 &&
           std::memcmp(&length, &other.length, sizeof(double)) == 0;
  }
};

TEST(MapItemPosition, SearchGivesWhatTheWalkGives) {
  std::mt19937_64 rng(20261222);
  const double inf = std::numeric_limits<double>::infinity();
  // Both paths write the same failure message through one function; only results are compared.
  captureStderr([&] {
    for (int t = 0; t < 1000; ++t) {
      const Trace trace = randomTrace(rng);
      std::vector<double> starts = {-inf, -1.0, -0.0005, 0.0, inf, std::nan("")};
      const std::vector<double> lengths = {0.0, 0.001, 0.019, 0.02, 1.0, 1e9, -0.01, inf, std::nan("")};
      for (const TraceEntry& e : trace.entries) {
        const double position = static_cast<double>(e.rtpTs) / 1000.0;
        for (const double delta : {-0.011, -1e-9, 0.0, 1e-9, 0.011}) starts.push_back(position + delta);
      }
      for (const double itemStart : starts) {
        for (const double itemLength : lengths) {
          Result fast, walk;
          fast.ok = mapItemPosition(trace, fast.start, fast.length, itemStart, itemLength);
          walk.ok = mapItemPositionByWalk(trace, walk.start, walk.length, itemStart, itemLength);
          ASSERT_TRUE(fast == walk) << itemStart << ' ' << itemLength;
        }
      }
    }
  });
}

// Items in samples at Fs map as their seconds do, and every item whose mapping fails
// or whose result does not fit in samples hands back its values exactly as given
// (the batch's messages show them), whether it failed at its start, at its end, or
// ran past the trace.
TEST(MappingWalks, InSamplesKeepEveryRefusedItemAsGiven) {
  std::mt19937_64 rng(20261225);
  const double inf = std::numeric_limits<double>::infinity();
  captureStderr([&] {
    for (int t = 0; t < 200; ++t) {
      const Trace trace = randomTrace(rng);
      for (const std::uint32_t Fs : {16000u, 48000u, 1u, 0u}) {
        std::vector<std::pair<double, double>> items = {{-1.0, 5.0}, {inf, 1.0}, {std::nan(""), 1.0}, {0.0, -inf}};
        for (const TraceEntry& e : trace.entries) {
          const double position = static_cast<double>(e.rtpTs) / 1000.0 * Fs;
          const double lengths[] = {0.0, 0.02 * Fs, -0.5 * Fs, 1e300, std::nan(""), 1e9 * Fs};
          items.push_back({position + 0.3, lengths[rng() % 6]});
        }
        std::shuffle(items.begin(), items.end(), rng);
        MappingWalks inSamples(Fs);
        MappingWalks inSeconds;
        for (const auto& [start, length] : items) {
          inSamples.add(start, length);
          inSeconds.add(samplesToSeconds(start, Fs), samplesToSeconds(length, Fs));
        }
        walkTrace(trace, inSamples);
        walkTrace(trace, inSeconds);
        for (std::size_t k = 0; k < items.size(); ++k) {
          Result a, b;
          a.ok = inSamples.finish(k, a.start, a.length);
          b.ok = inSeconds.finish(k, b.start, b.length);
          ASSERT_TRUE(a == b) << items[k].first << ' ' << items[k].second << " at " << Fs;
          if (a.ok && fitsInSamples(Fs, a.start, a.length)) continue;
          double start = 0.0;
          double length = 0.0;
          inSamples.given(k, start, length);
          const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
          EXPECT_TRUE(same(start, items[k].first) && same(length, items[k].second))
              << items[k].first << ' ' << items[k].second << " gave " << start << ' ' << length << " at " << Fs;
        }
      }
    }
  });
  // Play-out times too far out for samples: refused at the end crossing and past the
  // trace's end alike, and the earlier item kept apart from the later one.
  Trace far = makeTrace({{0, 10.0}, {20, 30.0}, {40, 1e300}, {60, 2e300}});
  ASSERT_TRUE(validateTrace(far));
  MappingWalks walks(1000);
  walks.add(30.0, 5.0);    // start and end between 20 and 40 ms: past 2^63 samples
  walks.add(45.0, 1e6);    // runs past the trace
  walks.add(5.0, 1.0);     // plain: 15 and 1 ms
  walkTrace(far, walks);
  const std::pair<double, double> refused[] = {{30.0, 5.0}, {45.0, 1e6}};
  for (std::size_t k = 0; k < 2; ++k) {
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
    ASSERT_TRUE(walks.finish(k, startSeconds, lengthSeconds));
    EXPECT_FALSE(fitsInSamples(1000, startSeconds, lengthSeconds));
    double start = 0.0;
    double length = 0.0;
    walks.given(k, start, length);
    EXPECT_EQ(start, refused[k].first);
    EXPECT_EQ(length, refused[k].second);
  }
  double startSeconds = 0.0;
  double lengthSeconds = 0.0;
  ASSERT_TRUE(walks.finish(2, startSeconds, lengthSeconds));
  EXPECT_EQ(startSeconds, 0.015);
}

// Items settled together in one walk get what each gets walked alone, whether they
// come in the order of their starts (equal starts, and starts that are not numbers,
// among them) or leave that order at the first item, in the middle or at the last.
TEST(MappingWalks, ManyItemsGiveWhatEachGivesAlone) {
  std::mt19937_64 rng(20261223);
  const double inf = std::numeric_limits<double>::infinity();
  captureStderr([&] {
    for (int t = 0; t < 300; ++t) {
      const Trace trace = randomTrace(rng);
      std::vector<double> starts = {-inf, -1.0, 0.0, inf, std::nan(""), std::nan("")};
      for (const TraceEntry& e : trace.entries) {
        const double position = static_cast<double>(e.rtpTs) / 1000.0;
        starts.push_back(position);
        starts.push_back(position + 0.003);
      }
      std::vector<double> rising;
      std::copy_if(starts.begin(), starts.end(), std::back_inserter(rising), [](double s) { return !std::isnan(s); });
      std::sort(rising.begin(), rising.end());
      std::vector<double> withGaps = rising;  // still in order: a NaN waits for nothing
      withGaps.insert(withGaps.begin() + static_cast<std::ptrdiff_t>(withGaps.size() / 2), std::nan(""));
      withGaps.insert(withGaps.begin(), std::nan(""));
      std::vector<double> falling(rising.rbegin(), rising.rend());
      std::vector<double> dropAtEnd = rising;
      dropAtEnd.push_back(rising.front());
      std::vector<double> dropInMiddle = withGaps;
      dropInMiddle.insert(dropInMiddle.begin() + static_cast<std::ptrdiff_t>(dropInMiddle.size() / 3), -inf);
      std::shuffle(starts.begin(), starts.end(), rng);
      for (const auto& order : {rising, withGaps, falling, dropAtEnd, dropInMiddle, starts}) {
        const double lengths[] = {0.0, 0.004, 0.02, 1e9, -0.01, std::nan("")};
        MappingWalks walks;
        for (std::size_t k = 0; k < order.size(); ++k) walks.add(order[k], lengths[k % 6]);
        walkTrace(trace, walks);
        for (std::size_t k = 0; k < order.size(); ++k) {
          Result together, alone;
          together.ok = walks.finish(k, together.start, together.length);
          alone.ok = mapItemPositionByWalk(trace, alone.start, alone.length, order[k], lengths[k % 6]);
          ASSERT_TRUE(together == alone) << order[k] << ' ' << lengths[k % 6];
        }
      }
    }
  });
}

}  // namespace
}  // namespace velmark
