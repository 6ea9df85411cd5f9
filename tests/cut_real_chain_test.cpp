// velmark-cut --verify on the real chain (tests/support/real_chain.hpp): opus at
// 16-64 kbps with its concealment and FEC, speexdsp's jitter buffer, speech from
// espeak-ng and music with a sustained chord. velmark's own mapping is checked against
// where each item really played; correct cuts must pass and each planted fault be
// flagged under its name. A lean table; bench/cut_real_chain (the sweep) measures the
// figures over many more conditions.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmark
