// The real chain (tests/support/real_chain.hpp): opus at 16-32 kbps with its
// concealment and FEC, speexdsp's jitter buffer, speech from espeak-ng and music with a
// sustained chord. velmark's own mapping is checked against where each item really
// played, and velmark-cut --verify must flag each planted fault. A lean table; the
// sweep (tests/cut_real_chain_sweep.cpp) measures the verification's figures over
// many more conditions, correct cuts by rate band among them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "real_chain_fixture.hpp"

namespace velmark {
namespace {

const ChainCondition kHealthy[] = {
    {16000, 24000, true, 20, 0, 0, false, 1},
    {16000, 16000, true, 20, 100, 5, true, 2},
    {16000, 32000, false, 20, 300, 20, false, 3},
    {48000, 64000, false, 20, 60, 2, false, 4},
    {48000, 24000, true, 20, 200, 10, true, 5},
    {48000, 48000, false, 20, 300, 15, false, 6},
};

// velmark maps each item to where its first and last samples really played, where
// the frames that carried them were played as sent: to the sample, or one before it
// (velmark truncates its products of seconds and rate, which are not always exact).
TEST_F(RealChain, VelmarkMapsItemsWhereTheyReallyPlayed) {
  SKIP_FOR_RAW_ONLY();
  std::size_t checked = 0;
  for (const ChainCondition& c : {kHealthy[1], kHealthy[4]}) {
    const ChainVerified v = verify(c, ChainFault::None);
    ASSERT_EQ(v.mapped.size(), v.chain.firstPlayed.size()) << c.name();
    for (std::size_t i = 0; i < v.mapped.size(); ++i) {
      if (v.chain.firstPlayed[i]) {
        EXPECT_LE(*v.chain.firstPlayed[i] - v.mapped[i].start, 1u) << c.name() << ", item " << i;
        ++checked;
      }
      if (v.chain.lastPlayed[i]) {
        EXPECT_LE(*v.chain.lastPlayed[i] - (v.mapped[i].start + v.mapped[i].count - 1), 1u) << c.name() << ", item " << i;
        ++checked;
      }
    }
    EXPECT_GT(v.chain.concealed, 0u) << c.name();
  }
  EXPECT_GE(checked, 16u);
}

// Each planted fault is flagged (the exit status, and an item or the run flagged), in
// a condition of each rate, its fault in a speech item (even seed) or the chord pad
// (odd). Whether each is flagged under its own name is measured by the sweep.
class PlantedFault : public RealChain, public ::testing::WithParamInterface<ChainFault> {};

TEST_P(PlantedFault, IsFlagged) {
  SKIP_FOR_RAW_ONLY();
  const ChainCondition conditions[] = {
      {16000, 16000, true, 20, 100, 5, true, 11},
      {48000, 32000, false, 20, 200, 10, false, 12},
      {48000, 24000, true, 20, 60, 3, false, 13},
  };
  for (const ChainCondition& c : conditions) {
    const ChainVerified v = verify(c, GetParam());
    const std::string what = std::string(faultName(GetParam())) + ", " + c.name() + "\n" + v.run.out + v.run.err;
    EXPECT_EQ(v.run.status, 1) << what;
    const bool itemFlagged = std::any_of(v.statuses.begin(), v.statuses.end(), [](const std::string& s) { return s != "ok"; });
    EXPECT_TRUE(itemFlagged || !v.findings.empty()) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(RealChain, PlantedFault,
                         ::testing::Values(ChainFault::ItemLate3, ChainFault::ItemLate5, ChainFault::ItemEarly20,
                                           ChainFault::DecodedLate5, ChainFault::DecodedEarly10, ChainFault::CodecDelay,
                                           ChainFault::OtherItems, ChainFault::OtherNetwork, ChainFault::OtherDelay,
                                           ChainFault::MutedItem, ChainFault::SwappedItems, ChainFault::ReplacedItem),
                         [](const ::testing::TestParamInfo<ChainFault>& info) {
                           std::string name;
                           for (const char ch : std::string(faultName(info.param))) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           }
                           return name;
                         });

// Conditions the verification once judged wrong, each judged right now: another
// play-out whose items mostly share one lag, or split between two, is not a decoded
// file's offset; a late decoded file with its chord pad matched a period away still
// is; plucked notes and voiced speech whose envelope reads a few ms late are not
// matched a pitch period away.
TEST_F(RealChain, NamedForWhatTheyAre) {
  SKIP_FOR_RAW_ONLY();
  const struct {
    ChainCondition condition;
    ChainFault fault;
  } cases[] = {
      {{48000, 64000, false, 20, 40, 1, false, 2206}, ChainFault::OtherDelay},  // was decoded-offset
      {{48000, 64000, false, 20, 40, 1, false, 1206}, ChainFault::OtherDelay},  // was no finding
      {{16000, 32000, false, 20, 300, 20, false, 203}, ChainFault::DecodedLate10},
      {{16000, 32000, true, 20, 60, 3, false, 9126}, ChainFault::None},       // plucked notes were misaligned
      {{16000, 12000, true, 20, 300, 20, false, 3113}, ChainFault::None},     // and a voice
  };
  for (const auto& c : cases) {
    const ChainVerified v = verify(c.condition, c.fault);
    EXPECT_EQ(judged(v, c.fault, v.mapped.size()), "") << faultName(c.fault) << ", " << c.condition.name() << "\n"
                                                        << v.run.out << v.run.err;
  }
}

}  // namespace
}  // namespace velmark
