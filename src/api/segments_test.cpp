/*
 * Checks how segmentation files are read and rewritten, by path and by open stream. The reading
 * tests feed irregular lines and compare the parsed numbers, tokens and line numbers. The
 * rewriting tests map items through a steady trace and compare the exact output and messages,
 * including what an output holds when a later item fails.
 */
#include "segments.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api_test_support.hpp"

namespace velmark {
namespace {

using apitest::readAll;
using apitest::Scratch;

TEST(Segments, ReadsItemLinesAsTheProgramDoes) {
  Scratch scratch;
  // Tabs and runs of blanks separate, a short line ends the items, text reads as 0.
  const std::string path = scratch.write("u.txt", "a b c 48000.5 e 64000 in out\n\ta  b c x e 12abc in out extra\n"
                                                  "a b c 1 e 2 in\na b c 3 e 4 in out\n");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  const std::optional<std::vector<SegmentItem>> items = readSegmentItemsStream(file, 10);
  std::fclose(file);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].line, 11u);
  EXPECT_EQ((*items)[0].start, 48000.5);
  EXPECT_EQ((*items)[0].length, 64000.0);
  EXPECT_EQ((*items)[1].line, 12u);
  EXPECT_EQ((*items)[1].start, 0.0);
  EXPECT_EQ((*items)[1].length, 12.0);
}

TEST(Segments, ReadsAFileWithTheCopiedTokens) {
  Scratch scratch;
  // The byte \xff is not valid UTF-8 and checks that tokens are kept byte for byte. The carriage
  // return follows a ninth token, so it cannot end up in token 8.
  const std::string path = scratch.write("u.txt", "a b c 48000.5 e 64000 in\xff.raw out.raw extra\r\n"
                                                  "a\tb c 1e3 e x in out\na b c 1 e 2 in\na b c 3 e 4 in out\n");
  std::vector<std::string> messages;
  const std::optional<std::vector<SegmentLine>> items = readSegmentsFile(path, collectMessages(messages));
  ASSERT_TRUE(items);
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].line, 1u);
  EXPECT_EQ((*items)[0].start, 48000.5);
  EXPECT_EQ((*items)[0].length, 64000.0);
  EXPECT_EQ((*items)[0].first, "in\xff.raw");
  EXPECT_EQ((*items)[0].second, "out.raw");
  EXPECT_EQ((*items)[1].line, 2u);
  // "1e3" is read in exponent form as 1000, and the length "x" as 0.
  EXPECT_EQ((*items)[1].start, 1000.0);
  EXPECT_EQ((*items)[1].length, 0.0);
  EXPECT_EQ((*items)[1].second, "out");

  const std::string missing = scratch.path("missing.txt");
  EXPECT_FALSE(readSegmentsFile(missing, collectMessages(messages)));
  // The list was checked to be empty above, so this message comes from the missing file alone.
  EXPECT_EQ(messages, std::vector<std::string>{"Failed to read undo_concat input file:" + missing + "\n"});
}

// The trace plays its audio 100 ms late, which is 1600 samples at 16000 a second. Start 0
// therefore becomes 1600 and start 16000 becomes 17600, while the lengths stay as they are. The
// ninth token "x" of the second item is not copied.
TEST(Segments, RewritesAFileAsTheProgramDoes) {
  Scratch scratch;
  const std::string tracePath = scratch.write("t.txt", apitest::steadyTraceText(401));
  const std::optional<TraceData> trace = readTraceFile(tracePath);
  ASSERT_TRUE(trace);
  const std::string items = scratch.write("u.txt", "a b c 0 e 16000 in.raw one.raw\na\tb c 16000 e 32000 in.raw two.raw x\n");
  const std::string out = scratch.path("trim.txt");
  std::vector<std::string> messages;
  EXPECT_TRUE(rewriteSegmentsFile(*trace, 16000, items, out, collectMessages(messages)));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(readAll(out), "astrip -sample -start 1600 -n 16000 in.raw one.raw\n"
                          "astrip -sample -start 17600 -n 32000 in.raw two.raw\n");

  // The trace's own file is never written over; an item that cannot be mapped ends it.
  EXPECT_FALSE(rewriteSegmentsFile(*trace, 16000, items, tracePath, collectMessages(messages)));
  EXPECT_EQ(messages, (std::vector<std::string>{"undo_concat output file is an input file:" + tracePath + "\n",
                                                "Failed to process undo_concat file!\n"}));
  messages.clear();
  // The second item starts at 1e9 samples; divided by 16000 that is the 62500 s shown in the first
  // message, far beyond the trace.
  const std::string bad = scratch.write("bad.txt", "a b c 0 e 16000 x y\na b c 1e9 e 1 x y\n");
  EXPECT_FALSE(rewriteSegmentsFile(*trace, 16000, bad, out, collectMessages(messages)));
  EXPECT_EQ(messages, (std::vector<std::string>{"Invalid item start position specified: 62500\n",
                                                "Failed to map position for item in line 2: s=1000000000.000000 "
                                                "m=1.000000\n",
                                                "Failed to process undo_concat file!\n"}));
  // The failed run has replaced the two lines of the earlier run, and the item before the failure
  // stays written.
  EXPECT_EQ(readAll(out), "astrip -sample -start 1600 -n 16000 x y\n");
}

TEST(Segments, RewritesAStreamCountingLinesOn) {
  Scratch scratch;
  const std::optional<TraceData> trace = readTraceFile(scratch.write("t.txt", apitest::steadyTraceText(401)));
  ASSERT_TRUE(trace);
  std::FILE* input = std::tmpfile();
  std::FILE* output = std::tmpfile();
  ASSERT_TRUE(input && output);
  std::fputs("a b c 0 e 16000 x y\na b c 1e9 e 1 x y\n", input);
  // The same stream was just written, so it must be repositioned before it can be read; this also
  // takes it back to the first line.
  std::rewind(input);
  std::vector<std::string> messages;
  EXPECT_FALSE(rewriteSegmentsStream(*trace, 16000, input, "in", output, "out", 10, collectMessages(messages)));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].rfind("Failed to map position for item in line 12: ", 0), 0u) << messages[1];
  std::rewind(output);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, output), nullptr);
  EXPECT_STREQ(line, "astrip -sample -start 1600 -n 16000 x y\n");
  // The rewriting only borrows the streams, so they are still open here and the test closes them.
  std::fclose(input);
  std::fclose(output);
}

}  // namespace
}  // namespace velmark
