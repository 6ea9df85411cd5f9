// Hostile inputs and failing I/O, run through the built tool: each either works or
// fails with its documented message and exit status.

#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "tool_fixture.hpp"

namespace velmark {
namespace {

const std::string kFourEntries = "1;0;0;0;0\n2;20;0;20;0\n3;40;0;40;0\n";

class Hostile : public Tool {};

std::string printed(double value) {
  char text[512];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

TEST_F(Hostile, HugeLinesWithoutLineEnd) {
  const std::string digits(50 << 20, '7');
  // A fourth trace line of 50 MB, its last field a number too large for any type.
  dir.write("long.txt", kFourEntries + "4;60;0;60;" + digits);
  expectRun(run("16000 0 16000 long.txt"), 0, "-start 0 -n 960\n", "", "trace");
  // One item whose eighth token is 50 MB, copied whole.
  dir.write("u.txt", "a b c 48000 e 64000 x " + digits);
  expectRun(run("-file 16000 trace.txt u.txt o.txt"), 0, "", "", "batch");
  EXPECT_EQ(file("o.txt"), "astrip -sample -start 49600 -n 63999 x " + digits + "\n");
}

TEST_F(Hostile, AMillionFields) {
  std::string fields;
  for (int i = 0; i < 1000000; ++i) fields += ";9";
  dir.write("wide.txt", kFourEntries + "4;60;0;60;1" + fields + "\n");
  expectRun(run("16000 0 16000 wide.txt"), 0, "-start 0 -n 960\n", "", "trace");
  std::string tokens;
  for (int i = 0; i < 1000000; ++i) tokens += " z";
  dir.write("u.txt", "a b c 48000 e 64000 x y" + tokens + "\n" + kItem);
  expectRun(run("-file 16000 trace.txt u.txt o.txt"), 0, "", "", "batch");
  EXPECT_EQ(file("o.txt"), "astrip -sample -start 49600 -n 63999 x y\n" + kMappedItem);
}

TEST_F(Hostile, NulBytesInsideLines) {
  using namespace std::string_literals;
  dir.write("zeros.txt", "1;0\0junk;0;0;0\n2;20;0;20\0x;0\n3;40;0;40;0\n4;60;0;60;0\n"s);
  expectRun(run("16000 0 16000 zeros.txt"), 0, "-start 0 -n 960\n", "", "trace");
  dir.write("u.txt", "a b c 48000 e 64000 in\0.raw o\0ut\n"s);
  expectRun(run("-file 16000 trace.txt u.txt o.txt"), 0, "", "", "batch");
  EXPECT_EQ(file("o.txt"), "astrip -sample -start 49600 -n 63999 in\0.raw o\0ut\n"s);
}

TEST_F(Hostile, AMillionCommentLines) {
  std::string comments;
  for (int i = 0; i < 1000000; ++i) comments += "# comment\n";
  dir.write("comments.txt", comments + kFourEntries + "4;10;0;10;0\n");
  expectRun(run("16000 0 16000 comments.txt"), 255, "",
            "Error in JBM trace file at line 1000004: playTime not strictly increasing\n"
            "Failed to validate jbmTraceFile: comments.txt\n",
            "line numbers count comments");
}

TEST_F(Hostile, NumbersWithAHundredThousandDigits) {
  const std::string zeros(100000, '0');
  dir.write("digits.txt", "1;0;0;0;0\n2;20" + zeros + ";0;20;0\n3;40;0;40;0\n");
  // The timestamp saturates; the step back to 40 then counts as a wrap.
  expectRun(run("16000 0 0 digits.txt"), 0, "-start 0 -n 0\n", "", "saturated timestamp");
}

TEST_F(Hostile, ArgumentsWithAHundredThousandDigits) {
  // A Windows command line holds 32,767 characters at most.
  const std::string zeros(toolIsWindows() ? 10000 : 100000, '0');
  // Each argument is 100 kB: too long together for one shell command line.
  dir.write("fs.txt", "1" + zeros);
  dir.write("s.txt", "0." + zeros + "1");
  // Fs saturates, s is a tiny fraction and m infinite: the item runs to the end of the trace.
  expectRun(run("\"$(cat fs.txt)\" \"$(cat s.txt)\" \"$(cat fs.txt)\" trace.txt"), 0,
            "-start 429496729 -n 34359738360\n", "", "long arguments");
}

TEST_F(Hostile, RatesAndSampleValuesAtTheLimits) {
  const ExpectedRun cases[] = {
      {"4294967295 0 0 trace.txt", 0, "-start 429496729 -n 0\n", ""},
      {"4294967296 0 0 trace.txt", 0, "-start 429496729 -n 0\n", ""},
      {"-1 0 0 trace.txt", 0, "-start 429496729 -n 0\n", ""},
      {"-4294967295 0 16 trace.txt", 0, "-start 0 -n 8\n", ""},
      {"0 -1 0 trace.txt", 255, "", "Invalid item start position specified: -inf\nFailed to map position: s=-1.000000 m=0.000000\n"},
      {"16000 1e999 0 trace.txt", 255, "", "Invalid item start position specified: inf\nFailed to map position: s=inf m=0.000000\n"},
      {"16000 -1e308 0 trace.txt", 255, "",
       "Invalid item start position specified: -6.25e+303\nFailed to map position: s=" + printed(-1e308) +
           " m=0.000000\n"},
      {"16000 0 1e308 trace.txt", 0, "-start 1600 -n 128000\n", ""},
  };
  for (const auto& c : cases) expectRun(run(c.args), c.status, c.out, c.err, c.args);
}

TEST_F(Hostile, FileSizeLimit) {
  SKIP_FOR_WINDOWS("file-size limits (ulimit -f, SIGXFSZ) are POSIX's");
  std::string items;
  for (int i = 0; i < 200; ++i) items += kItem;
  dir.write("u.txt", items);
  // A file-size limit, with its signal at the default, which would end the process.
  expectRun(runShell("ulimit -f 1; \"$VELMARK\" -file 16000 trace.txt u.txt o.txt", dir.path()), 255, "",
            "Failed to write undo_concat output file:o.txt\nFailed to process undo_concat file!\n", "ulimit -f");
  EXPECT_LT(file("o.txt").size(), items.size());
  // And an item after them that cannot be mapped: both are told, the lost lines first.
  dir.write("u.txt", items + "a b c 6416000 e 0 late.raw x.raw\n");
  expectRun(runShell("ulimit -f 1; \"$VELMARK\" -file 16000 trace.txt u.txt o.txt", dir.path()), 255, "",
            "Invalid item start position specified: 401\nFailed to write undo_concat output file:o.txt\n"
            "Failed to map position for item in line 201: s=6416000.000000 m=0.000000\n"
            "Failed to process undo_concat file!\n",
            "ulimit -f, then an item that cannot be mapped");
}

TEST_F(Hostile, ReaderGoneAway) {
  expectRun(testing::runShellIntoClosedPipe("\"$VELMARK\" 16000 48000 64000 trace.txt", dir.path()), 255, "",
            "Failed to write result to standard output\n", "closed pipe");
}

TEST_F(Hostile, ClosedStandardDescriptors) {
  SKIP_FOR_WINDOWS("descriptors closed by the shell are POSIX's; Wine loses the exit status without 1 and 2");
  dir.write("u.txt", kItem + "a b c 6416000 e 0 late.raw x.raw\n");
  // Without standard output and error the output file is the first file opened: the
  // diagnostics must not land in it.
  RunResult r = runShell("\"$VELMARK\" -file 16000 trace.txt u.txt o.txt 1>&- 2>&-", dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(file("o.txt"), kMappedItem);
  // A result sent to a closed standard output is lost: a failure, never a success.
  expectRun(runShell("\"$VELMARK\" 16000 48000 64000 trace.txt 1>&-", dir.path()), 255, "",
            "Failed to write result to standard output\n", "single item, closed output");
  dir.write("one.txt", kItem);
  expectRun(runShell("\"$VELMARK\" -file 16000 trace.txt one.txt o.txt 0<&- 1>&-", dir.path()), 0, "", "",
            "batch, closed input and output");
  EXPECT_EQ(file("o.txt"), kMappedItem);
}

// AddressSanitizer reserves more address space than any memory limit below allows.
#define SKIP_UNDER_A_SANITIZER()                                               \
  if (VELMARK_SANITIZED) GTEST_SKIP() << "a sanitized build cannot run under ulimit -v"; \
  SKIP_FOR_WINDOWS("Wine cannot start under a memory limit (ulimit -v)");   \
  SKIP_FOR_AN_EMULATOR("qemu-user cannot start under a memory limit (ulimit -v)")

TEST_F(Hostile, EndlessLinesRunInConstantMemory) {
  SKIP_UNDER_A_SANITIZER();
  // One line of 400 MB: read to its end (as wc -l would) in memory far below what
  // the line would take. (Not an endless one: its run would end only by a timeout.)
  const std::string line = "head -c 400000000 /dev/zero | (ulimit -v 100000; \"$VELMARK\" ";
  expectRun(runShell(line + "16000 0 100 /dev/stdin)", dir.path()), 255, "",
            "jbmTraceFile not valid, contains too few entries\nFailed to parse jbmTraceFile: /dev/stdin\n", "trace");
  expectRun(runShell(line + "-file 16000 trace.txt /dev/stdin o.txt)", dir.path()), 0, "", "", "items");
  EXPECT_EQ(file("o.txt"), "");
}

TEST_F(Hostile, OutOfMemoryIsADiagnostic) {
  SKIP_UNDER_A_SANITIZER();
  // Nothing of the trace is held, in either mode: a trace of 20,000,000 lines (far
  // more entries than the limit holds) is read to its end, and its first fault told.
  dir.write("one.txt", kItem);
  for (const std::string args : {"-file 16000 /dev/stdin one.txt o.txt", "16000 0 100 /dev/stdin"}) {
    expectRun(runShell("yes '1;2;3;4;5' | head -n 20000000 | (ulimit -v 100000; \"$VELMARK\" " + args + ")", dir.path()), 255,
              "", "Error in JBM trace file at line 2: playTime not strictly increasing\nFailed to validate jbmTraceFile: /dev/stdin\n",
              "long trace: " + args);
  }
  // Tokens 7 and 8 are copied whole, so they are held whole.
  expectRun(runShell("{ printf '" + kItem + "a b c 0 e 0 '; yes x | tr -d '\\n'; } | (ulimit -v 100000; "
                     "\"$VELMARK\" -file 16000 trace.txt /dev/stdin o.txt)", dir.path()),
            255, "", "Out of memory reading undo_concat input file:/dev/stdin\nFailed to process undo_concat file!\n",
            "endless copied token");
  EXPECT_EQ(file("o.txt"), kMappedItem);
  // Endless items: whether they or the trace's reading that they crowd out meet the
  // limit, the items are what ran out of memory.
  for (const std::string trace : {"trace.txt", VELMARK_EXAMPLES "/trace.txt"}) {
    expectRun(runShell("yes 'a b c 1 d 2 e f' | (ulimit -v 100000; \"$VELMARK\" -file 16000 '" + trace +
                           "' /dev/stdin o.txt)", dir.path()),
              255, "", "Out of memory reading undo_concat input file:/dev/stdin\nFailed to process undo_concat file!\n",
              "endless items, " + trace);
  }
}

TEST_F(Hostile, FifoClosedEarly) {
  ASSERT_EQ(runShell("mkfifo t.fifo u.fifo", dir.path()).status, 0);
  expectRun(runShell("printf '1;0;0;0;0\\n' >t.fifo & \"$VELMARK\" 16000 0 0 t.fifo; s=$?; wait; exit $s", dir.path()),
            255, "", "jbmTraceFile not valid, contains too few entries\nFailed to parse jbmTraceFile: t.fifo\n", "trace");
  expectRun(runShell("printf '" + kItem.substr(0, kItem.size() - 1) + "' >u.fifo & \"$VELMARK\" -file 16000 trace.txt u.fifo o.txt; s=$?; wait; exit $s", dir.path()),
            0, "", "", "undo_concat");
  EXPECT_EQ(file("o.txt"), kMappedItem);
}

}  // namespace
}  // namespace velmark
