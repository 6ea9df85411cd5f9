// One condition's steps written into the folder they were given, whatever is put in
// its place meanwhile; and a stored entry taken back only when it is whole.

#include "condition_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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
  const ConditionOutcome outcome = runCondition(c, StepOptions{}, folder, "example");
  EXPECT_EQ(outcome.verdict, Verdict::Ok) << outcome.messages;
  EXPECT_FALSE(outcome.writeFailed);
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
  for (const char* name : {"trim.txt", "report.json", "report.html", "cut.json", "items"}) {
    EXPECT_TRUE(fs::exists(dir.path() / "moved" / name)) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "moved/items"), fs::directory_iterator()), 3);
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
