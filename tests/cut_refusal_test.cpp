// velmark-cut's refusals and failures: each names its line, writes nothing of the
// item, leaves an older file as it was and never a partial one, and the other items
// are still cut.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "cut_fixture.hpp"

namespace velmark {
namespace {

// Runs the built cutter on trim files that hold at least one item it has to refuse or that fails
// while being written, and compares exit status, standard error, the table and the files left
// behind. The tests share a fixture that lays out one input and two folders, so each starts from
// known contents. The largest test is a table of cases: each puts a good line before a bad one,
// lists the target folder before and after the run, and cleans up for the next case. The later
// tests cover allowed paths, dry runs, headered input, failing writes, signals and the progress
// line.
const std::string kGood = "astrip -sample -start 10 -n 20 in.raw good.raw\n";

// True when a name holds ".partial-" at any position, so a temporary file is found whatever stands
// before or after that marker. An empty list gives false.
bool anyPartial(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name.find(".partial-") != std::string::npos) return true;
  }
  return false;
}

class Refusal : public Cut {
 protected:
  // The base's set-up has to be called by hand, as this override replaces it.
  void SetUp() override {
    Cut::SetUp();
    // 1000 samples of two bytes each make 2000 bytes. The cases that run past the end count on
    // this length: 990 + 11 = 1001 is one sample too many.
    dir.write("in.raw", countingRaw(1000));
    // The folder that "--into out" names. The tool is not asked to make it.
    std::filesystem::create_directory(dir.path() / "out");
    // The target of the absolute path and of the symbolic links. It starts empty, so a file found
    // here shows that an item got out of the output folder.
    std::filesystem::create_directory(dir.path() / "elsewhere");
  }
};

