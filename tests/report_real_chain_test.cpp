// velmark-report's clock drift on the real chain (tests/support/real_chain.hpp): a
// sender whose clock runs 100 ppm fast or slow against the receiver's, through opus,
// a network of heavy-tailed delay, spikes and loss, and speexdsp's jitter buffer. The
// drift is read back within its uncertainty, which tells it from none.
// And the check on the chain's healthy conditions: no false alarm.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "real_chain.hpp"
#include "tool_fixture.hpp"

namespace velmark {
namespace {

class RealChainDrift : public Tool {
 protected:
  void SetUp() override {
    Tool::SetUp();
    setenv("REPORT", programUnderTest("VELMARK_REPORT_TOOL", VELMARK_REPORT_BINARY).c_str(), 1);
  }
  RunResult report(const std::string& args) { return runShell("\"$REPORT\" " + args, dir.path()); }
};

// The number after `"key": ` in a JSON document; NaN without one.
double jsonNumberOf(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\": ";
  const std::size_t at = json.find(marker);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(json.c_str() + at + marker.size(), nullptr);
}

TEST_F(RealChainDrift, ASenderClockOffsetIsFound) {
  for (const double ppm : {100.0, -100.0, 0.0}) {
    for (const auto& [rate, jitter, seed] : {std::tuple{16000u, 60.0, 21u}, std::tuple{48000u, 200.0, 22u}}) {
      testing::ChainCondition c{rate, 24000, true, 20, jitter, 5, seed % 2 == 0, seed};
      c.senderClockPpm = ppm;
      // Two minutes of music: a chord pad and plucked notes.
      const testing::SentItems sent =
          testing::concatenate({testing::chordPad(rate, 60.0), testing::pluckedNotes(rate, 60.0, seed)});
      const testing::ChainRun run = testing::runChain(sent, c);
      dir.write("trace.txt", run.playout.text());
      const RunResult r = report("--json trace.txt");
      ASSERT_EQ(r.status, 0) << r.err;
      const double drift = jsonNumberOf(r.out, "clock_drift_ppm");
      const double uncertainty = jsonNumberOf(r.out, "clock_drift_uncertainty_ppm");
      const std::string what = c.name() + ", sender " + std::to_string(ppm) + " ppm: " + std::to_string(drift) +
                               " +- " + std::to_string(uncertainty);
      // A sender that runs fast is a receiver that runs slow.
      EXPECT_LE(std::abs(drift + ppm), uncertainty) << what;
      EXPECT_LT(uncertainty, 50) << what;
      std::printf("%s\n", what.c_str());
    }
  }
}

// The check on healthy conditions of the real chain: speech and music through opus at
// 6 to 64 kbps, heavy-tailed delay up to 300 ms with spikes, loss up to 20 %, random
// and in bursts. The notes describe the impairments; nothing fails the check.
TEST_F(RealChainDrift, TheCheckPassesHealthyConditions) {
  const struct {
    std::uint32_t rate;
    int bitrate;
    double jitter, loss;
  } conditions[] = {{16000, 6000, 0, 0},    {16000, 12000, 150, 10}, {16000, 24000, 300, 20}, {16000, 64000, 60, 3},
                    {48000, 8000, 300, 20}, {48000, 16000, 60, 3},   {48000, 32000, 150, 10}, {48000, 64000, 0, 0}};
  std::size_t checked = 0, falseAlarms = 0;
  std::uint32_t seed = 40;
  for (const auto& k : conditions) {
    ++seed;
    testing::ChainCondition c{k.rate, k.bitrate, k.bitrate <= 24000, 20, k.jitter, k.loss, seed % 2 == 0, seed};
    std::vector<testing::ChainItem> items = testing::speechItems(k.rate, {"en-gb", "de+f4"}, seed, dir.path());
    items.push_back(testing::chordPad(k.rate, 4.0));
    items.push_back(testing::pluckedNotes(k.rate, 4.0, seed));
    const testing::SentItems sent = testing::concatenate(items);
    std::vector<std::string> outs;
    for (std::size_t i = 0; i < items.size(); ++i) outs.push_back("item" + std::to_string(i) + ".wav");
    dir.write("trace.txt", testing::runChain(sent, c).playout.text());
    dir.write("undo.txt", sent.undoConcat("dec.wav", outs));
    const RunResult r = report("--check --json --fs " + std::to_string(k.rate) + " --items undo.txt trace.txt");
    ++checked;
    if (r.status != 0) {
      ++falseAlarms;
      ADD_FAILURE() << c.name() << ": exit " << r.status << "\n" << r.err << r.out.substr(0, 3000);
    }
  }
  std::printf("real-chain conditions checked: %zu, false alarms: %zu\n", checked, falseAlarms);
  EXPECT_EQ(falseAlarms, 0u);
}

}  // namespace
}  // namespace velmark
