/*
 * Checks walkTo against real folders in a scratch directory, and temporaryNameBeside with names of
 * each length up to kLongestName. The walk tests open the scratch directory as the base, so no
 * result depends on the process's working directory. Where a walk succeeds in the table test, the
 * folder it opened is compared by identity with one opened directly.
 */
#include "folder_walk.hpp"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "whole_file.hpp"

namespace velmark::programs {
namespace {

namespace fs = std::filesystem;

// Each path ends in the folder it names (told by the folder's identity) and its last
// component, or fails for the reason it must.
TEST(FolderWalk, DownFromTheOpenedFolderOnly) {
  testing::ScratchDir dir;
  fs::create_directories(dir.path() / "a" / "b");
  // A plain file where a folder is expected, for the ENOTDIR case.
  dir.write("file", "x");
  Folder base;
  int error = 0;
  ASSERT_TRUE(openFolder(dir.path().string(), base, error));
  // No x.raw is ever created: the walk splits the last component off without looking for it.
  const struct {
    std::string path;
    bool ok;
    WalkFailure::Kind kind;
    int error;
    std::string folder, name;  // where it ends when ok
  } cases[] = {
      {"x.raw", true, {}, 0, ".", "x.raw"},
      {"a/b/x.raw", true, {}, 0, "a/b", "x.raw"},
      {"./a//b/./x.raw", true, {}, 0, "a/b", "x.raw"},
      {"a/b/../x.raw", true, {}, 0, "a", "x.raw"},
      {"a/../x.raw", true, {}, 0, ".", "x.raw"},
      {"../x.raw", false, WalkFailure::Kind::Climbs, 0, "", ""},
      {"a/../../x.raw", false, WalkFailure::Kind::Climbs, 0, "", ""},
      {"/x.raw", false, WalkFailure::Kind::Absolute, 0, "", ""},
      {"missing/x.raw", false, WalkFailure::Kind::System, ENOENT, "", ""},
      {"file/x.raw", false, WalkFailure::Kind::System, ENOTDIR, "", ""},
  };
  for (const auto& c : cases) {
    // Fresh for each case, since walkTo does not reset a kind or error left by an earlier walk.
    Place place;
    WalkFailure failure;
    const bool ok = walkTo(base, c.path, false, place, failure);
    ASSERT_EQ(ok, c.ok) << c.path;
    if (!ok) {
      EXPECT_EQ(failure.kind, c.kind) << c.path;
      // The refusals are decided from the path's text before any system call fails, so they have
      // no errno to compare.
      if (c.kind == WalkFailure::Kind::System) {
        EXPECT_EQ(failure.error, c.error) << c.path;
      }
      continue;
    }
    EXPECT_EQ(place.name, c.name) << c.path;
    Folder expected;
    ASSERT_TRUE(openFolder((dir.path() / c.folder).string(), expected, error)) << c.path;
    FileIdentity got, want;
    ASSERT_TRUE(identifyFolder(place.folder, got) && identifyFolder(expected, want));
    EXPECT_EQ(got, want) << c.path;
  }
}

TEST(FolderWalk, NoLinkOnTheWayUnlessAnyPath) {
  testing::ScratchDir dir;
  fs::create_directories(dir.path() / "real");
  std::error_code made;
  // The target is relative to the folder the link is in, so it leads to the "real" made above.
  fs::create_directory_symlink("real", dir.path() / "link", made);
  if (made) GTEST_SKIP() << "no symbolic links here (Windows needs rights for them)";
  Folder base;
  int error = 0;
  ASSERT_TRUE(openFolder(dir.path().string(), base, error));
  Place place;
  WalkFailure failure;
  EXPECT_FALSE(walkTo(base, "link/x.raw", false, place, failure));
  EXPECT_EQ(failure.kind, WalkFailure::Kind::Link);
  EXPECT_EQ(failure.component, "link");
  EXPECT_EQ(walkFailureText(failure, "out"), "it goes through the symbolic link link (--allow-any-path allows it)");
  // A successful walk leaves the Link failure from above in place, so only the return value tells
  // the outcome here.
  EXPECT_TRUE(walkTo(base, "link/x.raw", true, place, failure));
  EXPECT_TRUE(walkTo(base, "../x.raw", true, place, failure));
}

// Whatever the length of the name, the temporary one beside it fits a folder, stays
// UTF-8 and keeps as much of the name as fits.
TEST(WholeFile, TemporaryNamesFitWhateverTheName) {
  for (std::size_t length = 1; length <= kLongestName; ++length) {
    // Tails of 0, 2, 3 and 4 bytes put a UTF-8 character of each length at the end, so that as the
    // name grows the cut falls before, inside and after it.
    for (const std::string tail : {"", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB5"}) {
      // The tail must fit: the unsigned subtraction below would otherwise wrap round to a huge
      // length.
      if (tail.size() > length) continue;
      const std::string name = std::string(length - tail.size(), 'n') + tail;
      const std::string temporary = temporaryNameBeside(name, "abcdef");
      EXPECT_LE(temporary.size(), kLongestName) << length;
      EXPECT_TRUE(temporary.ends_with(".partial-abcdef")) << length;
      // Strips the one byte put in front and the 15 bytes of ".partial-abcdef" (9 for ".partial-",
      // 6 for the tag), leaving the part taken from the name.
      const std::string kept = temporary.substr(1, temporary.size() - 1 - 15);
      EXPECT_TRUE(name.starts_with(kept)) << length;
      // Cut at a character's start: what is kept ends before a continuation byte.
      EXPECT_TRUE(kept.size() == name.size() || (static_cast<unsigned char>(name[kept.size()]) & 0xC0) != 0x80) << length;
      // The additions take 16 bytes, so a name of up to kLongestName - 16 bytes must not be cut at
      // all.
      if (1 + name.size() + 15 <= kLongestName) {
        EXPECT_EQ(kept, name) << length;
      }
    }
  }
}

}  // namespace
}  // namespace velmark::programs
