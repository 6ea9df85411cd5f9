#include "summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace velmark::summary {
namespace {

struct Frame {
  std::int64_t rtpTs;
  std::int32_t rcvTime;
  double playTime;
};

Trace traceOf(const std::vector<Frame>& frames) {
  Trace trace;
  std::int64_t line = 0;
  for (const Frame& f : frames) {
    TraceEntry entry;
    entry.lineNumber = ++line;
    entry.rtpTs = f.rtpTs;
    entry.rcvTime = f.rcvTime;
    entry.playTime = f.playTime;
    trace.entries.push_back(entry);
  }
  EXPECT_TRUE(validateTrace(trace));
  return trace;
}

// Every figure of this trace is worked out by hand: a concealed frame inserted
// without loss (after 20), a dropped frame (40 to 80), a loss that concealment makes
// up for (100 to 140), a frame of unknown receive time.
TEST(SummarizeTrace, AHandMadeTrace) {
  const Trace trace = traceOf({{0, 0, 40},
                               {20, 25, 60},
                               {-1, -1, 80},
                               {40, 45, 100},
                               {80, 85, 120},
                               {100, -1, 140},
                               {-1, -1, 160},
                               {140, 150, 180}});
  const TraceSummary s = summarizeTrace(trace);
  const struct {
    const char* name;
    double got;
    double expected;
  } figures[] = {
      {"frames", static_cast<double>(s.frames), 8},
      {"timestamped", static_cast<double>(s.timestamped), 6},
      {"concealed", static_cast<double>(s.concealed), 2},
      {"wraps", static_cast<double>(s.wraps), 0},
      {"sent", s.sentMs, 140},
      {"played", s.playedMs, 140},
      {"stretch", s.stretch, 1},
      {"frame duration", static_cast<double>(s.frameMs), 20},
      {"dropped", static_cast<double>(s.dropped), 1},
      {"inserted", static_cast<double>(s.inserted), 1},
      {"delay count", static_cast<double>(s.delay.count), 5},  // 40 35 55 35 30
      {"delay min", s.delay.min, 30},
      {"delay mean", s.delay.mean, 39},
      {"delay p50", s.delay.p50, 35},
      {"delay p95", s.delay.p95, 55},
      {"delay p99", s.delay.p99, 55},
      {"delay max", s.delay.max, 55},
      {"offset count", static_cast<double>(s.offset.count), 6},  // 0 0 20 0 0 0
      {"offset min", s.offset.min, 0},
      {"offset mean", s.offset.mean, 20.0 / 6},
      {"offset p50", s.offset.p50, 0},
      {"offset p95", s.offset.p95, 20},
      {"offset max", s.offset.max, 20},
  };
  for (const auto& f : figures) EXPECT_DOUBLE_EQ(f.got, f.expected) << f.name;
}

TEST(SummarizeTrace, WrapsStretchAndNoTimestamps) {
  // Played 10 % slower than sent, across a wrap.
  const TraceSummary wrapped = summarizeTrace(traceOf({{4294967256, -1, 0}, {4294967276, -1, 22}, {0, -1, 44}, {20, -1, 66}}));
  EXPECT_EQ(wrapped.wraps, 1);
  EXPECT_EQ(wrapped.sentMs, 60);
  EXPECT_EQ(wrapped.playedMs, 66);
  EXPECT_DOUBLE_EQ(wrapped.stretch, 1.1);
  EXPECT_EQ(wrapped.delay.count, 0u);
  EXPECT_TRUE(std::isnan(wrapped.delay.p50));
  // All concealed: nothing to time.
  const TraceSummary none = summarizeTrace(traceOf({{-1, -1, 0}, {-1, -1, 20}, {-1, -1, 40}}));
  EXPECT_EQ(none.concealed, 3u);
  EXPECT_EQ(none.frameMs, 0);
  EXPECT_TRUE(std::isnan(none.stretch));
  EXPECT_EQ(none.offset.count, 0u);
}

// Random traces with long steps and long concealed runs: the counts match a walk
// that classifies every gap on its own.
TEST(SummarizeTrace, TimeScaleChangesOfEveryGap) {
  std::mt19937 random(17);
  for (int round = 0; round < 30; ++round) {
    std::vector<Frame> frames;
    std::int64_t rtp = 1000;
    double play = 0;
    const int frameMs = 10 + static_cast<int>(random() % 30);
    for (int k = 0; k < 2000; ++k) {
      const int run = random() % 10 == 0 ? static_cast<int>(random() % 20) : 0;
      for (int c = 0; c < run; ++c) frames.push_back({-1, -1, play += 5});
      frames.push_back({rtp, -1, play += 5});
      rtp += random() % 8 == 0 ? frameMs * static_cast<int>(1 + random() % 100) + static_cast<int>(random() % 3) : frameMs;
    }
    const Trace trace = traceOf(frames);
    std::map<std::int64_t, std::uint64_t> stepCounts;
    std::int64_t last = -1;
    for (const TraceEntry& e : trace.entries) {
      if (e.rtpTs == -1) continue;
      if (last != -1) ++stepCounts[e.rtpTs - last];
      last = e.rtpTs;
    }
    std::int64_t common = 0;
    for (const auto& [step, count] : stepCounts) {
      if (common == 0 || count > stepCounts[common]) common = step;
    }
    std::uint64_t dropped = 0, inserted = 0, run = 0;
    last = -1;
    for (const TraceEntry& e : trace.entries) {
      if (e.rtpTs == -1) {
        ++run;
        continue;
      }
      if (last != -1) {
        const Gap gap = classifyGap(e.rtpTs - last, common, run);
        dropped += gap.dropped;
        inserted += gap.inserted;
      }
      run = 0;
      last = e.rtpTs;
    }
    const TraceSummary s = summarizeTrace(trace);
    EXPECT_EQ(s.frameMs, common) << round;
    EXPECT_EQ(s.dropped, dropped) << round;
    EXPECT_EQ(s.inserted, inserted) << round;
  }
}

TEST(ClassifyGap, DropsAndInsertions) {
  const struct {
    std::int64_t step, frameMs;
    std::uint64_t concealed, dropped, inserted;
  } cases[] = {
      {20, 20, 0, 0, 0},  {20, 20, 2, 0, 2},  {40, 20, 0, 1, 0},   {40, 20, 1, 0, 0},
      {100, 20, 1, 3, 0}, {29, 20, 0, 0, 0},  {30, 20, 0, 1, 0},   {10, 20, 1, 0, 1},
      {60, 0, 0, 0, 0},   {-5, 20, 0, 0, 0},  {std::numeric_limits<std::int64_t>::max(), 1, 0,
                                                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - 1, 0},
  };
  for (const auto& c : cases) {
    const Gap gap = classifyGap(c.step, c.frameMs, c.concealed);
    EXPECT_EQ(gap.dropped, c.dropped) << c.step << "/" << c.frameMs << "+" << c.concealed;
    EXPECT_EQ(gap.inserted, c.inserted) << c.step << "/" << c.frameMs << "+" << c.concealed;
  }
}

// The exact order statistics, by sorting.
Distribution bySorting(std::vector<double> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
  // -0 before 0, as the summary orders them.
  std::sort(values.begin(), values.end(),
            [](double a, double b) { return a < b || (a == b && std::signbit(a) && !std::signbit(b)); });
  const std::size_t n = values.size();
  const auto at = [&](std::size_t p) { return values[(p * n + 99) / 100 - 1]; };
  double sum = 0;
  for (const double v : values) sum += v;
  return {n, values.front(), sum / static_cast<double>(n), at(50), at(95), at(99), values.back()};
}

TEST(Describe, GivesTheSortedOrderStatistics) {
  std::mt19937_64 random(11);
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> sets = {
      {7},
      {3, 3, 3, 3},
      {-0.0, 0.0, -1e-300, 1e-300},
      {-inf, 5, inf, std::nan("")},
      {1e308, -1e308, 4.9e-324},
  };
  // Sizes where rounding a rank up or down differs.
  for (const int n : {19, 20, 21, 99, 100, 101}) {
    std::vector<double> distinct;
    for (int i = n; i > 0; --i) distinct.push_back(i);
    sets.push_back(distinct);
  }
  // Many distinct values (a play-out offset of a long trace).
  for (const int n : {16384, 16385, 200001}) {
    std::vector<double> many(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i) / 7.0 - 5000.0;  // all distinct
    std::shuffle(many.begin(), many.end(), random);
    sets.push_back(many);
  }
  // Values crowded together but for one, and a range as wide as doubles go.
  {
    std::vector<double> crowded(300000);
    for (std::size_t i = 0; i < crowded.size(); ++i) crowded[i] = 1.0 + static_cast<double>(i) * 1e-12;
    crowded.push_back(1e12);
    sets.push_back(crowded);
    std::vector<double> wide(70000);
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<double>(i);
    wide.push_back(-1e308);
    wide.push_back(1e308);
    sets.push_back(wide);
  }
  for (int round = 0; round < 40; ++round) {
    std::vector<double> values(1 + random() % 3000);
    // Clustered values with rare spikes, as delays are.
    for (double& v : values) v = (random() % 50 == 0 ? 1e6 : 40.0) + static_cast<double>(random() % 1000) / 8.0;
    sets.push_back(values);
  }
  for (auto values : sets) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
    double sum = 0;
    for (const double v : values) sum += v;
    const Distribution want = bySorting(values);
    const Distribution got = describeValues(values, sum);
    EXPECT_EQ(got.count, want.count);
    for (const auto& [a, b] : {std::pair{got.min, want.min}, {got.p50, want.p50}, {got.p95, want.p95},
                               {got.p99, want.p99}, {got.max, want.max}}) {
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << a << " != " << b << " in a set of " << values.size();
    }
    if (std::isfinite(want.mean)) {
      // Summed in another order: equal to rounding.
      EXPECT_NEAR(got.mean, want.mean, 1e-12 * std::max(std::abs(want.min), std::abs(want.max)));
    }
  }
  std::vector<double> none;
  const Distribution empty = describeValues(none, 0);
  EXPECT_EQ(empty.count, 0u);
  EXPECT_TRUE(std::isnan(empty.p50) && std::isnan(empty.min) && std::isnan(empty.mean));
}

