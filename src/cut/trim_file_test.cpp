#include "trim_file.hpp"

#include <gtest/gtest.h>

namespace velmark::cut {
namespace {

TEST(TrimLine, ReadsTheLinesThatVelmarkWrites) {
  TrimItem item;
  ASSERT_TRUE(parseTrimLine("astrip -sample -start 49600 -n 63999 cat.raw one.raw", item));
  EXPECT_EQ(item.start, 49600u);
  EXPECT_EQ(item.count, 63999u);
  EXPECT_EQ(item.in, "cat.raw");
  EXPECT_EQ(item.out, "one.raw");
  ASSERT_TRUE(parseTrimLine("astrip -sample -start 0 -n 18446744073709551615 a\rb \"c\"\x80", item));
  EXPECT_EQ(item.start, 0u);
  EXPECT_EQ(item.count, UINT64_MAX);
  EXPECT_EQ(item.in, "a\rb") << "any byte but a blank or tab belongs to a name, as velmark copies it";
  EXPECT_EQ(item.out, "\"c\"\x80");
}

TEST(TrimLine, RefusesEveryOtherForm) {
  using namespace std::string_literals;
  for (const std::string& line : {""s, "astrip"s, "astrip -sample -start 1 -n 2 a"s, "astrip -sample -start 1 -n 2 a b c"s,
                                 "astrip -sample -start 1 -n 2 a b "s, "astrip -sample -start 1 -n 2  b"s,
                                 "astrip -sample -start 1 -n 2 a\tb"s, "astrip -sample -start 1 -n 2 a\0 b"s,
                                 "astrip -sample -start 1 -n 2 a b\0"s, "astrip -sample -start 1 -n 2 a b\n"s,
                                 "astrip -sample -start 1 -n -2 a b"s, "astrip -sample -start 00 -n 2 a b"s,
                                 "astrip -sample -start 18446744073709551616 -n 2 a b"s,
                                 "astrip -sample -start 99999999999999999999 -n 2 a b"s,
                                 "astrip -sample -start  1 -n 2 a b"s, "astrip -sample -start 1 -n 2 a b\r"s}) {
    TrimItem item;
    EXPECT_FALSE(parseTrimLine(line, item)) << line;
  }
}

}  // namespace
}  // namespace velmark::cut
