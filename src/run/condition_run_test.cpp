// One condition's steps written into the folder they were given, whatever is put in
// its place meanwhile, each input read once, its relative paths taken from the
// conditions file's folder; and a stored entry taken back only when it is whole.

#include "condition_run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "test_support.hpp"

namespace velmark::run {
namespace {

namespace fs = std::filesystem;

TEST(RunCondition, WritesIntoTheFolderItOpenedWhateverStandsAtItsPathLater) {
#ifdef _WIN32
  GTEST_SKIP() << "an open folder cannot be renamed on Windows";
#else
  const testing::ScratchDir dir;
  fs::create_directory(dir.path() / "work");
  fs::create_directory(dir.path() / "elsewhere");
  Folder folder;
  int error = 0;
  ASSERT_TRUE(openFolder((dir.path() / "work").string(), folder, error));
  // Someone who may write to the experiment's folder swaps the folder for a link.
  fs::rename(dir.path() / "work", dir.path() / "moved");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "work");
  const std::string examples = VELMARK_EXAMPLES;
  Condition c;
  c.label = "example";
  c.trace = examples + "/trace.txt";
  c.items = examples + "/undo_concat.txt";
  c.Fs = 16000;
  c.decoded = examples + "/concat_dec.raw";
  c.format = "s16le";
  const ConditionOutcome outcome = runCondition(c, "", StepOptions{}, folder, "example");
  EXPECT_EQ(outcome.verdict, Verdict::Ok) << outcome.messages;
  EXPECT_FALSE(outcome.writeFailed);
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
  for (const char* name : {"trim.txt", "report.json", "report.html", "cut.json", "items"}) {
    EXPECT_TRUE(fs::exists(dir.path() / "moved" / name)) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "moved/items"), fs::directory_iterator()), 3);
#endif
}

#ifndef _WIN32
// A FIFO that gives `content` to its first reader, then counts every later open for
// reading, which gets nothing. No time is bet on: once the first reader has closed
// it (no reader left: ENXIO), the writer waits in open() for the next reader, and
// release() lets it go once the steps are done.
class CountingFifo {
 public:
  CountingFifo(const fs::path& path, std::string content) : path_(path) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    writer_ = std::thread([this, content = std::move(content)] {
      int fd = open(path_.c_str(), O_WRONLY);
      if (fd < 0 || done_) {
        if (fd >= 0) close(fd);
        return;
      }
      for (std::size_t at = 0; at < content.size();) {
        const ssize_t n = write(fd, content.data() + at, content.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      close(fd);
      while (!done_) {
        // While a reader holds it open, this is that reader: let it be, writing nothing.
        fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          close(fd);
          std::this_thread::yield();
          continue;
        }
        if (errno != ENXIO) return;
        fd = open(path_.c_str(), O_WRONLY);
        if (fd < 0) return;
        if (!done_) ++laterReads_;
        close(fd);
      }
    });
  }
  ~CountingFifo() { release(); }
  // Ends the writer; the reads after the first that it saw.
  int release() {
    if (writer_.joinable()) {
      done_ = true;
      const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer's open return
      writer_.join();
      if (fd >= 0) close(fd);
    }
    return laterReads_;
  }

 private:
  fs::path path_;
  std::atomic<bool> done_{false};
  std::atomic<int> laterReads_{0};
  std::thread writer_;
};
#endif