// The delay's distribution as gathered entry by entry, against sorting: sets that
// crowd one bucket of the order keys (and go the general way), spread over many,
// negative and huge values; and the CDF's columns hold every delay.
TEST(Summarizer, DelaysAsSorted) {
  std::mt19937_64 random(23);
  std::vector<std::vector<double>> sets = {{40}, std::vector<double>(3000000, 55.5)};
  for (int round = 0; round < 12; ++round) {
    std::vector<double> delays(1 + random() % 200000);
    for (double& d : delays) {
      const double base = round % 3 == 0 ? 1e6 : round % 3 == 1 ? -30.0 : 0.001;
      d = base + static_cast<double>(random() % 100000) / 1000.0 + (random() % 500 == 0 ? 1e9 : 0.0);
    }
    sets.push_back(delays);
  }
  for (const auto& delays : sets) {
    Summarizer summarizer;
    std::int64_t ts = 0;
    for (const double d : delays) {
      TraceEntry entry;
      entry.rtpTs = ts += 20;
      entry.rcvTime = 1000;
      entry.playTime = 1000 + d;
      summarizer.step(entry);
    }
    std::vector<double> played;
    for (const double d : delays) played.push_back((1000 + d) - 1000);
    const TraceSummary s = summarizer.finish(0);
    const Distribution want = bySorting(played);
    EXPECT_EQ(s.delay.count, want.count);
    for (const auto& [a, b] : {std::pair{s.delay.min, want.min}, {s.delay.p50, want.p50}, {s.delay.p95, want.p95},
                               {s.delay.p99, want.p99}, {s.delay.max, want.max}}) {
      EXPECT_EQ(a, b) << "in a set of " << delays.size();
    }
    std::uint64_t columns = 0;
    for (const std::uint64_t c : summarizer.delayColumns()) columns += c;
    EXPECT_EQ(columns, delays.size());
  }
}

