// velmark-cut with someone else's trim file, as a hostile user would write it: paths
// that change after the checks, special files, long names, full disks, inputs that
// never come, and signals. Nothing leads out of the folders given, no older file is
// lost, and every run can be stopped.

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cut_fixture.hpp"

namespace velmark {
namespace {

class HostileTrim : public Cut {
 protected:
  void SetUp() override {
    Cut::SetUp();
    dir.write("in.raw", countingRaw(1000));
  }
  bool anyPartial(const std::string& sub = ".") {
    for (const std::string& name : listing(sub)) {
      if (name.find(".partial-") != std::string::npos) return true;
    }
    return false;
  }
};

// A folder swapped for a link after the checks: the write finds its way again from
// the opened --into folder and refuses the link. Two FIFOs make the order certain:
// the run opens gate1 once every line is checked, and waits at gate2 until the swap
// is done.
TEST_F(HostileTrim, AFolderSwappedForALinkAfterTheCheck) {
  SKIP_FOR_WINDOWS("FIFOs and symbolic links are POSIX's");
  dir.write("t.txt",
            "astrip -sample -start 0 -n 10 gate1 first.raw\n"
            "astrip -sample -start 0 -n 10 gate2 second.raw\n"
            "astrip -sample -start 0 -n 10 in.raw sub/x.raw\n");
  const RunResult r = runShell(
      "mkdir -p out/sub outside && mkfifo gate1 gate2\n"
      "\"$CUT\" --raw s16le --into out t.txt >cut.out 2>cut.err & pid=$!\n"
      "exec 3>gate1\n"  // returns once the run opens gate1: every line is checked by then
      "rm -r out/sub && ln -s ../outside out/sub\n"
      "exec 4>gate2 3>&- 4>&-\n"
      "wait $pid; echo $?",
      dir.path());
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(file("cut.err"),
            "velmark-cut: t.txt:1: first.raw: the item ends at sample 10, past the end of gate1 (0 samples)\n"
            "velmark-cut: t.txt:2: second.raw: the item ends at sample 10, past the end of gate2 (0 samples)\n"
            "velmark-cut: t.txt:3: refused sub/x.raw: it goes through the symbolic link sub (--allow-any-path allows it)\n");
  EXPECT_TRUE(file("cut.out").ends_with("3     sub/x.raw   0      10  failed\n")) << file("cut.out");
  EXPECT_EQ(listing("outside"), std::vector<std::string>{});
}

// Names up to the longest that a folder takes are written: the temporary name beside
// them is cut short to fit (at a character's start), and never left behind.
TEST_F(HostileTrim, NamesUpToTheLongestAFolderTakes) {
  std::string lines;
  std::vector<std::string> names;
  for (const std::size_t length : {239, 240, 241, 246, 247, 250, 254, 255}) {
    names.push_back(std::string(length - 2, 'n') + "\xC3\xA4");  // ending in a two-byte character
  }
  names.push_back(std::string(244, 'm') + "\xE2\x82\xAC" + std::string(8, 'm'));  // a three-byte one where it is cut
  for (const std::string& name : names) lines += "astrip -sample -start 0 -n 10 in.raw " + name + "\n";
  dir.write("t.txt", lines);
  const RunResult r = cut("--raw s16le --quiet t.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const std::string& name : names) EXPECT_EQ(file(name), countingRaw(10)) << name.size();
  EXPECT_FALSE(anyPartial());
}

// The disk fills up at the last moment (the flush at close): the item fails with the
// system's reason and the older file stays as it was. A tiny tmpfs as the disk.
TEST_F(HostileTrim, ADiskFullAtCloseLeavesTheOlderFile) {
  SKIP_FOR_WINDOWS("mounting a tmpfs is Linux's");
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::filesystem::create_directory(dir.path() / "disk");
  if (runShell("mount -t tmpfs -o size=64k tmpfs disk", dir.path()).status != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  // The item's 200 bytes stay in the stream's buffer until it is flushed at close.
  dir.write("t.txt", "astrip -sample -start 0 -n 5 in.raw small.raw\nastrip -sample -start 0 -n 100 in.raw x.raw\n");
  const RunResult r = runShell(
      "echo older > disk/x.raw && dd if=/dev/zero of=disk/fill bs=4096 2>/dev/null; "
      "\"$CUT\" --raw s16le --into disk t.txt; echo \"status $?\"; ls -a disk; cat disk/x.raw",
      dir.path());
  runShell("umount disk", dir.path());
  EXPECT_EQ(r.err, "velmark-cut: t.txt:1: failed to write small.raw: no space left on device; it is left as it was\n"
                   "velmark-cut: t.txt:2: failed to write x.raw: no space left on device; it is left as it was\n");
  EXPECT_EQ(r.out,
            "line  out        start  n    status\n1     small.raw  0      5    failed\n2     x.raw      0      100  failed\n"
            "status 1\n.\n..\nfill\nx.raw\nolder\n");
}

// Whatever the run waits on for ever (a FIFO whose writer writes nothing), a signal
// ends it at once, with the status of that signal; an empty trim file read from a
// FIFO that a signal cuts short is an interrupted run too. The order is certain: the
// test's open of the FIFO returns once the run has opened it, and the signal goes
// before the test closes it, so that the run waits in the read or has been told
// already.
TEST_F(HostileTrim, ASignalEndsARunThatWaitsForInput) {
  SKIP_FOR_WINDOWS("FIFOs and signals are POSIX's");
  SKIP_FOR_RAW_ONLY();
  testing::writeAudio((dir.path() / "in.wav").string(), TestFormat::Wav16, 16000, std::vector<double>(1000, 0.25));
  ASSERT_EQ(runShell("mkfifo fifo", dir.path()).status, 0);
  // A headered IN is read (its header) once opened: the wait is there.
  dir.write("t.txt", "astrip -sample -start 0 -n 10 in.wav first.wav\nastrip -sample -start 0 -n 10 fifo second.wav\n");
  const struct {
    std::string what, trimFile, out, err;
  } cases[] = {
      {"an IN that is a FIFO", "t.txt",
       "line  out         start  n   status\n1     first.wav   0      10  ok\n2     second.wav  0      10  failed\n",
       "velmark-cut: t.txt:2: interrupted: second.wav was not written\nvelmark-cut: interrupted\n"},
      {"a trim file that is a FIFO", "fifo", "", "velmark-cut: interrupted\n"},
  };
  for (const auto& c : cases) {
    for (const auto& [signal, status] : {std::pair{"TERM", "143"}, {"INT", "130"}, {"HUP", "129"}}) {
      // A background job starts with SIGINT ignored: this one as a terminal's would.
      const RunResult r = runShell("env --default-signal=INT \"$CUT\" " + c.trimFile + " >cut.out 2>cut.err & pid=$!\n"
                                   "exec 3>fifo\n"
                                   "kill -" + std::string(signal) + " $pid; exec 3>&-; wait $pid; echo $?; rm -f first.wav",
                                   dir.path());
      EXPECT_EQ(r.out, std::string(status) + "\n") << c.what << " " << signal;
      EXPECT_EQ(file("cut.out"), c.out) << c.what << " " << signal;
      EXPECT_EQ(file("cut.err"), c.err) << c.what << " " << signal;
    }
  }
  EXPECT_FALSE(exists("second.wav"));
  EXPECT_FALSE(anyPartial());
}

// The trace that --verify reads is read as every other input: a signal ends a read
// that would never end (/dev/zero: one endless line, no wait for the signal to cut
// short) and an open that waits for a writer (a FIFO), by the signal's status. The
// signal is sent once the run is there: /dev/zero open, or the FIFO's open waiting.
TEST_F(HostileTrim, ASignalEndsATraceReadThatNeverEnds) {
  SKIP_FOR_WINDOWS("FIFOs and signals are POSIX's");
  if (cutIsRawOnly()) GTEST_SKIP() << "this build does not verify";
  ASSERT_EQ(runShell("mkfifo fifo", dir.path()).status, 0);
  dir.write("t.txt", "astrip -sample -start 0 -n 10 in.raw first.raw\n");
  const struct {
    std::string trace, there;
  } cases[] = {
      {"/dev/zero", "ls -l /proc/$pid/fd 2>/dev/null | grep -q ' -> /dev/zero$'"},
      {"fifo", "[ \"$(cat /proc/$pid/wchan 2>/dev/null)\" = wait_for_partner ]"},
  };
  for (const auto& c : cases) {
    for (const auto& [signal, status] : {std::pair{"TERM", 143}, {"INT", 130}, {"HUP", 129}}) {
      // A run that does not stop is killed after 60 s, and then fails the test by its status.
      const RunResult r = runShell(
          "env --default-signal=INT \"$CUT\" --raw s16le --fs 16000 --verify in.raw --sent-items t.txt --trace " +
              c.trace + " t.txt >cut.out 2>cut.err & pid=$!\n"
              "( sleep 60; kill -KILL $pid ) 2>/dev/null & guard=$!\n"
              "while kill -0 $pid 2>/dev/null && ! { " + c.there + "; }; do sleep 0.01; done\n"
              "kill -" + std::string(signal) + " $pid; wait $pid; echo $?; kill $guard 2>/dev/null",
          dir.path());
      EXPECT_EQ(r.out, std::to_string(status) + "\n") << c.trace << " " << signal;
      EXPECT_EQ(file("cut.out"), "") << c.trace << " " << signal;
      EXPECT_EQ(file("cut.err"), "velmark-cut: interrupted\n") << c.trace << " " << signal;
      EXPECT_FALSE(exists("first.raw")) << c.trace << " " << signal;
    }
  }
}

// A run started with SIGINT ignored (a script's background job, trap '' INT) keeps
// ignoring it: it goes on and ends as it would have; SIGTERM still ends it. The run's
// shell opens `ready` once SIGINT is ignored, and the run waits at `gate` until the
// test opens it.
TEST_F(HostileTrim, AnIgnoredInterruptStaysIgnored) {
  SKIP_FOR_WINDOWS("signals sent by kill are POSIX's");
  dir.write("t.txt", "astrip -sample -start 0 -n 10 gate first.raw\nastrip -sample -start 0 -n 10 in.raw second.raw\n");
  const RunResult r = runShell(
      "mkfifo gate ready\n"
      "(trap '' INT; exec 4>ready 4>&- \"$CUT\" --raw s16le t.txt) & pid=$!\n"
      "exec 5<ready 5<&-\n"
      "kill -INT $pid; exec 3>gate 3>&-\n"
      "wait $pid; echo \"status $?\"",
      dir.path());
  EXPECT_EQ(r.out,
            "line  out         start  n   status\n1     first.raw   0      10  failed\n2     second.raw  0      10  ok\n"
            "status 1\n");
  EXPECT_EQ(r.err, "velmark-cut: t.txt:1: first.raw: the item ends at sample 10, past the end of gate (0 samples)\n");
  EXPECT_EQ(file("second.raw"), countingRaw(10));
}

// An IN follows the rules of an OUT: from the current folder (or --from DIR) down,
// never absolute, above it or through a link unless --allow-any-path.
TEST_F(HostileTrim, InputsStayWithinTheirFolder) {
  SKIP_FOR_WINDOWS("symbolic links are POSIX's");
  ASSERT_EQ(runShell("mkdir -p src/deep secret && cp in.raw src/deep/in.raw && cp in.raw secret/key.raw && "
                     "ln -s ../secret src/link && ln -s ../secret/key.raw src/key.raw",
                     dir.path())
                .status,
            0);
  const std::string secret = (dir.path() / "secret" / "key.raw").string();
  const std::string anyPath = " (--allow-any-path allows it)";
  const struct {
    std::string in, options, err;
  } cases[] = {
      {secret, "", "refused the input " + secret + ": it leads out of the current directory" + anyPath},
      {"../x/in.raw", "", "refused the input ../x/in.raw: it leads out of the current directory" + anyPath},
      {"src/../../in.raw", "", "refused the input src/../../in.raw: it leads out of the current directory" + anyPath},
      {"src/link/key.raw", "", "refused the input src/link/key.raw: it goes through the symbolic link src/link" + anyPath},
      {"src/key.raw", "", "refused the input src/key.raw: it is a symbolic link" + anyPath},
      {"../secret/key.raw", "--from src", "refused the input ../secret/key.raw: it leads out of src" + anyPath},
      {"key.raw", "--from src", "refused the input key.raw: it is a symbolic link" + anyPath},
      {"deep/in.raw", "--from src", ""},
      {"src/deep/../deep/in.raw", "", ""},
      {secret, "--allow-any-path", ""},
      {"src/link/key.raw", "--allow-any-path", ""},
      {"../secret/key.raw", "--from src --allow-any-path", ""},
  };
  for (const auto& c : cases) {
    dir.write("t.txt", "astrip -sample -start 0 -n 10 " + c.in + " got.raw\n");
    const RunResult r = cut("--raw s16le " + c.options + " t.txt");
    EXPECT_EQ(r.err, c.err.empty() ? "" : "velmark-cut: t.txt:1: " + c.err + "\n") << c.in << " " << c.options;
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << c.in;
    EXPECT_EQ(exists("got.raw"), c.err.empty()) << c.in;
    if (c.err.empty()) {
      EXPECT_EQ(file("got.raw"), countingRaw(10)) << c.in;
    }
    std::filesystem::remove(dir.path() / "got.raw");
  }
  expectRun(cut("--raw s16le --from missing t.txt"), 1, "", "velmark-cut: cannot read from missing: no such file or directory\n",
            "--from");
}

// An OUT is no more readable than its IN (and than the umask lets a new file be);
// its owner may write it, so that it can be cut again.
TEST_F(HostileTrim, NoWiderPermissionsThanTheInput) {
  SKIP_FOR_WINDOWS("permission bits are POSIX's");
  const struct {
    mode_t in;
    std::string umask;
    mode_t out;
  } cases[] = {{0640, "022", 0640}, {0600, "022", 0600}, {0604, "022", 0604}, {0666, "022", 0644},
               {0644, "077", 0600}, {0444, "022", 0644}, {0755, "022", 0644}, {0400, "000", 0600}};
  for (const auto& c : cases) {
    std::filesystem::remove(dir.path() / "out.raw");
    chmod(path("in.raw").c_str(), c.in);
    dir.write("t.txt", "astrip -sample -start 0 -n 10 in.raw out.raw\n");
    const RunResult r = runShell("umask " + c.umask + "; \"$CUT\" --raw s16le t.txt", dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat info {};
    ASSERT_EQ(stat(path("out.raw").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.out) << std::oct << c.in << " umask " << c.umask;
  }
  chmod(path("in.raw").c_str(), 0644);
}

// Control bytes in a name reach the terminal escaped (\033), in the table and in the
// messages alike: a trim file cannot retitle, recolour or clear it.
TEST_F(HostileTrim, ControlBytesInNamesAreShownEscaped) {
  SKIP_FOR_WINDOWS("file names with control characters");
  dir.write("t.txt", "astrip -sample -start 0 -n 10 in.raw \x1b]0;owned\x07x.raw\n"
                     "astrip -sample -start 990 -n 20 in.raw \x1b[2J\rclear.raw\n");
  expectRun(cut("--raw s16le t.txt"), 1,
            "line  out                    start  n   status\n"
            "1     \\033]0;owned\\007x.raw  0      10  ok\n"
            "2     \\033[2J\\015clear.raw   990    20  failed\n",
            "velmark-cut: t.txt:2: \\033[2J\\015clear.raw: the item ends at sample 1010, past the end of in.raw (1000 samples)\n",
            "escaped");
  EXPECT_EQ(file("\x1b]0;owned\x07x.raw"), countingRaw(10));  // the file has its name as given
}

}  // namespace
}  // namespace velmark
