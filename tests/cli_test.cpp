// Whole-program behaviour: standard output, standard error, exit status and output
// files of the built tool, byte for byte.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "tool_fixture.hpp"

namespace velmark {
namespace {

// Help text that the tool must print on standard error, byte for byte, when its arguments fit
// neither mode. It is matched as one whole string, so a changed blank or line end in the tool's
// text fails the test.
const std::string kUsage =
    "Usage undo_concat mode:\n"
    "  velmark.exe -file Fs tracefile_dec undo_concat.txt undo_concat_trim.txt\n"
    "  where\n"
    "    file is to enable the undo_concat.txt support\n"
    "    Fs is the operating sampling rate, i.e. 16000 or 32000\n"
    "    tracefile_dec is the trace output file of the CuT decoder\n"
    "    undo_concat.txt is the file name where parameters for segmentation are stored\n"
    "    undo_concat_trim.txt is the file name containing the corrected parameters for segmentation using the astrip tool\n"
    "Usage single item mapping mode:\n"
    "  velmark.exe Fs s m tracefile_dec\n"
    "  where\n"
    "    Fs is the operating sampling rate, i.e. 16000 or 32000\n"
    "    s original item start position [samples]\n"
    "    m original item length [samples]\n"
    "    tracefile_dec is the trace output file of the CuT decoder\n";

// Argument count and the exact word -file choose the mode together: four arguments without it map
// a single item, five that begin with it run a batch. So -file with three more arguments is
// refused although its count would fit the single-item mode, and five arguments without -file are
// refused too.
TEST_F(Tool, UsageOnEveryCountThatDoesNotFit) {
  for (const std::string args : {"", "16000", "16000 48000 64000", "16000 48000 64000 trace.txt extra",
                                 "-file", "-file 16000 trace.txt u.txt", "-file 16000 trace.txt u.txt o.txt extra",
                                 "-file 1 2 3 4 5 6 7"}) {
    // Status 255 is how the shell reports an exit value of -1, since only the low eight bits
    // survive.
    expectRun(run(args), 255, "", kUsage, "args: " + args);
  }
  // One of the refused argument lists names o.txt, so its absence shows that a usage error ends
  // the run before the output is opened.
  EXPECT_FALSE(exists("o.txt"));
}

TEST_F(Tool, SingleItemSuccess) {
  // 48000 samples at 16000 Hz are 3 s, and 49600 are 3.1 s: this trace plays that item 100 ms
  // late. The count of 63999 is intended: fractions of a sample are cut off, not rounded, so a
  // change in the order of the floating-point steps can show up here.
  expectRun(run("16000 48000 64000 trace.txt"), 0, "-start 49600 -n 63999\n", "", "steady trace");
  // Exponents are accepted, and whatever follows the leading number is ignored, so 64000abc counts
  // as 64000.
  expectRun(run("16000 4.8e4 64000abc trace.txt"), 0, "-start 49600 -n 63999\n", "", "number forms");
  // With a rate of 16, position 48 is again 3 s; 3.1 s times 16 is 49.6, which is cut to 49.
  expectRun(run("16k 48 64 trace.txt"), 0, "-start 49 -n 63\n", "", "16k reads as 16");
  // Play-out times of 1e16 ms put the start at 1e13 s: just below 2^63 samples at this rate.
  dir.write("huge.txt", "1;0;0;1e16;0\n2;20;0;2e16;0\n3;40;0;3e16;0\n");
  // 1e13 s times 922337 is 9223370000000000000, while 2^63 is 9223372036854775808. One step more
  // in the rate crosses that limit, which SingleItemFailures checks with 922338.
  expectRun(run("922337 0 0 huge.txt"), 0, "-start 9223370000000000000 -n 0\n", "", "largest counts");
  // A product in (-1, 0) truncates to 0: the item starts just before the first frame.
  dir.write("late.txt", steadyTraceText(3, 0, 0.5));
  expectRun(run("1000 -0.0005 0 late.txt"), 0, "-start 0 -n 0\n", "", "start just below zero");
}

// Intended mappings, as the README describes them: an item whose start and end lie
// between the same two frames has its end mapped through the next segment, or ends at
// the last frame; one that starts after the last timestamp fails.
TEST_F(Tool, ItemsWithinOneSegmentAndPastTheTrace) {
  // The second segment stretches 20 ms of media time to 60 ms of play-out, a slope of 3, while the
  // first has a slope of 1. The difference makes it visible which segment an end was mapped
  // through.
  dir.write("three.txt", "0;0;-1;0;0\n1;20;-1;20;0\n2;40;-1;80;0\n");
  // At 1000 Hz samples are milliseconds. Start 25 maps to 20 + 5 * 3 = 35 and the item ends at the
  // last frame, 80, so n is 45. Start 5 maps to 5, but its end, 10, goes through the next segment:
  // 20 + (10 - 20) * 3 = -10, so n is -15 and the item is refused. Start 41 lies past the last
  // timestamp, 40.
  const ExpectedRun cases[] = {
      {"1000 25 5 three.txt", 0, "-start 35 -n 45\n", ""},
      {"1000 5 5 three.txt", 255, "",
       "Mapped item out of range: start=5.000000 n=-15.000000\nFailed to map position: s=5.000000 m=5.000000\n"},
      {"1000 41 5 three.txt", 255, "",
       "Invalid item start position specified: 0.041\nFailed to map position: s=41.000000 m=5.000000\n"},
  };
  for (const auto& c : cases) expectRun(run(c.args), c.status, c.out, c.err, c.args);
  // The fourth field of a line is the start and the sixth the length; the last two are file names
  // that are copied to the output.
  dir.write("u.txt", "a b c 25 e 5 first.raw one.raw\na b c 5 e 5 second.raw two.raw\n");
  expectRun(run("-file 1000 three.txt u.txt o.txt"), 255, "",
            "Mapped item out of range: start=5.000000 n=-15.000000\n"
            "Failed to map position for item in line 2: s=5.000000 m=5.000000\nFailed to process undo_concat file!\n",
            "batch");
  // The line mapped before the failing one stays in the output file.
  EXPECT_EQ(file("o.txt"), "astrip -sample -start 35 -n 45 first.raw one.raw\n");
}

TEST_F(Tool, SingleItemFailures) {
  // Three lines but only two frames, as the comment does not count; the three-frame traces in
  // these tests are accepted.
  dir.write("two.txt", "# c\n1;0;0;0;0\n2;20;0;20;0\n");
  dir.write("huge.txt", "1;0;0;1e16;0\n2;20;0;2e16;0\n3;40;0;3e16;0\n");
  dir.write("bad.txt", "1;0;-1;0;0\n2;20;-1;20;0\n3;40;21;20.5;0\n");
  // The number that follows this prefix is the start in seconds, not samples: 6416000 / 16000
  // gives 401.
  const std::string badStart = "Invalid item start position specified: ";
  // Rows go from a trace that cannot be opened, through one that opens but cannot be read
  // (/proc/self/mem) and ones refused for their content, to items that cannot be mapped. -FILE is
  // not the batch switch, so it is read as a rate of 0, and the division gives inf.
  const struct {
    std::string args;
    std::string err;
  } cases[] = {
      {"16000 0 0 missing.txt", "Failed to open jbmTraceFile: missing.txt\nFailed to parse jbmTraceFile: missing.txt\n"},
      {"16000 0 0 .", "Failed to open jbmTraceFile: .\nFailed to parse jbmTraceFile: .\n"},
      {"16000 0 0 two.txt",
       "jbmTraceFile not valid, contains too few entries\nFailed to parse jbmTraceFile: two.txt\n"},
      {"16000 0 0 /proc/self/mem",
       "Failed to read jbmTraceFile: /proc/self/mem\nFailed to parse jbmTraceFile: /proc/self/mem\n"},
      {"16000 0 0 bad.txt",
       "Error in JBM trace file at line 3: playTime(20.500000) < rcvTime(21)\nFailed to validate jbmTraceFile: bad.txt\n"},
      {"16000 6416000 64000 trace.txt", badStart + "401\nFailed to map position: s=6416000.000000 m=64000.000000\n"},
      {"0 48000 64000 trace.txt", badStart + "inf\nFailed to map position: s=48000.000000 m=64000.000000\n"},
      {"-FILE 48000 64000 trace.txt", badStart + "inf\nFailed to map position: s=48000.000000 m=64000.000000\n"},
      // The line through (-1, -1.0) and the first frame lies below zero at -3 s.
      {"16000 -48000 64000 trace.txt", badStart + "-3\nFailed to map position: s=-48000.000000 m=64000.000000\n"},
      {"16000 48000 -1e6 trace.txt",
       "Mapped item out of range: start=49600.000000 n=-1000000.000000\n"
       "Failed to map position: s=48000.000000 m=-1000000.000000\n"},
      {"922338 0 0 huge.txt",
       "Mapped item out of range: start=9223380000000000000.000000 n=0.000000\n"
       "Failed to map position: s=0.000000 m=0.000000\n"},
  };
  for (const auto& c : cases) expectRun(run(c.args), 255, "", c.err, c.args);
}

TEST_F(Tool, SingleItemWriteFailure) {
  // /dev/full can be opened but refuses written data, so the tool notices the loss only if it
  // checks its output after flushing. The redirection works because the arguments pass through a
  // shell.
  expectRun(run("16000 48000 64000 trace.txt >/dev/full"), 255, "", "Failed to write result to standard output\n",
            "full device");
}

TEST_F(Tool, BatchOnTheExamples) {
  // The path comes from the build as a macro; the single quotes below keep blanks in it from
  // splitting the argument.
  const std::string examples = VELMARK_EXAMPLES;
  expectRun(run("-file 16000 '" + examples + "/trace.txt' '" + examples + "/undo_concat.txt' trim.txt"), 0, "", "",
            "examples");
  // The items join without a gap: 65600 + 64000 is 129600, where the third starts, and the first
  // ends at 1280 + 64319 = 65599, one sample short of the second because of truncation.
  EXPECT_EQ(file("trim.txt"),
            "astrip -sample -start 1280 -n 64319 concat_dec.raw item01_dec.raw\n"
            "astrip -sample -start 65600 -n 64000 concat_dec.raw item02_dec.raw\n"
            "astrip -sample -start 129600 -n 63360 concat_dec.raw item03_dec.raw\n");
  // The single-item run gives the same numbers for the same item.
  expectRun(run("16000 64000 64000 '" + examples + "/trace.txt'"), 0, "-start 65600 -n 64000\n", "", "item 2");
}

TEST_F(Tool, BatchFailures) {
  dir.write("two.txt", "1;0;0;0;0\n2;20;0;20;0\n");
  // A timestamp of -1 marks a lost frame and is valid; another negative value such as -5 is not.
  dir.write("bad.txt", "1;0;-1;0;0\n2;20;-1;20;0\n3;-5;-1;40;0\n");
  // The third line starts at 401 s, past the trace. The good fourth line is there to show that the
  // run stops at the failure: its result must not appear in the output.
  dir.write("u.txt", kItem + kItem + "a b c 6416000 e 64000 late.raw x.raw\n" + kItem);
  dir.write("one.txt", kItem + "a b c 48000 e -16000 x y\n");
  std::filesystem::create_directory(dir.path() / "sub");
  const std::string failed = "Failed to process undo_concat file!\n";
  const std::string untouched = "keep me\n";
  // The expected contents of o.txt pin the order of the steps. Trace and segmentation file are
  // opened first, so a failure there leaves the old output alone. The output is then emptied
  // before the items are read, which is why the unreadable /proc/self/mem leaves it empty rather
  // than untouched.
  const struct {
    std::string args;
    std::string err;
    std::string output;  // what o.txt holds afterwards; "keep me" means untouched
  } cases[] = {
      {"missing.txt u.txt o.txt",
       "Failed to open jbmTraceFile: missing.txt\nFailed to parse jbmTraceFile: missing.txt\n", untouched},
      {"two.txt u.txt o.txt",
       "jbmTraceFile not valid, contains too few entries\nFailed to parse jbmTraceFile: two.txt\n", untouched},
      {"bad.txt u.txt o.txt",
       "Error in JBM trace file at line 3: unexpected rtpTs: -5\nFailed to validate jbmTraceFile: bad.txt\n", untouched},
      {"trace.txt missing.txt o.txt", "Failed to read undo_concat input file:missing.txt\n" + failed, untouched},
      {"trace.txt sub o.txt", "Failed to read undo_concat input file:sub\n" + failed, untouched},
      {"trace.txt u.txt o.txt",
       "Invalid item start position specified: 401\n"
       "Failed to map position for item in line 3: s=6416000.000000 m=64000.000000\n" + failed,
       kMappedItem + kMappedItem},
      {"trace.txt one.txt o.txt",
       "Mapped item out of range: start=49600.000000 n=-16000.000000\n"
       "Failed to map position for item in line 2: s=48000.000000 m=-16000.000000\n" + failed,
       kMappedItem},
      {"trace.txt /proc/self/mem o.txt", "Failed to read undo_concat input file:/proc/self/mem\n" + failed, ""},
      {"trace.txt u.txt o.txt/", "Failed to read undo_concat output file:o.txt/\n" + failed, untouched},
  };
  for (const auto& c : cases) {
    // Written anew for each case, since an earlier one may have emptied or replaced it.
    dir.write("o.txt", untouched);
    expectRun(run("-file 16000 " + c.args), 255, "", c.err, c.args);
    EXPECT_EQ(file("o.txt"), c.output) << c.args;
  }
  expectRun(run("-file 16000 trace.txt u.txt nodir/o.txt"), 255, "",
            "Failed to read undo_concat output file:nodir/o.txt\n" + failed, "missing directory");
  EXPECT_FALSE(exists("nodir"));
  // Both items can be mapped, so the full device is the only thing that can fail in the next run.
  dir.write("good.txt", kItem + kItem);
  expectRun(run("-file 16000 trace.txt good.txt /dev/full"), 255, "",
            "Failed to write undo_concat output file:/dev/full\n" + failed, "full device");
  // A later item that cannot be mapped does not hide that the earlier lines were lost.
  dir.write("late.txt", kItem + kItem + "a b c 6416000 e 0 late.raw x.raw\n");
  // The lost output is reported between the reason for the bad item and the message that names its
  // line, so this order is part of the expected text.
  expectRun(run("-file 16000 trace.txt late.txt /dev/full"), 255, "",
            "Invalid item start position specified: 401\nFailed to write undo_concat output file:/dev/full\n"
            "Failed to map position for item in line 3: s=6416000.000000 m=0.000000\n" + failed,
            "full device, then an item that cannot be mapped");
}

TEST_F(Tool, BatchNeverWritesOverAnInput) {
  dir.write("u.txt", kItem);
  // A hard link shares no path with the original and does not resolve to it, so comparing names,
  // even resolved ones, would miss it; the files' identity has to be compared.
  std::filesystem::create_hard_link(dir.path() / "u.txt", dir.path() / "u-link.txt");
  std::filesystem::create_symlink("trace.txt", dir.path() / "t-link.txt");
  // Kept from before the runs: opening an input for output would empty it, so the check has to
  // come before the open.
  const std::string trace = file("trace.txt");
  for (const std::string output : {"u.txt", "./u.txt", "u-link.txt", "trace.txt", "t-link.txt"}) {
    expectRun(run("-file 16000 trace.txt u.txt " + output), 255, "",
              "undo_concat output file is an input file:" + output + "\nFailed to process undo_concat file!\n", output);
    EXPECT_EQ(file("u.txt"), kItem);
    EXPECT_EQ(file("trace.txt"), trace);
  }
  // A missing input is reported first, and its own way.
  expectRun(run("-file 16000 trace.txt missing.txt trace.txt"), 255, "",
            "Failed to read undo_concat input file:missing.txt\nFailed to process undo_concat file!\n", "missing input");
}

// Windows spells one file in many ways: none of them may be written over. Under
// Wine, drive Z: is the root of the host's file system.
TEST_F(Tool, BatchNeverWritesOverAnInputUnderAnotherWindowsSpelling) {
  if (!toolIsWindows()) GTEST_SKIP() << "only Windows reads these spellings as the input's";
  dir.write("u.txt", kItem);
  std::filesystem::create_directory(dir.path() / "sub");
  // Builds the full Windows path of the input from the host path, with the slashes turned into
  // backslashes on the next line.
  std::string absolute = "Z:" + dir.path().string() + "/u.txt";
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  for (const std::string& output : std::vector<std::string>{".\\u.txt", "U.TXT", "sub\\..\\u.txt", "sub/../U.txt", absolute}) {
    // The single quotes keep the shell from consuming the backslashes.
    expectRun(run("-file 16000 trace.txt u.txt '" + output + "'"), 255, "",
              "undo_concat output file is an input file:" + output + "\nFailed to process undo_concat file!\n", output);
    EXPECT_EQ(file("u.txt"), kItem);
  }
  expectRun(run("-file 16000 trace.txt u.txt 'TRACE.txt'"), 255, "",
            "undo_concat output file is an input file:TRACE.txt\nFailed to process undo_concat file!\n", "trace");
}

// Paths are taken and named exactly as given, whatever their characters.
TEST_F(Tool, NonAsciiPaths) {
  dir.write("Messung_\u00e4.txt", file("trace.txt"));
  dir.write("Eintr\u00e4ge_\u00fc.txt", kItem);
  expectRun(run("16000 48000 64000 'Messung_\u00e4.txt'"), 0, "-start 49600 -n 63999\n", "", "single item");
  // All three paths hold non-ASCII characters, so reading the trace, reading the items and
  // creating the output are each covered.
  expectRun(run("-file 16000 'Messung_\u00e4.txt' 'Eintr\u00e4ge_\u00fc.txt' 'Ergebnis_\u00df.txt'"), 0, "", "", "batch");
  EXPECT_EQ(file("Ergebnis_\u00df.txt"), kMappedItem);
  expectRun(run("16000 48000 64000 'Fehlt_\u00e4.txt'"), 255, "",
            "Failed to open jbmTraceFile: Fehlt_\u00e4.txt\nFailed to parse jbmTraceFile: Fehlt_\u00e4.txt\n", "missing");
  expectRun(run("-file 16000 'Messung_\u00e4.txt' 'Fehlt_\u00e4.txt' o.txt"), 255, "",
            "Failed to read undo_concat input file:Fehlt_\u00e4.txt\nFailed to process undo_concat file!\n", "missing");
}

// The bytes that a text-mode stream would change (0x1A ends a file there, CR LF
// becomes LF) are read and written as they are.
TEST_F(Tool, ControlBytesAreReadAndWrittenAsTheyAre) {
  // The 0x1A stands ahead of the frames, so a reader that took it for the end of the file would
  // find none of them.
  dir.write("ctrl.txt", "# \x1a\r\n" + file("trace.txt"));
  dir.write("u.txt", "a b c 48000 e 64000 cat\x1a.raw one\r.raw\r\n");
  expectRun(run("16000 48000 64000 ctrl.txt"), 0, "-start 49600 -n 63999\n", "", "single item");
  expectRun(run("-file 16000 ctrl.txt u.txt o.txt"), 0, "", "", "batch");
  // The carriage return inside the name is kept, while the one before the line feed belongs to the
  // line end and is dropped.
  EXPECT_EQ(file("o.txt"), "astrip -sample -start 49600 -n 63999 cat\x1a.raw one\r.raw\n");
}

// For random valid traces and items, every batch line carries the numbers that a
// single-item run gives for the same item.
TEST_F(Tool, BatchAgreesWithSingleItemRuns) {
  // The fixed seed repeats the same rounds on each run with a given standard library, so a failing
  // round can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 12; ++round) {
    std::ostringstream trace;
    // Starts close to a 32-bit wrap, so that most rounds wrap.
    std::int64_t rtp = std::uniform_int_distribution<std::int64_t>(4294960000, 4294967295)(rng);
    // Taken from the unwrapped timestamp, as are the item positions below, so positions keep
    // growing past the wrap.
    const double firstSecond = static_cast<double>(rtp) / 1000.0;
    double play = 50.0;
    for (int k = 0; k < 300; ++k) {
      const bool lost = rng() % 10 == 0;
      // Only the written value is reduced modulo 2^32; the counter itself goes on, which leaves
      // the tool to undo the wrap.
      trace << k << ';' << (lost ? -1 : rtp % 4294967296) << ";-1;" << play << ";0\n";
      // A lost frame takes play-out time but no media time, so it shifts everything after it.
      if (!lost) rtp += 20;
      // Steps run from 17 to 23 ms, so play-out times always rise. The cast comes before the
      // subtraction because the generator's unsigned result would wrap below zero.
      play += 20.0 + static_cast<double>(rng() % 7) - 3.0;
    }
    // The counter has already moved one frame past the last one received, hence the 20 taken off.
    // Starts drawn up to here stay within the trace.
    const double lastSecond = static_cast<double>(rtp - 20) / 1000.0;
    dir.write("r.txt", trace.str());
    const std::uint32_t Fs = rng() % 2 ? 16000 : 48000;
    std::ostringstream items;
    std::vector<std::pair<std::string, std::string>> expected;
    for (int i = 0; i < 6; ++i) {
      // The position is turned into text once and the same text goes to both modes, so rounding to
      // six decimals cannot make them differ.
      const std::string s = std::to_string(std::uniform_real_distribution<double>(firstSecond, lastSecond)(rng) * Fs);
      const std::string m = std::to_string(std::uniform_int_distribution<int>(0, 4 * static_cast<int>(Fs))(rng));
      items << "x y z " << s << " n " << m << " in" << i << " out" << i << '\n';
      const RunResult single = run(std::to_string(Fs) + ' ' + s + ' ' + m + " r.txt");
      // Without a successful single run there is nothing to compare, so the test ends here and
      // shows the tool's message.
      ASSERT_EQ(single.status, 0) << single.err;
      expected.emplace_back(single.out, " in" + std::to_string(i) + " out" + std::to_string(i) + '\n');
    }
    dir.write("items.txt", items.str());
    ASSERT_EQ(run("-file " + std::to_string(Fs) + " r.txt items.txt trim.txt").status, 0);
    std::string want;
    // The single-item output ends in a line feed, which is cut off so that the file names can
    // follow on the same line.
    for (const auto& [single, names] : expected) want += "astrip -sample " + single.substr(0, single.size() - 1) + names;
    EXPECT_EQ(file("trim.txt"), want) << "round " << round;
  }
}

}  // namespace
}  // namespace velmark