// The values come back in the order they were added, through every growth of
// their block.
TEST(GrowingValues, KeepsEveryValueInOrder) {
  detail::GrowingValues values;
  EXPECT_TRUE(values.values().empty());
  for (int k = 0; k < 300000; ++k) values.push_back(0.5 * k - 7);
  const std::span<double> held = values.values();
  ASSERT_EQ(held.size(), 300000u);
  for (std::size_t k = 0; k < held.size(); ++k) ASSERT_EQ(held[k], 0.5 * static_cast<double>(k) - 7) << k;
}

// A play-out offset that jitters by fractions of a ms takes a distinct value nearly
// every frame: its percentiles are known however many there are (a long trace's are
// not unknown).
TEST(Summarizer, OffsetsOfManyDistinctValues) {
  for (const std::int64_t frames : {100, 16385, 40000}) {
    Summarizer summarizer;
    std::vector<double> offsets;
    double base = 0;
    for (std::int64_t k = 0; k < frames; ++k) {
      TraceEntry entry;
      entry.rtpTs = 20 * k;
      entry.rcvTime = static_cast<std::int32_t>(20 * k);
      entry.playTime = 20.0 * k + 60 + static_cast<double>((k * 7919) % 40000) / 1000.0;
      if (k == 0) base = entry.playTime;
      offsets.push_back(entry.playTime - static_cast<double>(entry.rtpTs) - base);
      summarizer.step(entry);
    }
    const TraceSummary s = summarizer.finish(0);
    const Distribution want = bySorting(offsets);
    EXPECT_EQ(s.offset.count, want.count);
    for (const auto& [a, b] : {std::pair{s.offset.min, want.min}, {s.offset.p50, want.p50}, {s.offset.p95, want.p95},
                               {s.offset.p99, want.p99}, {s.offset.max, want.max}}) {
      EXPECT_EQ(a, b) << "over " << frames << " frames";
    }
  }
}

