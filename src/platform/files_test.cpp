#include "files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "test_support.hpp"
#include "trace/line_reader.hpp"

namespace velmark {
namespace {

namespace fs = std::filesystem;

// The check every program makes before it opens an output: a table of the ways an
// output can name a file that the run reads, and of the ways it cannot.
TEST(InputFiles, FindsTheInputAnOutputWouldWriteOver) {
  const testing::ScratchDir dir;
  const fs::path root = dir.path();
  const std::string trace = dir.write("trace.txt", "trace");
  const std::string items = dir.write("items.txt", "items");
  const std::string other = dir.write("other.txt", "other");
  fs::create_directory(root / "sub");
  std::error_code error;
  fs::create_hard_link(items, root / "hard.txt", error);
  const bool hardLink = !error;
  fs::create_symlink(trace, root / "soft.txt", error);
  const bool symlink = !error;  // not every Windows account may make one

  InputFiles inputs;
  inputs.add(trace, "the trace");
  inputs.add(items, "the items");
  inputs.add((root / "missing.txt").string(), "the missing one");  // left out: nothing to write over

  struct Case {
    const char* what;
    std::string output;
    const char* found;  // the name of the input it is, or null
    bool applies = true;
  };
  const Case cases[] = {
      {"the input itself", trace, "the trace"},
      {"the other input", items, "the items"},
      {"another name for it", (root / "sub" / ".." / "items.txt").string(), "the items"},
      {"a hard link to it", (root / "hard.txt").string(), "the items", hardLink},
      {"a symbolic link to it", (root / "soft.txt").string(), "the trace", symlink},
      {"a different file", other, nullptr},
      {"a folder", (root / "sub").string(), nullptr},
      {"a file that does not exist yet", (root / "new.txt").string(), nullptr},
      {"an input that did not exist", (root / "missing.txt").string(), nullptr},
  };
  for (const Case& c : cases) {
    if (!c.applies) continue;
    SCOPED_TRACE(c.what);
    const std::string* found = inputs.find(c.output);
    if (c.found == nullptr) {
      EXPECT_EQ(found, nullptr) << *found;
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(*found, c.found);
    }
  }
}

TEST(InputFiles, KnowsAnOpenInputAndAnIdentityFoundElsewhere) {
  const testing::ScratchDir dir;
  const std::string items = dir.write("items.txt", "items");
  const std::string trace = dir.write("trace.txt", "trace");
  const std::string other = dir.write("other.txt", "other");
  const FilePtr open(openFile(items, "rb"));
  ASSERT_TRUE(open);
  FileIdentity traceIdentity;
  ASSERT_TRUE(identifyPath(trace, traceIdentity));

  InputFiles inputs;
  inputs.add(open.get(), "the open one");
  inputs.add(traceIdentity, "the trace");
  const std::string* found = inputs.find(items);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, "the open one");
  FileIdentity identity;
  ASSERT_TRUE(identifyPath(trace, identity));
  found = inputs.find(identity);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, "the trace");
  ASSERT_TRUE(identifyPath(other, identity));
  EXPECT_EQ(inputs.find(identity), nullptr);
  EXPECT_EQ(InputFiles().find(items), nullptr);  // a run that reads nothing guards nothing
}

}  // namespace
}  // namespace velmark