// Each case is one bad line with the exact message expected for it. The cases run in one
// directory, one after another, so a case that adds files outside "out" needs them in the clean-up
// at the end of the loop.
TEST_F(Refusal, EachRefusedOrFailedLine) {
  const std::string where = dir.path().string();
  const struct {
    // "what" is more than a label: the loop compares it with "an unreadable input" and looks for
    // the prefix "the same" to choose what it expects. Rewording either text changes the checks.
    // "message" is standard error without its "velmark-cut: t.txt:2: " prefix.
    std::string what, line, args, message;
    // Set for cases that need links, special files, file modes or POSIX path rules. They are
    // passed over when the tool is a Windows program.
    bool posixOnly;
    std::string setup;  // shell commands run in the directory first
  } cases[] = {
      {"climbs by ..", "astrip -sample -start 0 -n 5 in.raw ../up.raw", "--into out",
       "refused ../up.raw: it leads out of out (--allow-any-path allows it)", false, ""},
      {"climbs by .. inside", "astrip -sample -start 0 -n 5 in.raw a/../../up.raw", "--into out",
       "refused a/../../up.raw: it leads out of out (--allow-any-path allows it)", false, "mkdir out/a"},
      {"climbs out of the current directory", "astrip -sample -start 0 -n 5 in.raw ../up.raw", "",
       "refused ../up.raw: it leads out of the current directory (--allow-any-path allows it)", false, ""},
      {"absolute", "astrip -sample -start 0 -n 5 in.raw " + where + "/elsewhere/abs.raw", "--into out",
       "refused " + where + "/elsewhere/abs.raw: it leads out of out (--allow-any-path allows it)", true, ""},
      {"a symbolic link leading out", "astrip -sample -start 0 -n 5 in.raw link/x.raw", "--into out",
       "refused link/x.raw: it goes through the symbolic link link (--allow-any-path allows it)", true,
       "ln -s ../elsewhere out/link"},
      {"a symbolic link deeper down", "astrip -sample -start 0 -n 5 in.raw a/link/x.raw", "--into out",
       "refused a/link/x.raw: it goes through the symbolic link a/link (--allow-any-path allows it)", true,
       "mkdir out/a && ln -s ../../elsewhere out/a/link"},
      {"the input", "astrip -sample -start 0 -n 5 in.raw in.raw", "", "refused in.raw: it is the input file of line 1",
       false, ""},
      {"the input of a later line", "astrip -sample -start 0 -n 5 other.raw in.raw", "",
       "refused in.raw: it is the input file of line 1", false, "cp in.raw other.raw"},
      {"a hard link of the input", "astrip -sample -start 0 -n 5 in.raw hard.raw", "--into out",
       "refused hard.raw: it is the input file of line 1", true, "ln in.raw out/hard.raw"},
      {"the trim file", "astrip -sample -start 0 -n 5 in.raw t.txt", "", "refused t.txt: it is the trim file", false, ""},
      {"the input by another name", "astrip -sample -start 0 -n 5 in.raw ../in.raw", "--into out --allow-any-path",
       "refused ../in.raw: it is the input file of line 1", false, ""},
      {"the same output as line 1", "astrip -sample -start 0 -n 5 in.raw ./good.raw", "",
       "refused ./good.raw: line 1 writes it too", false, ""},
      {"past the end", "astrip -sample -start 990 -n 11 in.raw end.raw", "",
       "end.raw: the item ends at sample 1001, past the end of in.raw (1000 samples)", false, ""},
      {"a missing input", "astrip -sample -start 0 -n 5 missing.raw m.raw", "", "cannot open missing.raw: no such file or directory", false, ""},
      {"an input that is a folder", "astrip -sample -start 0 -n 5 elsewhere m.raw", "", "cannot open elsewhere: is a directory", false, ""},
      {"an unreadable input", "astrip -sample -start 0 -n 5 locked.raw m.raw", "", "cannot open locked.raw: permission denied", true,
       "cp in.raw locked.raw && chmod 000 locked.raw"},
      {"a folder in the way", "astrip -sample -start 0 -n 5 in.raw taken", "",
       "refused taken: it is a directory", false, "mkdir taken && touch taken/x"},
      {"a missing folder", "astrip -sample -start 0 -n 5 in.raw nowhere/x.raw", "",
       "cannot create a file beside nowhere/x.raw: no such file or directory", false, ""},
      {"a file where a folder should be", "astrip -sample -start 0 -n 5 in.raw t.txt/x.raw", "",
       "cannot create a file beside t.txt/x.raw: not a directory", false, ""},
      {"a FIFO", "astrip -sample -start 0 -n 5 in.raw fifo", "--into out",
       "refused fifo: it is a FIFO, not a regular file", true, "mkfifo out/fifo"},
      {"a device", "astrip -sample -start 0 -n 5 in.raw nulldev", "--into out",
       "refused nulldev: it is a device, not a regular file", true, "mknod out/nulldev c 1 3 || ln -s /dev/null out/nulldev"},
      {"a link to a device", "astrip -sample -start 0 -n 5 in.raw stdout", "--into out",
       "refused stdout: it is a link to a device, not to a regular file", true, "ln -s /dev/null out/stdout"},
      {"a read-only file", "astrip -sample -start 0 -n 5 in.raw ro.raw", "--into out",
       "refused ro.raw: it is read-only", true, "echo older > out/ro.raw && chmod 444 out/ro.raw"},
      {"a name too long", "astrip -sample -start 0 -n 5 in.raw " + std::string(256, 'n'), "",
       "cannot create a file beside " + std::string(256, 'n') + ": file name too long", true, ""},
  };
  for (const auto& c : cases) {
    if (c.posixOnly && toolIsWindows()) continue;
    if (c.what == "an unreadable input" && geteuid() == 0) continue;  // root reads it all the same
    dir.write("t.txt", kGood + c.line + "\n");
    if (!c.setup.empty()) {
      // A failed set-up stops the whole test, since the case would otherwise be judged without the
      // obstacle it is about.
      ASSERT_EQ(runShell(c.setup, dir.path()).status, 0) << c.what;
    }
    // The folder where the good item lands, which is also the one whose contents are compared:
    // "out" when the case passes --into, otherwise the current directory.
    const std::string into = c.args.find("--into out") != std::string::npos ? "out" : ".";
    // Taken after the trim file and the set-up are written, so that their files count as having
    // been there before the run.
    const std::vector<std::string> before = listing(into);
    const RunResult r = cut("--raw s16le " + c.args + " t.txt");
    const std::string out = c.line.substr(c.line.rfind(' ') + 1);
    // One failed item is enough for status 1, even though the good line of the same run succeeds.
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.line.find("good.raw") != std::string::npos && c.what.starts_with("the same")
                         ? "velmark-cut: t.txt:1: refused good.raw: line 2 writes it too\nvelmark-cut: t.txt:2: " +
                               c.message + "\n"
                         : "velmark-cut: t.txt:2: " + c.message + "\n")
        << c.what;
    // The refused item still has its row in the table. The newline before the 2 ties the match to
    // the start of a row.
    EXPECT_NE(r.out.find("\n2     "), std::string::npos) << c.what << r.out;
    // The bad line is the last of the trim file, so its row ends the output and must carry the
    // failed status.
    EXPECT_TRUE(r.out.ends_with(" failed\n")) << c.what << r.out;
    std::vector<std::string> after = listing(into);
    EXPECT_FALSE(anyPartial(after)) << c.what;
    const bool duplicate = c.what.starts_with("the same");
    if (!duplicate) {
      // Start 10 and count 20 in samples of two bytes are bytes 20 to 59 of the input, hence
      // substr(20, 40).
      EXPECT_EQ(file(into + "/good.raw"), file("in.raw").substr(20, 40)) << "the other line is cut: " << c.what;
      // The good item is the one name that the run may add. With it taken out, the listing must
      // equal the earlier one exactly.
      std::erase(after, "good.raw");
    }
    EXPECT_EQ(after, before) << "nothing else is written: " << c.what;
    // Several cases aim an output at the input itself, through its own name, a hard link or "..",
    // so its bytes are compared after each run.
    EXPECT_EQ(file("in.raw"), countingRaw(1000)) << c.what;
    // A cut that followed one of the links, or took the absolute path, would have left its file
    // here.
    EXPECT_EQ(listing("elsewhere"), std::vector<std::string>{}) << c.what;
    // What was there is still what it was: no special file became a regular one.
    EXPECT_EQ(runShell("for f in out/fifo out/nulldev out/stdout; do [ ! -f \"$f\" ] || exit 1; done", dir.path()).status, 0)
        << c.what;
    // This file exists in the read-only case alone. Its contents are checked because replacing a
    // file by renaming another over it needs no write permission on the file itself.
    if (exists("out/ro.raw")) {
      EXPECT_EQ(file("out/ro.raw"), "older\n") << c.what;
    }
    // Brings the directory back for the next case. The second pattern takes names that begin with
    // a dot but not "." and "..", and rm removes a symbolic link without touching what it points
    // to. A good.raw left here would be in the next case's listing beforehand, and the comparison
    // would then fail.
    runShell("rm -rf out/* out/.[!.]* good.raw other.raw locked.raw taken", dir.path());
  }
}