// The timeline's bins widen as the trace grows, so their number stays fixed; what
// they hold is what the frames give, wherever the bin edges fall.
TEST(Summarizer, TimelineBinsWiden) {
  for (const std::int64_t frames : {3, 100, 5000, 400000}) {
    Summarizer summarizer;
    for (std::int64_t k = 0; k < frames; ++k) {
      TraceEntry entry;
      entry.rtpTs = k == frames / 2 ? -1 : 1000 + 20 * k;  // one concealed frame in the middle
      entry.rcvTime = static_cast<std::int32_t>(20 * k);
      entry.playTime = 20.0 * k + (k == frames - 1 ? 90 : 40);  // the last frame waits longer
      summarizer.step(entry);
    }
    const TraceSummary s = summarizer.finish(0);
    const TimelineBins& bins = summarizer.timeline();
    ASSERT_EQ(bins.delayLow.size(), TimelineBins::kBins);
    EXPECT_GE(bins.binMs * TimelineBins::kBins, s.sentMs) << frames;
    EXPECT_LT(bins.binMs * TimelineBins::kBins, 2 * s.sentMs + 1) << frames;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    int concealedBins = 0;
    for (std::size_t b = 0; b < TimelineBins::kBins; ++b) {
      low = std::min(low, bins.delayLow[b]);
      high = std::max(high, bins.delayHigh[b]);
      concealedBins += bins.concealed[b];
    }
    EXPECT_EQ(low, 40) << frames;
    EXPECT_EQ(high, 90) << frames;
    EXPECT_EQ(concealedBins, 1) << frames;
    // The last frame's bin holds its delay.
    EXPECT_EQ(bins.delayHigh[static_cast<std::size_t>(s.sentMs / bins.binMs)], 90) << frames;
  }
}

