#pragma once
// velmark-cut --verify on the real chain (tests/support/real_chain.hpp): a condition's
// items sent through it, velmark -file on its trace, a fault planted, then
// velmark-cut --verify of every item; for the whole-program tests and the sweep that
// measures the verification's figures.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cut_fixture.hpp"
#include "real_chain.hpp"

namespace velmark {

using testing::ChainCondition;
using testing::ChainItem;
using testing::ChainRun;

// The faults planted into a correct condition.
enum class ChainFault {
  None,
  ItemLate3,      // one item cut 3 ms late
  ItemLate5,      // 5 ms late
  ItemEarly20,    // 20 ms early
  DecodedLate5,   // the decoded file 5 ms late
  DecodedLate10,
  DecodedEarly5,
  DecodedEarly10,
  CodecDelay,     // the decoded file with the codec's delay left in
  OtherItems,     // another condition's decoded file: other items
  OtherNetwork,   // the same items through another network
  OtherDelay,     // the same items through a network 20-100 ms slower
  MutedItem,      // one item muted in the decoded file
  SwappedItems,   // two items' cuts swapped
  ReplacedItem,   // one item's place in the decoded file holds another item's audio
  HalfGain,       // one item at half gain: not a fault
};

inline const char* faultName(ChainFault fault) {
  switch (fault) {
    case ChainFault::None: return "none";
    case ChainFault::ItemLate3: return "an item cut 3 ms late";
    case ChainFault::ItemLate5: return "an item cut 5 ms late";
    case ChainFault::ItemEarly20: return "an item cut 20 ms early";
    case ChainFault::DecodedLate5: return "the decoded file 5 ms late";
    case ChainFault::DecodedLate10: return "the decoded file 10 ms late";
    case ChainFault::DecodedEarly5: return "the decoded file 5 ms early";
    case ChainFault::DecodedEarly10: return "the decoded file 10 ms early";
    case ChainFault::CodecDelay: return "the codec's delay left in";
    case ChainFault::OtherItems: return "another condition's decoded file (other items)";
    case ChainFault::OtherNetwork: return "another condition's decoded file (same items, another network)";
    case ChainFault::OtherDelay: return "another condition's decoded file (same items, 20-100 ms slower)";
    case ChainFault::MutedItem: return "an item muted";
    case ChainFault::SwappedItems: return "two items swapped";
    case ChainFault::ReplacedItem: return "an item replaced by another of its length";
    case ChainFault::HalfGain: return "an item at half gain";
  }
  return "";
}

// What velmark-cut said of a condition.
struct ChainVerified {
  RunResult run;
  std::vector<std::string> statuses;  // per item, in order
  std::vector<std::string> findings;  // the run's finding ids
  std::vector<TrimLine> mapped;       // velmark's items, before any fault
  ChainRun chain;
  std::size_t faulted = 0;            // the item a fault of one item is planted in
};

// The items of a condition: speech in `voices`, a chord pad and plucked notes.
inline std::vector<ChainItem> chainItems(std::uint32_t rate, const std::vector<std::string>& voices, std::uint32_t seed,
                                         const std::filesystem::path& scratch) {
  std::vector<ChainItem> items = testing::speechItems(rate, voices, seed, scratch);
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(items.size() / 2), testing::chordPad(rate, 2.5));
  items.push_back(testing::pluckedNotes(rate, 2.0, seed));
  return items;
}

inline const std::vector<std::string> kVoices = {"en-gb", "en-us+f3", "en-gb-scotland+m3", "en-029+f2"};

// What velmark-cut must say of a condition with `fault` planted: "" when it said it,
// else what was wrong.
inline std::string judged(const ChainVerified& v, ChainFault fault, std::size_t items) {
  std::vector<std::string> statuses(items, "ok");
  std::vector<std::string> findings;
  switch (fault) {
    case ChainFault::None:
    case ChainFault::HalfGain: break;
    case ChainFault::ItemLate3:
    case ChainFault::ItemLate5:
    case ChainFault::ItemEarly20: statuses[v.faulted] = "misaligned"; break;
    case ChainFault::DecodedLate5:
    case ChainFault::DecodedLate10:
    case ChainFault::DecodedEarly5:
    case ChainFault::DecodedEarly10:
    case ChainFault::CodecDelay: statuses.clear(); findings = {"decoded-offset"}; break;
    case ChainFault::OtherItems:
    case ChainFault::OtherNetwork:
    case ChainFault::OtherDelay: statuses.clear(); findings = {"wrong-pairing"}; break;
    case ChainFault::MutedItem:
    case ChainFault::ReplacedItem: statuses[v.faulted] = "mismatch"; break;
    case ChainFault::SwappedItems: statuses.front() = statuses.back() = "mismatch"; break;
  }
  const bool healthy = fault == ChainFault::None || fault == ChainFault::HalfGain;
  std::string wrong;
  if (v.run.status != (healthy ? 0 : 1)) wrong += "exit status " + std::to_string(v.run.status) + "; ";
  if (!statuses.empty() && v.statuses != statuses) {
    wrong += "statuses";
    for (const std::string& status : v.statuses) wrong += " " + status;
    wrong += "; ";
  }
  if (v.findings != findings) {
    wrong += "findings";
    for (const std::string& id : v.findings) wrong += " " + id;
    wrong += "; ";
  }
  return wrong;
}

class RealChain : public Cut {
 protected:
  // Runs a condition with `fault` planted; `voices` picks its speech items. `extra`
  // goes to velmark-cut.
  ChainVerified verify(const ChainCondition& c, ChainFault fault, const std::vector<std::string>& voices = kVoices,
                       const std::string& extra = "") {
    ChainVerified v;
    const std::vector<ChainItem> items = chainItems(c.rate, voices, c.seed, dir.path());
    const testing::SentItems sent = testing::concatenate(items);
    v.chain = testing::runChain(sent, c);
    std::vector<std::string> outs;
    for (std::size_t i = 0; i < items.size(); ++i) outs.push_back("item" + std::to_string(i) + ".wav");
    const TestFormat format = c.rate == 48000 ? TestFormat::Wav16Stereo : TestFormat::Wav16;
    testing::writeAudio(path("sent.wav"), format, c.rate, sent.samples);
    dir.write("trace.txt", v.chain.playout.text());
    dir.write("undo.txt", sent.undoConcat("dec.wav", outs));
    const RunResult mapped = run("-file " + std::to_string(c.rate) + " trace.txt undo.txt trim.txt");
    EXPECT_EQ(mapped.status, 0) << c.name() << mapped.err;
    v.mapped = trimLines(file("trim.txt"));
    std::vector<TrimLine> lines = v.mapped;
    const auto ms = [&](double value) { return static_cast<std::uint64_t>(value * c.rate / 1000); };
    // The fault of one item goes into a periodic one when the seed is odd (the chord
    // pad), else into a speech item.
    v.faulted = c.seed % 2 == 1 ? items.size() / 2 : 1;
    if (fault == ChainFault::ItemLate3) lines[v.faulted].start += ms(3);
    if (fault == ChainFault::ItemLate5) lines[v.faulted].start += ms(5);
    if (fault == ChainFault::ItemEarly20) lines[v.faulted].start -= std::min(lines[v.faulted].start, ms(20));
    if (fault == ChainFault::SwappedItems) std::swap(lines[0], lines[items.size() - 1]);
    std::string trim;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      trim += "astrip -sample -start " + std::to_string(lines[i].start) + " -n " + std::to_string(lines[i].count) +
              " dec.wav " + outs[i] + "\n";
    }
    dir.write("trim.txt", trim);
    std::vector<double> decoded = v.chain.decoded;
    if (fault == ChainFault::OtherItems) {
      decoded = testing::runChain(testing::concatenate(chainItems(c.rate, {"de+f4", "fr+m2", "es", "en-gb-x-rp+m7"},
                                                                   c.seed + 7, dir.path())),
                                  c)
                    .decoded;
    }
    if (fault == ChainFault::OtherNetwork || fault == ChainFault::OtherDelay) {
      ChainCondition other = c;
      other.seed += 1000;
      if (fault == ChainFault::OtherNetwork) {
        other.jitterMs = c.jitterMs > 100 ? 40 : 200;
      }
      // Another network like this one, 20 to 100 ms slower throughout.
      if (fault == ChainFault::OtherDelay) other.baseDelayMs += 20 + 10.0 * (c.seed % 9);
      decoded = testing::runChain(sent, other).decoded;
    }
    if (fault == ChainFault::DecodedLate5 || fault == ChainFault::DecodedLate10) {
      decoded.insert(decoded.begin(), ms(fault == ChainFault::DecodedLate5 ? 5 : 10), 0.0);
    }
    if (fault == ChainFault::DecodedEarly5 || fault == ChainFault::DecodedEarly10) {
      decoded.erase(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(ms(fault == ChainFault::DecodedEarly5 ? 5 : 10)));
    }
    if (fault == ChainFault::CodecDelay) decoded.insert(decoded.begin(), v.chain.codecDelay, 0.0);
    const TrimLine& target = v.mapped[v.faulted];
    const auto at = decoded.begin() + static_cast<std::ptrdiff_t>(target.start);
    if (fault == ChainFault::MutedItem) std::fill_n(at, target.count, 0.0);
    if (fault == ChainFault::HalfGain) std::for_each(at, at + static_cast<std::ptrdiff_t>(target.count), [](double& s) { s *= 0.5; });
    if (fault == ChainFault::ReplacedItem) {
      // Another speech item's decoded audio, from its start, over this one's length.
      const TrimLine& other = v.mapped[v.faulted == 1 ? 0 : 1];
      std::vector<double> replacement(target.count, 0.0);
      for (std::uint64_t i = 0; i < target.count && other.start + i < decoded.size(); ++i) {
        replacement[i] = v.chain.decoded[other.start + i];
      }
      std::copy(replacement.begin(), replacement.end(), at);
    }
    testing::writeAudio(path("dec.wav"), format, c.rate, decoded);
    v.run = cut("--dry-run --json --verify sent.wav --sent-items undo.txt --trace trace.txt " + extra + " trim.txt");
    v.statuses = jsonValuesOf(v.run.out, "status");
    v.findings = jsonValuesOf(v.run.out, "id");
    return v;
  }
};

}  // namespace velmark
