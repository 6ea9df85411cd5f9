/*
 * Compares the one-pass mapping with the run over a stored trace, giving both the same text and
 * item and requiring sameRun() to accept the pair. Random traces cover ordinary input, and faulty
 * streams cover read errors. A small table then pins the exact messages and outcomes, which a
 * comparison of two runs could not do if both were wrong alike.
 */
#include "one_pass.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

#include "fault_streams.hpp"
#include "random_inputs.hpp"
#include "single_item_runs.hpp"
#include "test_support.hpp"

namespace velmark {
namespace {

TEST(OnePass, GivesWhatTheStoredTraceGives) {
  std::mt19937_64 random(23);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = testing::randomTrace(random);
    // Items in seconds on the timestamps' own scale, around the wrap as well.
    double start = testing::randomItemValue(random);
    // 4294967.296 seconds is 2^32 milliseconds, so about a third of the items start one full
    // 32-bit turn later.
    if (random() % 3 == 0) start += 4294967.296;
    const double length = testing::randomItemValue(random);
    // Reading moves a stream's position, so each run gets its own.
    std::FILE* a = testing::memoryStream(text);
    std::FILE* b = testing::memoryStream(text);
    const testing::SingleItemRun stored = testing::storedRun(a, start, length);
    const testing::SingleItemRun onePass = testing::onePassRun(b, start, length);
    // Closed before the check, because a failing ASSERT returns from the test at once.
    std::fclose(a);
    std::fclose(b);
    ASSERT_TRUE(testing::sameRun(stored, onePass))
        << text << "item " << start << " " << length << "\nstored: " << stored.err << "one pass: " << onePass.err;
  }
}

TEST(OnePass, ReadErrorsAtEveryPosition) {
  SKIP_WITHOUT_FAULT_STREAMS();
  std::mt19937_64 random(29);
  for (int round = 0; round < 30; ++round) {
    const std::string text = testing::randomTrace(random);
    const double start = testing::randomItemValue(random);
    // Goes up to and including text.size(), so the error also strikes after the last character,
    // where the end of the file would be.
    for (std::size_t k = 0; k <= text.size(); ++k) {
      testing::FaultyReader first{text, k};
      testing::FaultyReader second{text, k};
      std::FILE* a = testing::openFaultyReader(first);
      std::FILE* b = testing::openFaultyReader(second);
      const testing::SingleItemRun stored = testing::storedRun(a, start, 1.0);
      const testing::SingleItemRun onePass = testing::onePassRun(b, start, 1.0);
      std::fclose(a);
      std::fclose(b);
      ASSERT_TRUE(testing::sameRun(stored, onePass)) << text << "read error at " << k << "\nstored: " << stored.err
                                                     << "one pass: " << onePass.err;
    }
  }
}

TEST(OnePass, MessagesInTheirOrder) {
  // A validation failure is held back: a read failure or too few entries, found
  // later, comes first and alone; a mapping failure only follows a good trace.
  const struct {
    const char* name;
    std::string text;
    OnePassOutcome outcome;
    std::string err;
  } cases[] = {
      {"two entries, the second bad", "1;0;-1;10;0\n2;0;-1;5;0\n", OnePassOutcome::TraceFailed,
       "jbmTraceFile not valid, contains too few entries\nFailed to parse jbmTraceFile: mem.txt\n"},
      {"bad, then many", "1;0;-1;10;0\n2;0;-1;5;0\n3;40;-1;30;0\n4;60;-1;40;0\n", OnePassOutcome::TraceFailed,
       "Error in JBM trace file at line 2: playTime not strictly increasing\n"
       "Failed to validate jbmTraceFile: mem.txt\n"},
      {"start past the end", "1;0;-1;10;0\n2;20;-1;30;0\n3;40;-1;50;0\n", OnePassOutcome::MappingFailed,
       "Invalid item start position specified: 5\n"},
  };
  for (const auto& c : cases) {
    std::FILE* file = testing::memoryStream(c.text);
    const testing::SingleItemRun run = testing::onePassRun(file, 5.0, 1.0);
    std::fclose(file);
    EXPECT_EQ(run.outcome, c.outcome) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

}  // namespace
}  // namespace velmark
