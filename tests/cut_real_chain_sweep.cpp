// The sweep of velmark-cut --verify on the real chain: correct cuts over rates,
// bitrates and networks, by rate band, and each planted fault in several conditions.
// Prints the figures; run once by hand (it is not one of the suite's tests):
//   build/tests/velmark_cut_real_chain_sweep [--gtest_filter=*Faults*]

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "real_chain_fixture.hpp"

namespace velmark {
namespace {

// Runs the real chain under many conditions, has velmark-cut verify the result, and prints how
// often the verdicts were right, instead of failing on a wrong one. Each condition goes through
// the fixture's verify(), and judged() turns the outcome into an empty text when it is right or a
// description when it is not. The environment steers the runs: SEED shifts the seeds of the two
// sweeps, CHAIN picks one condition to print in full, and COST_DIR names the folder for timing
// material. Without their variable, the last two tests skip themselves.
TEST_F(RealChain, CorrectCutsByRateBand) {
  struct Band {
    std::size_t items = 0, flagged = 0, unverifiable = 0, conditions = 0, findings = 0;
  };
  std::map<std::string, Band> bands;
  const struct {
    double jitter, loss;
    bool bursty;
  } networks[] = {{0, 0, false}, {60, 3, false}, {150, 10, true}, {300, 20, false}, {300, 20, true}};
  // SEED moves the conditions' seeds, for a second look on other networks.
  const char* moved = std::getenv("SEED");
  // The loops below use 70 seeds, 100 to 169, so SEED=70 gives a wholly new set. Text that is not
  // a number counts as 0.
  std::uint32_t seed = 100 + (moved != nullptr ? static_cast<std::uint32_t>(std::atoi(moved)) : 0u);
  for (const std::uint32_t rate : {16000u, 48000u}) {
    for (const int bitrate : {6000, 8000, 12000, 16000, 24000, 32000, 64000}) {
      for (const auto& n : networks) {
        // Speech is forced up to 12 kbps; above that, even seeds choose it. As there are five
        // networks, a given network's seed changes parity from one bitrate to the next and meets
        // both settings.
        const ChainCondition c{rate, bitrate, seed % 2 == 0 || bitrate <= 12000, 20, n.jitter, n.loss, n.bursty, seed};
        ++seed;
        const ChainVerified v = verify(c, ChainFault::None);
        char key[64];
        // The space before 6-12 keeps the columns even and sorts the low band first in the map;
        // without it "6" would come after "16".
        std::snprintf(key, sizeof key, "%s kbps, %u Hz", bitrate <= 12000 ? " 6-12" : "16-64", rate);
        Band& band = bands[key];
        ++band.conditions;
        // Counts conditions with at least one finding, not the findings themselves.
        if (!v.findings.empty()) ++band.findings;
        for (const std::string& status : v.statuses) {
          ++band.items;
          if (status == "unverifiable") ++band.unverifiable;
          // Whatever is neither ok nor unverifiable counts as flagged, and as these cuts are
          // correct, each one is a false alarm.
          if (status != "ok" && status != "unverifiable") ++band.flagged;
        }
        const std::string wrong = judged(v, ChainFault::None, v.mapped.size());
        if (!wrong.empty()) std::printf("  %s: %s\n", c.name().c_str(), wrong.c_str());
      }
    }
  }
  // The widths must match those of the rows below; the longest key, "16-64 kbps, 48000 Hz", fills
  // its 20 characters exactly.
  std::printf("%-20s %10s %6s %8s %13s %9s\n", "band", "conditions", "items", "flagged", "unverifiable", "findings");
  for (const auto& [key, b] : bands) {
    std::printf("%-20s %10zu %6zu %8zu %13zu %9zu\n", key.c_str(), b.conditions, b.items, b.flagged, b.unverifiable,
                b.findings);
  }
}

TEST_F(RealChain, PlantedFaults) {
  const char* moved = std::getenv("SEED");
  // Added to each base seed, so the six conditions keep their settings and only the seeds move.
  const std::uint32_t by = moved != nullptr ? static_cast<std::uint32_t>(std::atoi(moved)) : 0u;
  const ChainCondition bases[] = {
      {16000, 8000, true, 20, 150, 10, true, 201 + by},   {16000, 16000, true, 20, 60, 3, false, 202 + by},
      {16000, 32000, false, 20, 300, 20, false, 203 + by}, {48000, 12000, true, 20, 100, 5, true, 204 + by},
      {48000, 24000, true, 20, 200, 15, false, 205 + by},  {48000, 64000, false, 20, 40, 1, false, 206 + by},
  };
  const ChainFault faults[] = {ChainFault::ItemLate3,     ChainFault::ItemLate5,      ChainFault::ItemEarly20,
                               ChainFault::DecodedLate5,  ChainFault::DecodedLate10,  ChainFault::DecodedEarly5,
                               ChainFault::DecodedEarly10, ChainFault::CodecDelay,    ChainFault::OtherItems,
                               ChainFault::OtherNetwork,  ChainFault::OtherDelay,     ChainFault::MutedItem,
                               ChainFault::SwappedItems,  ChainFault::ReplacedItem,   ChainFault::HalfGain};
  std::size_t all = 0, right = 0;
  for (const ChainFault fault : faults) {
    // `flagged` asks only for exit status 1, `named` for a verdict that judged() accepts, so a
    // fault that is noticed but given another name raises the first and not the second.
    std::size_t named = 0, flagged = 0;
    for (const ChainCondition& c : bases) {
      const ChainVerified v = verify(c, fault);
      const std::string wrong = judged(v, fault, v.mapped.size());
      if (wrong.empty()) ++named;
      if (v.run.status == 1) ++flagged;
      if (!wrong.empty()) std::printf("  %s, %s: %s\n", faultName(fault), c.name().c_str(), wrong.c_str());
    }
    std::printf("%-66s flagged %zu of %zu, as it is %zu\n", faultName(fault), flagged, std::size(bases), named);
    // Grows by six for each of the 15 faults, to 90 in the end.
    all += std::size(bases);
    right += named;
  }
  std::printf("planted: %zu, judged right: %zu\n", all, right);
}

}  // namespace
}  // namespace velmark