// The trace and the segmentation file are each read once for the map, the check and
// the cut's verification: as FIFOs that give their content once, they give the same
// files as regular ones. Their relative paths are taken from the folder given (the
// conditions file's), and every output names them as written.
TEST(RunCondition, ReadsEachInputOnceFromTheConditionsFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs on Windows";
#else
  const testing::ScratchDir dir;
  const std::string examples = VELMARK_EXAMPLES;
  for (const char* folder : {"plain", "fifo", "plain/out", "fifo/out"}) fs::create_directory(dir.path() / folder);
  for (const char* folder : {"plain", "fifo"}) {
    for (const char* name : {"concat.raw", "concat_dec.raw"}) fs::copy_file(examples + "/" + name, dir.path() / folder / name);
  }
  for (const char* name : {"trace.txt", "undo_concat.txt"}) fs::copy_file(examples + "/" + name, dir.path() / "plain" / name);
  CountingFifo trace(dir.path() / "fifo/trace.txt", testing::readFile(examples + "/trace.txt"));
  CountingFifo items(dir.path() / "fifo/undo_concat.txt", testing::readFile(examples + "/undo_concat.txt"));
  Condition c;
  c.label = "example";
  c.trace = "trace.txt";
  c.items = "undo_concat.txt";
  c.Fs = 16000;
  c.decoded = "concat_dec.raw";
  c.sent = "concat.raw";
  c.format = "s16le";
  std::vector<std::map<std::string, std::string>> made;
  std::vector<ConditionOutcome> outcomes;
  for (const char* folder : {"plain", "fifo"}) {
    Folder out;
    int error = 0;
    ASSERT_TRUE(openFolder((dir.path() / folder / "out").string(), out, error));
    outcomes.push_back(runCondition(c, (dir.path() / folder).string(), StepOptions{}, out, "example"));
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path() / folder / "out")) {
      if (e.is_regular_file()) files[fs::relative(e.path(), dir.path() / folder).string()] = testing::readFile(e.path().string());
    }
    made.push_back(std::move(files));
  }
  EXPECT_EQ(trace.release(), 0) << "the trace was read again";
  EXPECT_EQ(items.release(), 0) << "the segmentation file was read again";
  EXPECT_NE(outcomes[0].verdict, Verdict::Failed) << outcomes[0].messages;
  EXPECT_EQ(outcomes[1].verdict, outcomes[0].verdict) << outcomes[1].messages;
  EXPECT_EQ(outcomes[1].entry, outcomes[0].entry);
  EXPECT_EQ(outcomes[1].messages, outcomes[0].messages);
  EXPECT_EQ(made[0].size(), 7u);  // trim.txt, report.json, report.html, cut.json, three items
  EXPECT_TRUE(made[1] == made[0]);
  // As written: the report names the trace and items as the conditions file does.
  EXPECT_NE(made[0]["out/report.json"].find("\"trace.txt\""), std::string::npos);
  EXPECT_EQ(made[0]["out/report.json"].find(dir.path().string()), std::string::npos);
  EXPECT_EQ(made[0]["out/cut.json"].find(dir.path().string()), std::string::npos);
#endif
}

TEST(RunCondition, AStoredEntryIsReadBackOnlyWhenItIsOneWholeObject) {
  const std::string good =
      "{\"label\": \"a\", \"verdict\": \"warnings\", \"line\": \"check ok\", \"n\": -1.5e+3, \"x\": [true, null, {}],"
      " \"s\": \"\\u00e9\\ud83d\\ude00\\n\"}\n";
  std::string label, line;
  Verdict verdict = Verdict::Failed;
  ASSERT_TRUE(readEntry(good, label, verdict, line));
  EXPECT_EQ(label, "a");
  EXPECT_EQ(verdict, Verdict::Warnings);
  EXPECT_EQ(line, "check ok");
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"a second verdict", good.substr(0, good.size() - 2) + ", \"verdict\": \"ok\"}"},
      {"trailing garbage", good + "x"},
      {"a second object", good + good},
      {"cut short", good.substr(0, 40)},
      {"an unknown verdict", "{\"label\": \"a\", \"verdict\": \"fine\", \"line\": \"\"}"},
      {"no line", "{\"label\": \"a\", \"verdict\": \"ok\"}"},
      {"a verdict that is no string", "{\"label\": \"a\", \"verdict\": 1, \"line\": \"\"}"},
      {"a leading zero", "{\"label\": \"a\", \"verdict\": \"ok\", \"line\": \"\", \"n\": 01}"},
      {"a bad escape", "{\"label\": \"a\", \"verdict\": \"ok\", \"line\": \"\\x\"}"},
      {"a lone surrogate", "{\"label\": \"a\", \"verdict\": \"ok\", \"line\": \"\\udc00\"}"},
      {"a control character", "{\"label\": \"a\", \"verdict\": \"ok\", \"line\": \"\t\"}"},
      {"a repeated key deeper", "{\"label\": \"a\", \"verdict\": \"ok\", \"line\": \"\", \"o\": {\"k\": 1, \"k\": 2}}"},
      {"an array", "[{\"label\": \"a\", \"verdict\": \"ok\", \"line\": \"\"}]"},
      {"not UTF-8", "{\"label\": \"\xff\", \"verdict\": \"ok\", \"line\": \"\"}"},
  };
  for (const auto& [what, text] : bad) EXPECT_FALSE(readEntry(text, label, verdict, line)) << what;
}

}  // namespace
}  // namespace velmark::run
