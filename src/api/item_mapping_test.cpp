/*
 * Checks item mapping on steady traces written to scratch files, first with single items whose
 * results are known, then with a large random batch. The batch test takes mapItem as its reference
 * and compares both the results and the messages of mapItems with those of one call per item.
 */
#include "item_mapping.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "api_test_support.hpp"

namespace velmark {
namespace {

using apitest::Scratch;

// Throws instead of handing back an empty trace, so a test stops here rather than going on without
// its input.
TraceData readOrFail(const std::string& path) {
  std::optional<TraceData> trace = readTraceFile(path);
  if (!trace) throw std::runtime_error("cannot read " + path);
  return std::move(*trace);
}

TEST(ItemMapping, OneItemInSamples) {
  Scratch scratch;
  const TraceData trace = readOrFail(scratch.write("t.txt", apitest::steadyTraceText(401)));
  // Sent at 4 s, played 100 ms later: 1600 samples at 16 kHz.
  EXPECT_EQ(mapItem(trace, 16000, 64000, 64000), (MappedItem{65600, 64000}));
  std::vector<std::string> messages;
  EXPECT_FALSE(mapItem(trace, 16000, 16000 * 9, 100, collectMessages(messages)));
  EXPECT_EQ(messages, (std::vector<std::string>{"Invalid item start position specified: 9\n"}));
  messages.clear();
  // A start at -2 s maps below sample 0: no sample count.
  EXPECT_FALSE(mapItem(trace, 16000, -32000, 100, collectMessages(messages)));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Invalid item start position specified: -2", 0), 0u) << messages[0];
}

TEST(ItemMapping, ManyItemsInOneWalkGiveWhatEachGivesAlone) {
  Scratch scratch;
  const TraceData trace = readOrFail(scratch.write("t.txt", apitest::steadyTraceText(2001)));
  std::mt19937 random(7);
  // At 16 kHz the starts range from -0.125 s to 43.75 s, so some may lie before sample 0; a length
  // is a quarter of such a draw and can be negative too.
  std::uniform_real_distribution<double> position(-2000.0, 700000.0);
  std::vector<double> starts;
  std::vector<double> lengths;
  for (int k = 0; k < 500; ++k) {
    // Every 50th start is a whole number of samples and every 7th length is 0, mixed in among
    // fractional values.
    starts.push_back(k % 50 == 0 ? std::floor(position(random)) : position(random));
    lengths.push_back(k % 7 == 0 ? 0.0 : position(random) / 4);
  }
  starts.push_back(1e12);  // past the trace
  lengths.push_back(1);
  std::vector<std::optional<MappedItem>> results(starts.size());
  std::vector<std::string> messages;
  EXPECT_FALSE(mapItems(trace, 16000, starts, lengths, results, collectMessages(messages)));
  std::vector<std::string> expected;
  // `expected` gathers the messages of all the single calls, so the comparison after the loop
  // checks their order as well as their text.
  for (std::size_t k = 0; k < starts.size(); ++k) {
    EXPECT_EQ(results[k], mapItem(trace, 16000, starts[k], lengths[k], collectMessages(expected))) << k;
  }
  EXPECT_EQ(messages, expected);
  EXPECT_FALSE(results.back());

  const std::vector<double> none;
  std::vector<std::optional<MappedItem>> noResults;
  // With nothing to map no item has failed, so the batch counts as a success.
  EXPECT_TRUE(mapItems(trace, 16000, none, none, noResults));
  std::vector<std::string> wrong;
  EXPECT_FALSE(mapItems(trace, 16000, starts, none, results, collectMessages(wrong)));
  EXPECT_EQ(wrong, (std::vector<std::string>{"Items not mapped: starts, lengths and results differ in size\n"}));
}

}  // namespace
}  // namespace velmark