namespace velmark {
namespace {
// One condition's JSON, for a closer look: CHAIN="rate bitrate voice jitter loss bursty seed [fault]".
TEST_F(RealChain, Show) {
  const char* chain = std::getenv("CHAIN");
  if (chain == nullptr) GTEST_SKIP() << "CHAIN not set";
  // The zeros stand for whatever CHAIN leaves out, as sscanf does not touch the variables it has
  // no text for; the fault may thus be omitted.
  unsigned rate = 0, seed = 0;
  int bitrate = 0, voice = 0, bursty = 0, fault = 0;
  double jitter = 0, loss = 0;
  std::sscanf(chain, "%u %d %d %lf %lf %d %u %d", &rate, &bitrate, &voice, &jitter, &loss, &bursty, &seed, &fault);
  // The 20 is fixed and not read from CHAIN. "16000 8000 1 150 10 1 201" repeats the first base
  // condition of PlantedFaults with SEED unset.
  const ChainCondition c{rate, bitrate, voice != 0, 20, jitter, loss, bursty != 0, seed};
  // The fault is given as the number of its ChainFault enumerator, so changing their order changes
  // what a saved CHAIN means.
  const ChainVerified v = verify(c, static_cast<ChainFault>(fault));
  std::printf("%s\n%s%s", c.name().c_str(), v.run.out.c_str(), v.run.err.c_str());
}
}  // namespace
}  // namespace velmark

namespace velmark {
namespace {
// Material for the cost of --verify: about ten minutes at 48 kHz, over a hundred
// items (speech in many voices and rates, chord pads and plucked notes), sent through
// one condition, its files left in $COST_DIR (sent.wav, dec.wav, trace.txt, undo.txt,
// trim.txt) for timing by hand.
TEST_F(RealChain, CostMaterial) {
  const char* into = std::getenv("COST_DIR");
  if (into == nullptr) GTEST_SKIP() << "COST_DIR not set";
  const std::vector<std::string> voices = {"en-gb", "en-us+f3", "en-gb-scotland+m3", "en-029+f2", "en-gb-x-rp+m7",
                                           "de+f4", "fr+m2", "es", "en-us+m1", "en-gb+f1"};
  std::vector<ChainItem> items;
  // The size is checked only between rounds, so the last round is completed and the total may pass
  // 110.
  for (std::uint32_t round = 0; items.size() < 110; ++round) {
    for (ChainItem& item : testing::speechItems(48000, voices, round, dir.path())) items.push_back(std::move(item));
    items.push_back(testing::chordPad(48000, 5.0));
    items.push_back(testing::pluckedNotes(48000, 4.0, round));
  }
  const testing::SentItems sent = testing::concatenate(items);
  const ChainCondition c{48000, 32000, false, 20, 100, 5, false, 7};
  const ChainRun chain = testing::runChain(sent, c);
  std::vector<std::string> outs;
  // One output name per item, in the order in which they were joined.
  for (std::size_t i = 0; i < items.size(); ++i) outs.push_back("item" + std::to_string(i) + ".wav");
  const std::string to = std::string(into) + "/";
  testing::writeAudio(to + "sent.wav", TestFormat::Wav16Stereo, 48000, sent.samples);
  testing::writeAudio(to + "dec.wav", TestFormat::Wav16Stereo, 48000, chain.decoded);
  // The first pair spells out its type because the loop's braced list needs one to deduce from;
  // the second then converts to it.
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"trace.txt", chain.playout.text()},
                                    {"undo.txt", sent.undoConcat("dec.wav", outs)}}) {
    std::FILE* file = std::fopen((to + name).c_str(), "wb");
    // The folder must already exist, since fopen creates no directories; the assertion stops the
    // test before a null file is written to.
    ASSERT_NE(file, nullptr) << to + name;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  std::printf("%zu items, %.1f s\n", items.size(), static_cast<double>(sent.samples.size()) / 48000);
}
}  // namespace
}  // namespace velmark