// The same kinds of path that are refused above are written once the option is given.
TEST_F(Refusal, AnyPathWhenAllowed) {
  dir.write("t.txt", "astrip -sample -start 0 -n 5 in.raw ../up.raw\nastrip -sample -start 5 -n 5 in.raw " +
                         (dir.path() / "elsewhere" / "abs.raw").string() + "\n");
  const RunResult r = cut("--raw s16le --allow-any-path --into out t.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  // "../up.raw" is resolved from "out", so the file lands in the test's directory, while in.raw is
  // still read from that directory and not from "out".
  EXPECT_EQ(file("up.raw"), countingRaw(5));
  // Samples 5 to 9 are bytes 10 to 19, which is what remains of ten samples after the first 10
  // bytes.
  EXPECT_EQ(file("elsewhere/abs.raw"), countingRaw(10).substr(10));
}

// A dry run finds both a range past the end and a forbidden path, and returns 1 for them just as a
// real run does. The good item is reported as ok without being created.
TEST_F(Refusal, DryRunChecksEverythingAndWritesNothing) {
  dir.write("t.txt", kGood + "astrip -sample -start 0 -n 1001 in.raw long.raw\nastrip -sample -start 0 -n 5 in.raw ../x.raw\n");
  const std::vector<std::string> before = listing();
  expectRun(cut("--raw s16le --dry-run t.txt"), 1,
            "line  out       start  n     status\n"
            "1     good.raw  10     20    ok\n"
            "2     long.raw  0      1001  failed\n"
            "3     ../x.raw  0      5     failed\n",
            "velmark-cut: t.txt:2: long.raw: the item ends at sample 1001, past the end of in.raw (1000 samples)\n"
            "velmark-cut: t.txt:3: refused ../x.raw: it leads out of the current directory (--allow-any-path allows it)\n",
            "dry run");
  // Equal listings mean that not even the good item's file was made.
  EXPECT_EQ(listing(), before);
}

// Three inputs fail for different reasons: a header with another rate than --fs, text under an
// audio name, and raw samples without --raw. Each is reported on its own line, and the run goes on
// to the next.
TEST_F(Refusal, HeaderedInputs) {
  SKIP_FOR_RAW_ONLY();
  testing::writeAudio(path("in.wav"), TestFormat::Wav16, 16000, std::vector<double>(1000, 0.25));
  dir.write("text.wav", "not audio at all\n");
  dir.write("t.txt", "astrip -sample -start 0 -n 10 in.wav a.wav\nastrip -sample -start 0 -n 10 text.wav b.wav\n"
                     "astrip -sample -start 0 -n 10 in.raw c.wav\n");
  const std::string notAudio = " is not an audio file that this build reads (raw PCM needs --raw FORMAT)\n";
  expectRun(cut("--fs 8000 t.txt"), 1,
            "line  out    start  n   status\n1     a.wav  0      10  failed\n2     b.wav  0      10  failed\n"
            "3     c.wav  0      10  failed\n",
            "velmark-cut: t.txt:1: in.wav has a rate of 16000 Hz, not the 8000 Hz of --fs\n"
            "velmark-cut: t.txt:2: text.wav" + notAudio + "velmark-cut: t.txt:3: in.raw" + notAudio,
            "rate and format");
  // The full list of names shows that none of a.wav, b.wav and c.wav was created.
  EXPECT_EQ(listing(), (std::vector<std::string>{"elsewhere", "in.raw", "in.wav", "out", "t.txt", "text.wav", "trace.txt"}));
  dir.write("t.txt", "astrip -sample -start 0 -n 10 in.wav a.wav\n");
  // The same item with the matching rate is cut, so the rate was the only reason for its failure
  // above.
  expectRun(cut("--fs 16000 t.txt"), 0, "line  out    start  n   status\n1     a.wav  0      10  ok\n", "", "rate");
}

// A file-size limit makes the item's writes fail, in raw and headered files alike.
TEST_F(Refusal, WriteFailuresLeaveTheOlderFile) {
  SKIP_FOR_WINDOWS("file-size limits (ulimit -f) are POSIX's");
  dir.write("big.raw", countingRaw(100000));
  // Each run pairs a small item that fits under the limit with a large one that does not. In the
  // raw run these are 200 and 100000 bytes.
  std::vector<std::pair<std::string, std::string>> runs = {  // options, trim lines
      {"--raw s16le", "astrip -sample -start 0 -n 100 big.raw small.raw\nastrip -sample -start 0 -n 50000 big.raw large.raw\n"}};
  if (!cutIsRawOnly()) {
    testing::writeAudio(path("big.wav"), TestFormat::Wav24, 16000, std::vector<double>(50000, 0.5));
    // Made-up speech items rather than a constant, since FLAC would compress a constant to far
    // less than the limit and the write would succeed.
    testing::writeAudio(path("big.flac"), TestFormat::Flac16, 16000, testing::makeSentItems(16000, {3.0}, 1).samples);
    runs.push_back({"", "astrip -sample -start 0 -n 100 big.wav small.wav\nastrip -sample -start 0 -n 50000 big.wav large.wav\n"});
    runs.push_back({"", "astrip -sample -start 0 -n 100 big.flac small.flac\nastrip -sample -start 0 -n 48000 big.flac large.flac\n"});
  }
  for (const auto& [options, lines] : runs) {
    // The text ends in a newline, so the name runs from after the last space to one character
    // before the end. For "large.raw\n" the length comes out as 9.
    const std::string large = lines.substr(lines.rfind(' ') + 1, lines.size() - lines.rfind(' ') - 2);
    // Keeps the extension by dropping the five letters of "large": ".raw" gives "small.raw".
    const std::string small = "small" + large.substr(5);
    dir.write("t.txt", lines);
    // Puts an older file at the large item's name, to be found unchanged after the failed write.
    dir.write(large, "older");
    // The limit holds for this shell and the tool it starts, not for the test program. Its unit is
    // 512 or 1024 bytes depending on the shell, and the sizes of the items suit both. Passing the
    // limit also raises SIGXFSZ, which ends a process by default, so the message and status 1 show
    // that the tool outlives it.
    const RunResult r = runShell("ulimit -f 20; \"$CUT\" " + options + " t.txt", dir.path());
    EXPECT_EQ(r.status, 1) << large;
    EXPECT_EQ(r.err, "velmark-cut: t.txt:2: failed to write " + large + ": file too large; it is left as it was\n") << large;
    EXPECT_EQ(file(large), "older") << large;
    EXPECT_GT(file(small).size(), 0u) << large;
    EXPECT_FALSE(anyPartial(listing())) << large;
  }
}

// A signal in the middle of an item: the item being written is removed, an older
// file stays, the items not reached are not written, and the run ends by that signal.
// The middle is certain: the run is a background job of a terminal that stops it
// (tostop) when it first draws its progress line, after the item's first piece; the
// signal waits until it is brought back.
TEST_F(Refusal, InterruptedMidCut) {
  SKIP_FOR_WINDOWS("signals and job control are POSIX's");
  if (runShell("command -v script && command -v bash", dir.path()).status != 0) {
    GTEST_SKIP() << "no script(1) to make a terminal, or no bash";
  }
  // A sparse file of 4 GiB, of which only the first piece is copied.
  ASSERT_EQ(runShell("truncate -s 4G huge.raw && cp in.raw later.raw", dir.path()).status, 0);
  // 2000000000 samples are 4000000000 bytes, which lies within the 4 GiB of the file, so the item
  // is not refused for its range before the copy starts.
  dir.write("t.txt", "astrip -sample -start 0 -n 2000000000 huge.raw item.raw\nastrip -sample -start 0 -n 10 later.raw last.raw\n");
  // A shell reports a death by signal as 128 plus the signal's number: 15 for TERM, 2 for INT and
  // 1 for HUP.
  for (const auto& [signal, status] : {std::pair{"TERM", 143}, {"INT", 130}, {"HUP", 129}}) {
    // Written anew for each signal, so that every round has an older file to lose.
    dir.write("item.raw", "older");
    const RunResult r =
        testing::runStoppedAtFirstTerminalLine("VELMARK_CUT_PROGRESS_MS=0 \"$CUT\" --raw s16le t.txt >cut.out", signal, dir.path());
    EXPECT_EQ(r.status, status) << signal << r.out;
    // (After it, the shell may say how its job ended: "Terminated".)
    EXPECT_NE(r.out.find("\r\x1b[Kvelmark-cut: t.txt:1: interrupted: item.raw was not written\r\nvelmark-cut: interrupted\r\n"),
              std::string::npos)
        << signal << r.out;
    // The table is still printed, with the interrupted item as failed and no row for the item that
    // was not reached.
    EXPECT_EQ(file("cut.out"), "line  out       start  n           status\n1     item.raw  0      2000000000  failed\n") << signal;
    EXPECT_EQ(file("item.raw"), "older") << signal;
    EXPECT_FALSE(exists("last.raw")) << signal;
    EXPECT_FALSE(anyPartial(listing())) << signal;
  }
}

// On a terminal, a run shows its progress on one line (VELMARK_CUT_PROGRESS_MS=0
// draws it at once, for a run of a few pieces), then clears it; with --quiet, or when
// standard error is no terminal, it does not.
TEST_F(Refusal, ProgressOnlyOnATerminal) {
  SKIP_FOR_WINDOWS("a pseudo-terminal through script(1) is POSIX's");
  if (runShell("command -v script", dir.path()).status != 0) GTEST_SKIP() << "no script(1) to make a terminal";
  // 3 MiB: three pieces of the copy.
  ASSERT_EQ(runShell("truncate -s 3M three.raw", dir.path()).status, 0);
  // 1572864 samples of two bytes are the whole 3 MiB of the file.
  dir.write("t.txt", "astrip -sample -start 0 -n 1572864 three.raw item.raw\n");
  // "\r0/1 items, D.D MB/s" and the erase to the line's end, D any digits.
  const auto showsProgress = [](const std::string& out) {
    const std::string head = "\r0/1 items, ";
    // Tries each place where the head occurs, so an odd match does not hide a proper progress line
    // further on.
    for (std::size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
      std::size_t k = at + head.size();
      const std::size_t digits = k;
      while (k < out.size() && out[k] >= '0' && out[k] <= '9') ++k;
      // Asks for at least one digit, a point and one more digit. The length test comes before the
      // two characters are read, so output cut off in the middle is passed over and not read past
      // its end.
      if (k == digits || k + 2 > out.size() || out[k] != '.' || out[k + 1] < '0' || out[k + 1] > '9') continue;
      // k + 2 is just after the decimal: in "12.3 MB/s" it is the space. The 8 characters are "
      // MB/s" and the three of the erase sequence.
      if (out.compare(k + 2, 8, " MB/s\x1b[K") == 0) return true;
    }
    return false;
  };
  const std::string table = "line  out       start  n        status\n1     item.raw  0      1572864  ok\n";
  for (const std::string options : {"", "--quiet "}) {
    // Removed first, so the size checked below belongs to this run and not to the one before.
    std::filesystem::remove(dir.path() / "item.raw");
    // With -e, script returns the command's own status. The table goes to a file, so the terminal
    // receives standard error alone.
    const RunResult r = runShell(
        "script -qec 'VELMARK_CUT_PROGRESS_MS=0 \"$CUT\" --raw s16le " + options + "t.txt >cut.out' /dev/null", dir.path());
    EXPECT_EQ(r.status, 0) << options << r.out;
    EXPECT_EQ(showsProgress(r.out), options.empty()) << options << r.out;
    // Drawn, the line is cleared before the run ends.
    if (options.empty()) {
      EXPECT_TRUE(r.out.ends_with("\r\x1b[K")) << r.out;
    }
    EXPECT_EQ(file("cut.out"), table) << options;
    EXPECT_EQ(file("item.raw").size(), 3u << 20) << options;
  }
  std::filesystem::remove(dir.path() / "item.raw");
  // The same command without a terminal: the zero delay alone must not bring out the progress
  // line.
  const RunResult r = runShell("VELMARK_CUT_PROGRESS_MS=0 \"$CUT\" --raw s16le t.txt", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, table);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace velmark
