// velmark-cut --verify judged both ways: over many impaired but correctly cut
// conditions (no item may be flagged), and with each fault planted (each must be).
// The decoded audio is made from the sent items and the trace by the play-out
// simulator's two decoders, resampling through the trace and frame by frame with
// concealment and time-scaling, the latter also through a codec stand-in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cut_fixture.hpp"

namespace velmark {
namespace {

enum class Decoder { Resampled, FrameByFrame, FrameByFrameCodec };

const char* decoderName(Decoder decoder) {
  return decoder == Decoder::Resampled ? "resampled" : decoder == Decoder::FrameByFrame ? "frame by frame" : "frame by frame + codec";
}

struct Network {
  double jitterMs;
  double loss;
};

struct Condition {
  std::uint32_t rate;
  Decoder decoder;
  Network network;
  std::uint32_t seed;
  std::string name() const {
    char text[128];
    std::snprintf(text, sizeof text, "%u Hz, %s, jitter %.0f ms, loss %.0f %%, seed %u", rate, decoderName(decoder),
                  network.jitterMs, network.loss * 100, seed);
    return text;
  }
};

// The faults planted into a correct condition.
enum class Fault {
  None, ItemLate5, ItemLate10, DecodedLate10, MutedItem, SwappedItems, OtherCondition, OtherNetwork,
  TraceLater40, TraceLaterFar  // the trace verified with shifted by a constant, the trim file made from it unshifted
};

struct Verified {
  RunResult run;
  std::vector<std::string> statuses;  // per item, in order
  std::vector<std::string> findings;  // the run's finding ids
};

std::vector<double> decode(const std::vector<double>& sent, std::uint32_t rate, const Playout& playout, Decoder decoder) {
  if (decoder == Decoder::Resampled) return testing::simulatePlayout(sent, rate, playout);
  std::vector<double> decoded = testing::decodeFrameByFrame(sent, rate, playout);
  return decoder == Decoder::FrameByFrameCodec ? testing::codecStandIn(decoded) : decoded;
}

Playout playoutOf(const Network& network, double seconds, std::uint32_t seed) {
  return network.jitterMs == 0 ? testing::steadyPlayout(seconds, 60.3)
                               : testing::impairedPlayout(seconds, network.jitterMs, network.loss, seed);
}

class Verification : public Cut {
 protected:
  // The sent items of a condition, its play-out through the decoder, velmark -file,
  // the fault, then velmark-cut --verify of every item.
  Verified verify(const Condition& c, Fault fault) {
    const std::vector<double> seconds = {1.3, 0.8, 2.1, 1.0, 1.6};
    const testing::SentItems sent = testing::makeSentItems(c.rate, seconds, c.seed);
    const double total = static_cast<double>(sent.samples.size()) / c.rate + 0.5;
    const Playout playout = playoutOf(c.network, total, c.seed);
    const TestFormat format = c.rate == 48000 ? TestFormat::Wav16Stereo : TestFormat::Wav16;
    testing::writeAudio(path("sent.wav"), format, c.rate, sent.samples);
    dir.write("trace.txt", playout.text());
    dir.write("undo.txt", sent.undoConcat("dec.wav", {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}));
    const RunResult mapped = run("-file " + std::to_string(c.rate) + " trace.txt undo.txt trim.txt");
    EXPECT_EQ(mapped.status, 0) << c.name() << mapped.err;
    std::vector<TrimLine> lines = trimLines(file("trim.txt"));
    const auto ms = [&](double value) { return static_cast<std::uint64_t>(value * c.rate / 1000); };
    if (fault == Fault::ItemLate5 || fault == Fault::ItemLate10) lines[1].start += ms(fault == Fault::ItemLate5 ? 5 : 10);
    if (fault == Fault::SwappedItems) std::swap(lines[1], lines[3]);
    std::string trim;
    const char* outs[] = {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
      trim += "astrip -sample -start " + std::to_string(lines[i].start) + " -n " + std::to_string(lines[i].count) +
              " dec.wav " + outs[i] + "\n";
    }
    dir.write("trim.txt", trim);
    // Another condition's decoded file: of other items (another experiment), or of the
    // same items through another network.
    std::vector<double> decoded =
        fault == Fault::OtherCondition
            ? decode(testing::makeSentItems(c.rate, seconds, c.seed + 1000).samples, c.rate, playout, c.decoder)
        : fault == Fault::OtherNetwork ? decode(sent.samples, c.rate, playoutOf({150, 0.1}, total, c.seed + 1000), c.decoder)
                                       : decode(sent.samples, c.rate, playout, c.decoder);
    if (fault == Fault::DecodedLate10) decoded.insert(decoded.begin(), ms(10), 0.0);
    if (fault == Fault::MutedItem) {
      std::fill_n(decoded.begin() + static_cast<std::ptrdiff_t>(lines[2].start), lines[2].count, 0.0);
    }
    testing::writeAudio(path("dec.wav"), format, c.rate, decoded);
    if (fault == Fault::TraceLater40 || fault == Fault::TraceLaterFar) {
      Playout shifted = playout;
      for (testing::PlayedFrame& frame : shifted.frames) frame.playTime += fault == Fault::TraceLater40 ? 40 : 1e12;
      dir.write("trace.txt", shifted.text());
    }
    Verified result;
    result.run = cut("--dry-run --json --verify sent.wav --sent-items undo.txt --trace trace.txt trim.txt");
    result.statuses = jsonValuesOf(result.run.out, "status");
    result.findings = jsonValuesOf(result.run.out, "id");
    return result;
  }
};

std::vector<Condition> cleanConditions() {
  const Network networks[] = {{0, 0}, {20, 0.01}, {60, 0.03}, {100, 0.05}, {150, 0.10}, {200, 0.15}};
  std::vector<Condition> conditions;
  std::uint32_t seed = 1;
  for (const std::uint32_t rate : {8000u, 16000u, 32000u, 48000u}) {
    for (const Network& network : networks) {
      for (const Decoder decoder : {Decoder::Resampled, Decoder::FrameByFrame, Decoder::FrameByFrameCodec}) {
        conditions.push_back({rate, decoder, network, seed++});
      }
    }
  }
  return conditions;
}

// No correct cut is flagged, however impaired the condition.
TEST_F(Verification, NoCorrectCutIsFlagged) {
  SKIP_FOR_RAW_ONLY();
  std::size_t items = 0;
  std::size_t flagged = 0;
  for (const Condition& c : cleanConditions()) {
    const Verified v = verify(c, Fault::None);
    EXPECT_EQ(v.run.status, 0) << c.name() << "\n" << v.run.out << v.run.err;
    EXPECT_EQ(v.run.err, "") << c.name();
    EXPECT_TRUE(v.findings.empty()) << c.name() << "\n" << v.run.out;
    EXPECT_EQ(v.statuses.size(), 5u) << c.name();
    for (const std::string& status : v.statuses) {
      ++items;
      if (status != "ok") ++flagged;
    }
  }
  std::printf("clean items: %zu, flagged: %zu\n", items, flagged);
  EXPECT_EQ(flagged, 0u);
  EXPECT_GE(items, 300u) << "the target is measured over at least 300 items";
}

// Each planted fault is flagged, as what it is, on conditions of every rate and decoder.
TEST_F(Verification, EveryPlantedFaultIsFlagged) {
  SKIP_FOR_RAW_ONLY();
  const std::vector<std::string> fine(5, "ok");
  const auto with = [&](std::size_t item, const std::string& status) {
    std::vector<std::string> statuses = fine;
    statuses[item] = status;
    return statuses;
  };
  const struct {
    Fault fault;
    const char* what;
    std::vector<std::string> statuses;  // empty: not checked item by item
    std::vector<std::string> findings;
    bool named = true;  // the findings are checked
    bool everyItem = false;  // every item is flagged, whatever its status
  } faults[] = {
      {Fault::ItemLate5, "item 2 cut 5 ms late", with(1, "misaligned"), {}},
      {Fault::ItemLate10, "item 2 cut 10 ms late", with(1, "misaligned"), {}},
      {Fault::DecodedLate10, "the decoded file 10 ms late", std::vector<std::string>(5, "misaligned"), {"decoded-offset"}},
      {Fault::MutedItem, "item 3 muted in the decoded file", with(2, "mismatch"), {}},
      {Fault::SwappedItems, "items 2 and 4 swapped", [&] {
         std::vector<std::string> s = with(1, "mismatch");
         s[3] = "mismatch";
         return s;
       }(), {}},
      {Fault::OtherCondition, "another condition's decoded file (other items)", {}, {"wrong-pairing"}},
      // The same items shifted by the difference of two jitter buffers' delays: found
      // misaligned, mismatched or offset, as the two play-outs happen to differ.
      {Fault::OtherNetwork, "another condition's decoded file (same items, another network)", {}, {}, false},
      // Each piece sits where the trim file put it, relative to the cut: only the cut's
      // place against the trace's tells.
      {Fault::TraceLater40, "a trace 40 ms later than the trim file's", {}, {"trim-of-another-trace"}, true, true},
      {Fault::TraceLaterFar, "a trace 10^12 ms later than the trim file's", {}, {"trim-of-another-trace"}, true, true},
  };
  const Condition bases[] = {{8000, Decoder::FrameByFrameCodec, {200, 0.15}, 71},
                             {16000, Decoder::Resampled, {100, 0.05}, 72},
                             {32000, Decoder::FrameByFrame, {150, 0.10}, 73},
                             {48000, Decoder::FrameByFrameCodec, {60, 0.03}, 74}};
  std::size_t planted = 0;
  std::size_t caught = 0;
  for (const auto& f : faults) {
    for (const Condition& c : bases) {
      const Verified v = verify(c, f.fault);
      const std::string what = std::string(f.what) + ", " + c.name() + "\n" + v.run.out + v.run.err;
      ++planted;
      const bool statusesRight = f.statuses.empty() || v.statuses == f.statuses;
      const bool findingsRight = !f.named || v.findings == f.findings;
      const bool everyFlagged = std::count(v.statuses.begin(), v.statuses.end(), "ok") == 0 && v.statuses.size() == 5;
      if (v.run.status == 1 && v.statuses != fine && statusesRight && findingsRight && (!f.everyItem || everyFlagged)) {
        ++caught;
      }
      if (f.everyItem) {
        EXPECT_TRUE(everyFlagged) << what;
      }
      EXPECT_EQ(v.run.status, 1) << what;
      EXPECT_NE(v.statuses, fine) << what;
      if (!f.statuses.empty()) {
        EXPECT_EQ(v.statuses, f.statuses) << what;
      }
      if (f.named) {
        EXPECT_EQ(v.findings, f.findings) << what;
      }
    }
  }
  std::printf("planted faults: %zu, flagged as what they are: %zu\n", planted, caught);
}

}  // namespace
}  // namespace velmark