// A sender of 20 ms frames whose clock runs `ppm` apart from the receiver's, over a
// network of `jitterMs` (uniform, a heavy tail, and spikes of a whole second), for
// `seconds`: rcvTime in whole ms of the receiver's clock, played 400 ms after sending.
std::vector<Frame> driftingFrames(double ppm, double jitterMs, double seconds, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<Frame> frames;
  const double rate = 1.0 + ppm * 1e-6;
  int spike = 0;
  for (std::int64_t k = 0; 20 * k < seconds * 1000; ++k) {
    const std::int64_t sent = 5000 + 20 * k;
    double delay = jitterMs * uniform(random);
    if (uniform(random) < 0.02) delay = jitterMs * std::min(1.0, 0.1 / std::pow(uniform(random) + 1e-9, 0.5));
    if (spike == 0 && uniform(random) < 0.002) spike = 50;
    if (spike > 0) {
      --spike;
      delay = std::max(delay, 0.9 * jitterMs);
    }
    const double received = (static_cast<double>(sent) + 30 + delay) * rate;
    const double played = (static_cast<double>(sent) + 30 + jitterMs + 400) * rate;
    frames.push_back({sent, static_cast<std::int32_t>(std::floor(received)), played});
  }
  return frames;
}

// A planted drift is read back within its uncertainty under jitter up to 300 ms; over
// ten minutes that uncertainty tells +-50 ppm from none.
TEST(SummarizeTrace, ClockDriftReadBack) {
  std::uint32_t seed = 1;
  for (const double ppm : {-500.0, -50.0, 0.0, 50.0, 500.0}) {
    for (const double jitter : {0.0, 30.0, 100.0, 300.0}) {
      for (const double seconds : {60.0, 600.0}) {
        const TraceSummary s = summarizeTrace(traceOf(driftingFrames(ppm, jitter, seconds, ++seed)));
        const JitterBufferFigures& jb = s.jitterBuffer;
        const std::string what = std::to_string(ppm) + " ppm, " + std::to_string(jitter) + " ms, " +
                                 std::to_string(seconds) + " s";
        EXPECT_LE(std::abs(jb.clockDriftPpm - ppm), jb.clockDriftUncertaintyPpm) << what;
        EXPECT_LT(jb.clockDriftUncertaintyPpm, seconds < 100 ? 5000 : 20) << what;
      }
    }
  }
}

