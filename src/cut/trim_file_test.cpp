/*
 * Pins down which lines parseTrimLine accepts and how readTrimFile splits a file into them. The
 * single-line tests call the parser directly, so a line end left on the text counts as part of it.
 * The file test writes each text to one temporary path, overwriting the last, and reads it back,
 * so the reader strips line ends before parsing.
 */
#include "trim_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmark::cut {
namespace {

TEST(TrimLine, ReadsTheLinesThatVelmarkWrites) {
  TrimItem item;
  ASSERT_TRUE(parseTrimLine("astrip -sample -start 49600 -n 63999 cat.raw one.raw", item));
  EXPECT_EQ(item.start, 49600u);
  EXPECT_EQ(item.count, 63999u);
  EXPECT_EQ(item.in, "cat.raw");
  EXPECT_EQ(item.out, "one.raw");
  // The largest count that fits: before the last digit the value is 1844674407370955161, exactly
  // (UINT64_MAX - 5) / 10, so readCount still takes the 5.
  ASSERT_TRUE(parseTrimLine("astrip -sample -start 0 -n 18446744073709551615 a\rb \"c\"\x80", item));
  EXPECT_EQ(item.start, 0u);
  EXPECT_EQ(item.count, UINT64_MAX);
  EXPECT_EQ(item.in, "a\rb") << "any byte but a blank or tab belongs to a name, as velmark copies it";
  EXPECT_EQ(item.out, "\"c\"\x80");
}

TEST(TrimLine, RefusesEveryOtherForm) {
  using namespace std::string_literals;
  // The s suffix keeps embedded NULs: cut at its NUL, "a b\0" would become a valid line.
  // 18446744073709551616 has the permitted 20 digits and fails only at its last one, by the
  // overflow check. A doubled blank yields an empty token.
  for (const std::string& line : {""s, "astrip"s, "astrip -sample -start 1 -n 2 a"s, "astrip -sample -start 1 -n 2 a b c"s,
                                 "astrip -sample -start 1 -n 2 a b "s, "astrip -sample -start 1 -n 2  b"s,
                                 "astrip -sample -start 1 -n 2 a\tb"s, "astrip -sample -start 1 -n 2 a\0 b"s,
                                 "astrip -sample -start 1 -n 2 a b\0"s, "astrip -sample -start 1 -n 2 a b\n"s,
                                 "astrip -sample -start 1 -n -2 a b"s, "astrip -sample -start 00 -n 2 a b"s,
                                 "astrip -sample -start 18446744073709551616 -n 2 a b"s,
                                 "astrip -sample -start 99999999999999999999 -n 2 a b"s,
                                 "astrip -sample -start  1 -n 2 a b"s, "astrip -sample -start 1 -n 2 a b\r"s}) {
    // A refused line can leave fields set: "-n -2" fails after start has become 1.
    TrimItem item;
    EXPECT_FALSE(parseTrimLine(line, item)) << line;
  }
}

// The whole file through the shared line reader: its line ends, a last line without
// one (its own carriage return cut as a line end's), a line longer than the reader's
// block, and the first line that is no item named in the error.
TEST(TrimFile, ReadsEveryLineEndAndNamesTheFirstBadLine) {
  using namespace std::string_literals;
  const std::string item = "astrip -sample -start 1 -n 2 a b";
  const std::string longOut(3 << 20, 'o');
  struct Case {
    std::string text;
    std::vector<std::string> outs;  // of the items read, when it reads
    std::string error;              // after the path, when it fails
  };
  // An empty file succeeds with no items, but an empty line fails. Of "\r\r" one is cut and the
  // other still ends OUT, which isPathToken refuses.
  const Case cases[] = {
      {"", {}, ""},
      {item + "\n" + item + "\r\n" + item, {"b", "b", "b"}, ""},
      {item + "\r", {"b"}, ""},
      {item + "\r\r", {}, ":1: not of the form 'astrip -sample -start S -n N IN OUT'"},
      {item + "\r\r\n", {}, ":1: not of the form 'astrip -sample -start S -n N IN OUT'"},
      {item + "\n\n" + item + "\n", {}, ":2: not of the form 'astrip -sample -start S -n N IN OUT'"},
      {"astrip -sample -start 1 -n 2 a " + longOut + "\r\n" + item + "\n", {longOut, "b"}, ""},
  };
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "velmark_trim_file_test.txt";
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // read; binary mode keeps the line ends as given.
    std::ofstream(path, std::ios::binary) << c.text;
    std::vector<TrimItem> items;
    std::string error;
    const bool ok = readTrimFile(path.string(), items, error);
    ASSERT_EQ(ok, c.error.empty()) << c.text.substr(0, 80);
    if (!ok) {
      EXPECT_EQ(error, path.string() + c.error);
      // Items read before the bad line stay in the vector, so they are not compared.
      continue;
    }
    ASSERT_EQ(items.size(), c.outs.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
      EXPECT_EQ(items[k].line, k + 1);
      EXPECT_EQ(items[k].out, c.outs[k]);
    }
  }
  std::filesystem::remove(path);
  std::vector<TrimItem> items;
  std::string error;
  EXPECT_FALSE(readTrimFile(path.string(), items, error));
  EXPECT_EQ(error, "cannot open " + path.string() + ": no such file or directory");
}

}  // namespace
}  // namespace velmark::cut
