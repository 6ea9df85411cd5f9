// Whole-program tests of velmark-cut: the built binary, byte for byte.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "cut_fixture.hpp"

namespace velmark {
namespace {

// Runs the built program with given arguments and compares its exit status, standard output and
// standard error as whole texts, then the files it wrote byte by byte. The tests go from the
// command line through help and ordinary raw cuts to odd names, output that cannot be written and
// the grammar of trim lines. Expected audio is taken from the input by byte offset, frame number
// times frame size. The constants here hold the long texts that several expectations end with.
const std::string kUsageTail =
    "Usage: velmark-cut [--into DIR] [--from DIR] [--raw FORMAT] [--channels N] [--fs RATE] [--dry-run] [--json] [--quiet] "
    "[--allow-any-path] [--verify SENT --sent-items UNDO_CONCAT --trace TRACE [--window MS] [--max-lag MS] "
    "[--tolerance MS] [--min-peak P]] TRIMFILE\n"
    "Try 'velmark-cut --help'.\n";

// The verification's fields of an item that was not verified, and the run's.
const std::string kNotVerified =
    "\"frames_compared\": null, \"frames_matched\": null, \"start_lag_ms\": null, \"end_lag_ms\": null, "
    "\"start_lag_samples\": null, \"end_lag_samples\": null, \"lowest_peak\": null, \"similarity\": null, "
    "\"start_lag_precision_ms\": null, \"end_lag_precision_ms\": null}";
// Starts with the bracket that closes the list of items, so an expectation supplies the opening
// and the items and then appends this.
const std::string kNoRun = "], \"run\": {\"offset_ms\": null, \"findings\": []}}\n";

// The test writes none of the files it names, so these errors have to come from the arguments
// alone, before a trim file is opened. Numbers are tried just outside their ranges, such as 0 and
// 1025 for 1 to 1024, and in spellings that are not plain digits, such as "+2" and "1e3".
TEST_F(Cut, UsageErrors) {
  const struct {
    std::string args, message;
  } cases[] = {
      {"", "no trim file given"},
      {"--bogus t.txt", "unknown option '--bogus'"},
      {"-x t.txt", "unknown option '-x'"},
      {"t.txt u.txt", "more than one trim file: 'u.txt'"},
      {"t.txt --into", "option --into needs a value"},
      {"--into= t.txt", "option --into needs a file name"},
      {"--json=1 t.txt", "option --json takes no value"},
      {"--raw s8 t.txt", "--raw needs s16le, s16be, s24le, s32le, f32le or f64le, not 's8'"},
      {"--raw S16LE t.txt", "--raw needs s16le, s16be, s24le, s32le, f32le or f64le, not 'S16LE'"},
      {"--channels 2 t.txt", "--channels needs --raw"},
      {"--raw s16le --channels 0 t.txt", "--channels needs a count from 1 to 1024, not '0'"},
      {"--raw s16le --channels 1025 t.txt", "--channels needs a count from 1 to 1024, not '1025'"},
      {"--raw s16le --channels=+2 t.txt", "--channels needs a count from 1 to 1024, not '+2'"},
      {"--fs 0 t.txt", "--fs needs a rate in Hz from 1 to 4294967295, not '0'"},
      {"--fs 16k t.txt", "--fs needs a rate in Hz from 1 to 4294967295, not '16k'"},
      {"--fs=4294967296 t.txt", "--fs needs a rate in Hz from 1 to 4294967295, not '4294967296'"},
      {"--sent-items u.txt t.txt", "--sent-items needs --verify"},
      {"--window 100 t.txt", "--window needs --verify"},
      {"--tolerance 10 --window 100 t.txt", "--tolerance needs --verify"},
      {"--verify s.wav t.txt", "--verify needs --sent-items"},
      {"--verify s.wav --sent-items u.txt t.txt", "--verify needs --trace"},
      {"--trace tr.txt t.txt", "--trace needs --verify"},
      {"--verify s.wav --sent-items u.txt --trace= t.txt", "option --trace needs a file name"},
      {"--verify s.wav --sent-items u.txt --trace tr.txt --window 0 t.txt", "--window needs milliseconds from 1 to 60000, not '0'"},
      {"--verify s.wav --sent-items u.txt --trace tr.txt --window 1e3 t.txt", "--window needs milliseconds from 1 to 60000, not '1e3'"},
      {"--verify s.wav --sent-items u.txt --trace tr.txt --max-lag 60001 t.txt",
       "--max-lag needs milliseconds from 0 to 60000, not '60001'"},
      {"--verify s.wav --sent-items u.txt --trace tr.txt --tolerance -1 t.txt",
       "--tolerance needs milliseconds from 0 to 60000, not '-1'"},
      {"--verify s.wav --sent-items u.txt --trace tr.txt --min-peak 1.5 t.txt", "--min-peak needs a number from 0 to 1, not '1.5'"},
  };
  // A wrong command line ends with status 2, unlike the 1 of a failed item, prints nothing on
  // standard output and reports one message followed by the usage. The cases about --verify run in
  // the raw-only build too, so its argument checks must be the same there.
  for (const auto& c : cases) expectRun(cut(c.args), 2, "", "velmark-cut: " + c.message + "\n" + kUsageTail, c.args);
  // Raw samples carry no rate, so verifying them needs --fs. This is checked only in a build that
  // has the verification.
  if (!cutIsRawOnly()) {
    expectRun(cut("--raw s16le --verify s.raw --sent-items u.txt --trace tr.txt t.txt"), 2, "",
              "velmark-cut: --verify of raw PCM needs --fs\n" + kUsageTail, "raw verify");
  }
}

TEST_F(Cut, HelpAndVersion) {
  // The closing lines of both --version and --help depend on the libraries in the build, so the
  // expected text is chosen to match the binary under test.
  const std::string formats =
      cutIsRawOnly() ? "Audio formats: raw PCM only (--raw); this build has no library for WAV, FLAC and other headered files.\n"
                       "Verification (--verify): not in this build, which has no FFT library.\n"
                     : "Audio formats: WAV, W64, RF64, AIFF, FLAC, CAF and the others of libsndfile, and raw PCM (--raw).\n"
                       "Verification (--verify): kissfft.\n";
  expectRun(cut("--version"), 0, "velmark-cut " VELMARK_VERSION "\nLicense: Apache-2.0\n" + formats, "", "version");
  for (const char* option : {"--help", "-h"}) {
    const RunResult help = cut(option);
    EXPECT_EQ(help.status, 0) << option;
    EXPECT_EQ(help.err, "") << option;
    // rfind with position 0 can match only at the very start, so this asks that the help open with
    // the usage line, taken up to and including its newline.
    EXPECT_EQ(help.out.rfind(kUsageTail.substr(0, kUsageTail.find('\n') + 1), 0), 0u) << help.out;
    // The text just before the formats is pinned by its last word only, which leaves the body of
    // the help free to change.
    EXPECT_TRUE(help.out.ends_with("error.\n" + formats)) << help.out;
  }
  // "--" ends the options: a trim file may be named like one.
  dir.write("-t.txt", "");
  // Without "--" the leading dash would make the name an option, like "-x" above. The file is
  // empty, so the table is its heading alone and the run succeeds.
  expectRun(cut("-- -t.txt"), 0, "line  out  start  n  status\n", "", "--");
}

TEST_F(Cut, RawItemsByteForByteWithTheTable) {
  dir.write("in.raw", countingRaw(1000));
  // Covers the first ten samples, the last ten up to the exact end, an item of no samples and one
  // from the middle.
  dir.write("t.txt",
            "astrip -sample -start 0 -n 10 in.raw first.raw\n"
            "astrip -sample -start 990 -n 10 in.raw last.raw\n"
            "astrip -sample -start 500 -n 0 in.raw empty.raw\n"
            "astrip -sample -start 123 -n 456 in.raw middle_item.raw\n");
  // Each column is as wide as its longest entry plus two spaces, so the longest name here sets
  // where "start" begins.
  expectRun(cut("--raw s16le t.txt"), 0,
            "line  out              start  n    status\n"
            "1     first.raw        0      10   ok\n"
            "2     last.raw         990    10   ok\n"
            "3     empty.raw        500    0    ok\n"
            "4     middle_item.raw  123    456  ok\n",
            "", "table");
  // The input is read back once, and the expected items are cut from it at two bytes a sample:
  // start 990 is byte 1980, and start 123 with count 456 is 912 bytes from byte 246.
  const std::string all = file("in.raw");
  EXPECT_EQ(file("first.raw"), all.substr(0, 20));
  EXPECT_EQ(file("last.raw"), all.substr(1980, 20));
  EXPECT_EQ(file("empty.raw"), "");
  EXPECT_EQ(file("middle_item.raw"), all.substr(246, 912));

  // Frames of several channels and wider samples; a last partial frame is no frame.
  dir.write("wide.raw", all + "x");
  // Item 2 asks for every whole frame of the first format: 2001 / 12 leaves 166 frames and 9 bytes
  // over. Its line ends in a carriage return and a newline, which is accepted and does not become
  // part of the name.
  dir.write("w.txt", "astrip -sample -start 1 -n 2 wide.raw w.raw\nastrip -sample -start 0 -n 166 wide.raw w2.raw\r\n");
  // Four channels of three bytes make frames of 12 bytes. --quiet does not remove the table.
  expectRun(cut("--raw s24le --channels 4 --quiet w.txt"), 0,
            "line  out     start  n    status\n1     w.raw   1      2    ok\n2     w2.raw  0      166  ok\n", "",
            "channels");
  // Frames 1 and 2 are the 24 bytes from byte 12.
  EXPECT_EQ(file("w.raw"), all.substr(12, 24));
  EXPECT_EQ(file("w2.raw"), all.substr(0, 1992));
  // The same trim file read as two channels of eight bytes has frames of 16 bytes, so the file
  // holds 125 of them and item 2 now ends too far. The message appears both in the JSON and on
  // standard error.
  expectRun(cut("--raw=f64le --channels=2 --json --into . w.txt"), 1,
            "{\"items\": [\n"
            "  {\"line\": 1, \"in\": \"wide.raw\", \"out\": \"w.raw\", \"start\": 1, \"n\": 2, \"status\": \"ok\", "
            "\"message\": null, " +
                kNotVerified + ",\n"
                "  {\"line\": 2, \"in\": \"wide.raw\", \"out\": \"w2.raw\", \"start\": 0, \"n\": 166, \"status\": \"failed\", "
            "\"message\": \"w2.raw: the item ends at sample 166, past the end of wide.raw (125 samples)\", " +
                kNotVerified + "\n" + kNoRun,
            "velmark-cut: w.txt:2: w2.raw: the item ends at sample 166, past the end of wide.raw (125 samples)\n",
            "json");
  // The item that succeeds replaces the file of the earlier run: two frames of 16 bytes, from byte
  // 16.
  EXPECT_EQ(file("w.raw"), all.substr(16, 32));
  EXPECT_EQ(file("w2.raw"), all.substr(0, 1992)) << "the failed item leaves the older file as it was";
  // An empty trim file is no item, and JSON of no items an empty list.
  dir.write("none.txt", "");
  // With no items, no audio file is opened, so the missing --raw does not matter.
  expectRun(cut("--json none.txt"), 0, "{\"items\": [" + kNoRun, "", "none");
}

TEST_F(Cut, NamesAsTheyAreAndFailingOutput) {
  dir.write("in.raw", countingRaw(100));
  // The first name holds two bytes that cannot occur in UTF-8, the second a double quote, an
  // apostrophe and a backslash. Neither has a space, which would split the name.
  dir.write("t.txt", "astrip -sample -start 0 -n 3 in.raw \xff\xfe.raw\nastrip -sample -start 3 -n 3 in.raw \"q'\\.raw\n");
  if (!toolIsWindows()) {  // names that are not UTF-8, and quotes, are POSIX's
    // JSON has to be valid Unicode, so each bad byte is shown as U+FFFD, the bytes EF BF BD. The
    // double quote and the backslash are escaped, the apostrophe is not.
    expectRun(cut("--raw s16le --json t.txt"), 0,
              "{\"items\": [\n"
              "  {\"line\": 1, \"in\": \"in.raw\", \"out\": \"\xEF\xBF\xBD\xEF\xBF\xBD.raw\", \"start\": 0, \"n\": 3, "
              "\"status\": \"ok\", \"message\": null, " + kNotVerified + ",\n"
              "  {\"line\": 2, \"in\": \"in.raw\", \"out\": \"\\\"q'\\\\.raw\", \"start\": 3, \"n\": 3, "
              "\"status\": \"ok\", \"message\": null, " + kNotVerified + "\n" + kNoRun,
              "", "names");
    // On disk the name keeps its original bytes: the replacement is for display only.
    EXPECT_EQ(file("\xff\xfe.raw"), countingRaw(3));
    // Three samples are 6 bytes, so samples 3 to 5 are what follows the first 6 bytes of six
    // samples.
    EXPECT_EQ(file("\"q'\\.raw"), countingRaw(6).substr(6));
  }
  if (!toolIsWindows()) {
    // A new item gets the mode that a new file gets: 0666 less the umask.
    dir.write("m.txt", "astrip -sample -start 0 -n 3 in.raw m.raw\n");
    // 0666 without the bits of 027 is 0640. The table is thrown away, so standard output is the
    // mode alone. A temporary file created with a private mode and then renamed would show up
    // here.
    expectRun(runShell("umask 027; \"$CUT\" --raw s16le m.txt >/dev/null && stat -c %a m.raw", dir.path()), 0, "640\n", "",
              "mode");
  }
  // The table cannot be written: the items are, and the run fails.
  dir.write("t.txt", "astrip -sample -start 0 -n 3 in.raw a.raw\n");
  // Each write to /dev/full fails as if the disk were full.
  expectRun(cut("--raw s16le t.txt >/dev/full"), 1, "", "velmark-cut: failed to write to standard output\n", "/dev/full");
  EXPECT_EQ(file("a.raw"), countingRaw(3));
  // The target folder is not created on demand. The run stops before any item, so no table is
  // printed and the message names no line.
  expectRun(cut("--raw s16le --into missing t.txt"), 1, "", "velmark-cut: cannot write into missing: no such file or directory\n",
            "--into");
  expectRun(cut("--raw s16le --into in.raw t.txt"), 1, "", "velmark-cut: cannot write into in.raw: not a directory\n",
            "--into a file");
}

// The form is matched character by character: single spaces, exact words in lower case, and plain
// decimal counts without sign or leading zero. 18446744073709551616 is one more than 64 bits hold.
// Blank lines and comments are bad lines too.
TEST_F(Cut, StrictTrimLines) {
  dir.write("in.raw", countingRaw(100));
  const std::string good = "astrip -sample -start 0 -n 1 in.raw a.raw\n";
  const std::vector<std::string> bad = {
      "",
      "astrip -sample -start 0 -n 1 in.raw",
      "astrip -sample -start 0 -n 1 in.raw a.raw extra",
      "astrip -sample -start 0 -n 1 in.raw a.raw ",
      " astrip -sample -start 0 -n 1 in.raw a.raw",
      "astrip  -sample -start 0 -n 1 in.raw a.raw",
      "astrip\t-sample -start 0 -n 1 in.raw a.raw",
      "astrip -sample -start 0 -n 1 in.raw\ta.raw",
      "astrip -samples -start 0 -n 1 in.raw a.raw",
      "Astrip -sample -start 0 -n 1 in.raw a.raw",
      "astrip -sample -begin 0 -n 1 in.raw a.raw",
      "astrip -sample -start 0 -N 1 in.raw a.raw",
      "astrip -sample -start -1 -n 1 in.raw a.raw",
      "astrip -sample -start +1 -n 1 in.raw a.raw",
      "astrip -sample -start 01 -n 1 in.raw a.raw",
      "astrip -sample -start 1.5 -n 1 in.raw a.raw",
      "astrip -sample -start 0 -n 1e3 in.raw a.raw",
      "astrip -sample -start 0 -n 18446744073709551616 in.raw a.raw",
      "astrip -sample -start 0x10 -n 1 in.raw a.raw",
      "astrip -sample -start 0 -n 1 in.raw a.raw\r\r",
      "# a comment",
  };
  for (const std::string& line : bad) {
    // The bad line is third, between good ones, so the number in the message is tested as well.
    // The good lines share one output, yet no duplicate is reported: the whole file is parsed
    // before items are compared.
    dir.write("t.txt", good + good + line + "\n" + good);
    expectRun(cut("--raw s16le t.txt"), 1, "",
              "velmark-cut: t.txt:3: not of the form 'astrip -sample -start S -n N IN OUT'\n", line);
    // One bad line stops the whole run, unlike a refused item, which leaves the others to be cut.
    EXPECT_FALSE(exists("a.raw")) << "nothing is cut from a trim file with a bad line: " << line;
  }
  // The largest counts are numbers all the same; such an item ends past any file.
  dir.write("t.txt", "astrip -sample -start 18446744073709551615 -n 1 in.raw a.raw\n"
                     "astrip -sample -start 0 -n 18446744073709551615 in.raw b.raw");
  // In item 1 the end, start plus count, would be one past the largest 64-bit number, so the
  // message says "beyond" and does not print a sum wrapped round to 0. The end of item 2 still
  // fits and is printed as it is.
  expectRun(cut("--raw s16le t.txt"), 1,
            "line  out    start                 n                     status\n"
            "1     a.raw  18446744073709551615  1                     failed\n"
            "2     b.raw  0                     18446744073709551615  failed\n",
            "velmark-cut: t.txt:1: a.raw: the item ends beyond sample 18446744073709551615, past the end of in.raw (100 samples)\n"
            "velmark-cut: t.txt:2: b.raw: the item ends at sample 18446744073709551615, past the end of in.raw (100 samples)\n",
            "largest");
  // A trim file that cannot be opened is a failure of the run, status 1, and not a usage error
  // with status 2.
  expectRun(cut("--raw s16le missing.txt"), 1, "", "velmark-cut: cannot open missing.txt: no such file or directory\n", "missing trim file");
}

}  // namespace
}  // namespace velmark