// A schedule of time-scaling read back exactly, beside concealment and drops that it
// must not count: every 10th step stretched by 10 ms, every 10th accelerated by 8
// ms, a concealed frame inserted every 50th, a frame dropped every 70th (every 140th
// played 5 ms short as well), a lost frame concealed every 90th. Short traces keep
// every step; long ones count the regular steps only.
TEST(SummarizeTrace, TimeScalingBySchedule) {
  for (const int steps : {300, 4095, 4096, 4097, 20000}) {
    std::vector<Frame> frames;
    std::int64_t rtp = 1000;
    double play = 500.25;
    std::uint64_t stretched = 0, accelerated = 0, concealed = 0;
    double added = 0, removed = 0;
    frames.push_back({rtp, 0, play});
    for (int k = 1; k <= steps; ++k) {
      double playStep = 20;
      std::int64_t sentStep = 20;
      if (k % 10 == 3) {
        playStep = 30;
        ++stretched;
        added += 10;
      } else if (k % 10 == 7) {
        playStep = 12;
        ++accelerated;
        removed += 8;
      } else if (k % 50 == 0) {
        frames.push_back({-1, -1, play += 20});
        ++concealed;
      } else if (k % 70 == 0) {
        sentStep = 40;
        if (k % 140 == 0) {
          playStep = 15;
          ++accelerated;
          removed += 5;
        }
      } else if (k % 90 == 1) {
        frames.push_back({-1, -1, play += 20});
        ++concealed;
        sentStep = 40;
      }
      frames.push_back({rtp += sentStep, 0, play += playStep});
    }
    const TraceSummary s = summarizeTrace(traceOf(frames));
    const JitterBufferFigures& jb = s.jitterBuffer;
    ASSERT_EQ(s.frameMs, 20) << steps;
    EXPECT_EQ(jb.stretched, stretched) << steps;
    EXPECT_EQ(jb.accelerated, accelerated) << steps;
    EXPECT_NEAR(jb.addedMs, added, 1e-6) << steps;
    EXPECT_NEAR(jb.removedMs, removed, 1e-6) << steps;
    EXPECT_NEAR(jb.addedPercent, 100 * added / s.playedMs, 1e-9) << steps;
    EXPECT_NEAR(jb.removedPercent, 100 * removed / s.playedMs, 1e-9) << steps;
    EXPECT_EQ(s.concealed, concealed) << steps;
    EXPECT_EQ(jb.expandMs, 20.0 * static_cast<double>(concealed)) << steps;
    // Play-out time is sent time, less what was removed and dropped, plus what was
    // added and concealed.
    EXPECT_NEAR(s.playedMs, s.sentMs - removed + added - 20.0 * static_cast<double>(s.dropped) +
                                20.0 * static_cast<double>(s.inserted), 1e-6) << steps;
  }
}

// RFC 3550's interarrival jitter, against its formula applied directly to the frames
// with a timestamp and a receive time.
TEST(SummarizeTrace, InterarrivalJitterAsTheRfcDefinesIt) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    std::vector<Frame> frames = driftingFrames(0, 40.0 * seed, 30, seed);
    std::mt19937 random(seed);
    for (Frame& f : frames) {
      if (random() % 13 == 0) f.rcvTime = -1;
    }
    frames.insert(frames.begin() + 100, {-1, -1, (frames[99].playTime + frames[100].playTime) / 2});
    const TraceSummary s = summarizeTrace(traceOf(frames));
    double j = 0, sum = 0, max = 0;
    std::uint64_t n = 0;
    bool first = true;
    double lastR = 0, lastS = 0;
    for (const Frame& f : frames) {
      if (f.rtpTs == -1 || f.rcvTime < 0) continue;
      ++n;
      if (!first) {
        const double d = (f.rcvTime - lastR) - (static_cast<double>(f.rtpTs) - lastS);
        j = j + (std::abs(d) - j) / 16;
        sum += j;
        max = std::max(max, j);
      }
      first = false;
      lastR = f.rcvTime;
      lastS = static_cast<double>(f.rtpTs);
    }
    const JitterBufferFigures& jb = s.jitterBuffer;
    EXPECT_EQ(jb.jitterFrames, n);
    EXPECT_GT(j, 1.0);
    EXPECT_NEAR(jb.jitterMs, j, 1e-9);
    EXPECT_NEAR(jb.jitterMeanMs, sum / static_cast<double>(n - 1), 1e-9);
    EXPECT_NEAR(jb.jitterMaxMs, max, 1e-9);
  }
  // Without two receive times there is none.
  const TraceSummary none = summarizeTrace(traceOf({{0, -1, 40}, {20, 5, 60}, {40, -1, 80}}));
  EXPECT_TRUE(std::isnan(none.jitterBuffer.jitterMs));
  EXPECT_TRUE(std::isnan(none.jitterBuffer.clockDriftPpm));
}

}  // namespace
}  // namespace velmark::summary
