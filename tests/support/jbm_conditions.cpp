#include "jbm_conditions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace velmark::testing {
namespace {

constexpr double kFrameMs = 20.0;

// Per frame: when it arrives, or that it never does.
struct Network {
  std::vector<double> arrival;
  std::vector<bool> lost;
};

Network sendFrames(std::size_t frames, const JbmCondition& c, std::mt19937& random) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  Network net{std::vector<double>(frames), std::vector<bool>(frames)};
  const double base = 10 + 20 * uniform(random);
  const double p = c.lossPercent / 100.0;
  // Bursts: a loss follows a loss half the time, and the share stays p.
  const double afterLoss = c.burstyLoss ? 0.5 : p;
  const double afterArrival = c.burstyLoss ? 0.5 * p / (1 - p) : p;
  double level = uniform(random);  // where in the jitter range the delay wanders
  bool lastLost = false;
  for (std::size_t k = 0; k < frames; ++k) {
    level = std::clamp(level + 0.08 * (uniform(random) - 0.5), 0.0, 1.0);
    double share = std::clamp(level + 0.4 * (uniform(random) - 0.5), 0.0, 1.0);
    if (uniform(random) < 0.01) share = 1.0;  // a spike
    net.arrival[k] = static_cast<double>(k) * kFrameMs + base + c.jitterMs * share;
    lastLost = uniform(random) < (lastLost ? afterLoss : afterArrival);
    net.lost[k] = lastLost;
  }
  return net;
}

void addLine(JbmRun& run, std::int64_t ts, std::int64_t rcv, double play) {
  char line[96];
  std::snprintf(line, sizeof line, "%llu;%lld;%lld;%.1f;%d\n", static_cast<unsigned long long>(run.lines - 1),
                static_cast<long long>(ts), static_cast<long long>(rcv), play, ts == -1 ? 1 : 0);
  run.trace += line;
  ++run.lines;
}

}  // namespace

JbmRun simulateCondition(const JbmCondition& c) {
  std::mt19937 random(c.seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  JbmRun run;
  const int items = 3 + static_cast<int>(uniform(random) * 6);
  std::uint64_t total = 0;
  for (int i = 0; i < items; ++i) {
    const auto length = static_cast<std::uint64_t>((2.0 + 7.0 * uniform(random)) * c.rate);
    run.starts.push_back(total);
    run.lengths.push_back(length);
    run.items += "astrip -sample -start " + std::to_string(total) + " -n " + std::to_string(length) + " cat.raw item" +
                 std::to_string(i + 1) + ".raw\n";
    total += length;
  }
  const auto frames = static_cast<std::size_t>(std::ceil(static_cast<double>(total) * 1000.0 / c.rate / kFrameMs));
  const Network net = sendFrames(frames, c, random);

  run.trace = "# frame;rtpTs;rcvTime;playTime;concealed\n";
  run.lines = 1;
  // The decoder knows nothing of the frames before the first that arrives, nor after
  // the last; each frame played is one line.
  std::size_t next = 0;
  while (next < frames && net.lost[next]) ++next;
  std::size_t end = frames;
  while (end > next && net.lost[end - 1]) --end;
  if (next == end) return run;
  double t = std::ceil(net.arrival[next] + 40);
  double target = 40;  // the play-out lag the buffer aims at, raised by late frames
  const auto arrived = [&](std::size_t k) { return k < end && !net.lost[k] && net.arrival[k] <= t; };
  while (next < end) {
    const double lag = t - static_cast<double>(next) * kFrameMs;
    double duration = kFrameMs;
    if (arrived(next)) {
      target = std::max(target * 0.998, net.arrival[next] - static_cast<double>(next) * kFrameMs + 10);
      addLine(run, static_cast<std::int64_t>(next) * 20, static_cast<std::int64_t>(std::floor(net.arrival[next])), t);
      if (c.timeScaling) {
        if (lag > target + 30) duration = 10;        // shrink to catch up
        else if (lag < target - 30) duration = 30;   // stretch to fall back
        ++next;
      } else if (lag > target + 60 && arrived(next + 1)) {
        next += 2;  // drop the frame after: the play-out catches up by one
      } else {
        ++next;
      }
    } else {
      // Lost, and a later frame is here: conceal in its place. Not here yet:
      // conceal while waiting, the play-out falling behind.
      bool later = false;
      for (std::size_t k = next + 1; k < end && k < next + 50 && !later; ++k) later = arrived(k);
      addLine(run, -1, -1, t);
      if (net.lost[next] && later) ++next;
    }
    t += duration;
  }
  return run;
}

}  // namespace velmark::testing
