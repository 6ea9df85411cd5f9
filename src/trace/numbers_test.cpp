#include "numbers.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace velmark {
namespace {

TEST(NumberReading, Unsigned32) {
  const struct {
    const char* text;
    std::uint32_t expected;
  } cases[] = {
      {"16000", 16000},          {"  \t\n\v\f\r42", 42},       {"+7", 7},
      {"16k", 16},               {"0x10", 0},                  {"abc", 0},
      {"", 0},                   {"-1", 4294967295u},          {"-16000", 4294951296u},
      {"4294967295", 4294967295u}, {"4294967296", 4294967295u}, {"99999999999999999999999", 4294967295u},
      {"-4294967296", 1},        {"- 5", 0},                   {"+-5", 0},
      {"007", 7},                {"1 2", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(readUnsigned32(c.text), c.expected) << '"' << c.text << '"';
}

TEST(NumberReading, SignedIntegersSaturate) {
  EXPECT_EQ(readSigned32(" -990ms"), -990);
  EXPECT_EQ(readSigned32("2147483647"), 2147483647);
  EXPECT_EQ(readSigned32("2147483648"), 2147483647);
  EXPECT_EQ(readSigned32("-2147483648"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(readSigned32("-2147483649"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(readSigned64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(readSigned64("9223372036854775808"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(readSigned64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(readSigned64("-99999999999999999999999"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(readSigned64(std::string(100000, '9')), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(readSigned64("0x1F"), 0);
  EXPECT_EQ(readSigned64("-1"), -1);
}

TEST(NumberReading, Double) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"48000", 48000.0},  {"4.8e4", 48000.0},   {" 12.5 ms", 12.5}, {"100.5", 100.5},
      {"-.5", -0.5},       {"5.", 5.0},          {"+3", 3.0},        {"1e", 1.0},
      {"1e+", 1.0},        {"2E-3x", 0.002},     {"abc", 0.0},       {".", 0.0},
      {"", 0.0},           {"nan", 0.0},         {"inf", 0.0},       {"infinity", 0.0},
      {"0x10", 0.0},       {"1e999", inf},       {"-1e999", -inf},   {"1e-400", 0.0},
      {"4.9e-324", 4.9e-324}, {"12abc", 12.0},   {"1,5", 1.0},       {"0.1", 0.1},
  };
  for (const auto& c : cases) EXPECT_EQ(readDouble(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_TRUE(std::signbit(readDouble("-0")));
  EXPECT_TRUE(std::signbit(readDouble("-1e-400")));
}

TEST(NumberReading, LongDigitRunsAreExact) {
  // 10^5 digits: one followed by zeros, then an exponent that brings it back to 1.5.
  const std::string text = "15" + std::string(99998, '0') + "e-99999";
  EXPECT_EQ(readDouble(text), 1.5);
  EXPECT_EQ(readDouble("0." + std::string(100000, '0') + "1e100001"), 1.0);
}

}  // namespace
}  // namespace velmark
