#include "one_pass.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

#include "fault_streams.hpp"
#include "single_item_runs.hpp"
#include "test_support.hpp"

namespace velmark {
namespace {

// A random trace text: mostly good frames, with concealment, wraps, timestamps that
// step back past a wrap, every kind of validation error now and then, comments,
// CRLF, extra fields and blanks, and sometimes a short line that ends the data.
std::string randomTrace(std::mt19937_64& random) {
  const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  std::string text;
  const int count = static_cast<int>(random() % 40);
  std::int64_t rtp = chance(30) ? 4294967296 - 20 * static_cast<std::int64_t>(random() % 10) : random() % 1000;
  double play = static_cast<double>(random() % 100);
  const int errorRate = chance(50) ? 0 : 3;
  for (int k = 0; k < count; ++k) {
    if (chance(5)) text += "# comment\n";
    std::int64_t ts = rtp % 4294967296;
    if (chance(10)) ts = -1;
    if (chance(2)) ts = rtp + 4294967296;  // above 32 bits: passes, then steps back
    if (chance(errorRate)) ts = chance(50) ? rtp - 40 : -5;
    double playTime = play;
    if (chance(errorRate)) playTime = play - 30;
    std::int64_t rcv = chance(30) ? -1 : static_cast<std::int64_t>(play) - static_cast<std::int64_t>(random() % 50);
    if (chance(errorRate)) rcv = static_cast<std::int64_t>(play) + 5;
    text += std::to_string(k) + ";" + (chance(5) ? " " : "") + std::to_string(ts) + ";" + std::to_string(rcv) + ";" +
            std::to_string(playTime) + ";" + (chance(20) ? "1" : "0");
    if (chance(10)) text += ";126;extra";
    text += chance(20) ? "\r\n" : "\n";
    if (chance(2)) text += "1;2;3\n";  // ends the data
    rtp += chance(10) ? 60 : 20;
    play += 20 + static_cast<double>(random() % 8) / 4;
  }
  return text;
}

double randomItemValue(std::mt19937_64& random) {
  const double picks[] = {0, -1, 0.0005, 1e300, -1e300, std::numeric_limits<double>::infinity(), std::nan("")};
  if (random() % 4 == 0) return picks[random() % 7];
  return static_cast<double>(static_cast<std::int64_t>(random() % 9000000) - 100000) / 1000.0;
}

TEST(OnePass, GivesWhatTheStoredTraceGives) {
  std::mt19937_64 random(23);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = randomTrace(random);
    // Items in seconds on the timestamps' own scale, around the wrap as well.
    double start = randomItemValue(random);
    if (random() % 3 == 0) start += 4294967.296;
    const double length = randomItemValue(random);
    std::FILE* a = testing::memoryStream(text);
    std::FILE* b = testing::memoryStream(text);
    const testing::SingleItemRun stored = testing::storedRun(a, start, length);
    const testing::SingleItemRun onePass = testing::onePassRun(b, start, length);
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
    const std::string text = randomTrace(random);
    const double start = randomItemValue(random);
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
