/*
 * Checks the number readers against fixed values, against C's own conversions on random texts and,
 * for NumberCondenser, against the same readers applied to the whole text. Random texts come from
 * randomNumberText(); condensed() feeds a text in random parts, and expectSameValues() compares
 * what is read before and after. The generators have fixed seeds, so changing the order of draws
 * changes the inputs of later rounds. The last two tests turn to writing doubles as text and to a
 * host locale with a decimal comma.
 */
#include "numbers.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "diagnostics.hpp"
#include "digits.hpp"
#include "test_support.hpp"

namespace velmark {
namespace {

// Saturation comes before the sign: "-4294967296" is first capped at 4294967295, and negating that
// modulo 2^32 gives 1. "-16000" is not capped, so it gives 4294967296 - 16000 = 4294951296.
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
  // The value has to stop growing at the limit, however many digits follow.
  EXPECT_EQ(readSigned64(std::string(100000, '9')), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(readSigned64("0x1F"), 0);
  EXPECT_EQ(readSigned64("-1"), -1);
}

// An exponent mark counts only when digits follow it, so "1e+" reads as 1. A point needs a digit
// on at least one side: "5." is 5, "." is no number.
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
  // EXPECT_EQ takes -0.0 and 0.0 as equal, so the table cannot show the sign of a zero.
  EXPECT_TRUE(std::signbit(readDouble("-0")));
  EXPECT_TRUE(std::signbit(readDouble("-1e-400")));
}

TEST(NumberReading, LongDigitRunsAreExact) {
  // 10^5 digits: one followed by zeros, then an exponent that brings it back to 1.5.
  const std::string text = "15" + std::string(99998, '0') + "e-99999";
  // The digits alone are 1.5 * 10^99999, far beyond a double, so they must be combined with the
  // exponent before any conversion.
  EXPECT_EQ(readDouble(text), 1.5);
  EXPECT_EQ(readDouble("0." + std::string(100000, '0') + "1e100001"), 1.0);
}

// Random texts of digits, signs, points, exponents, blanks and junk, read both by
// the tool's readers and by C's own conversions, which know these forms too (the
// alphabet leaves out what starts C's hexadecimal, infinity and not-a-number forms).
std::string randomNumberText(std::mt19937_64& rng) {
  static const char kAlphabet[] = "0123456789000000000999999999..eE+-  \t;x";
  // sizeof counts the closing NUL and both bounds are inclusive, so minus 2 gives the index of the
  // last real character.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::uniform_int_distribution<int> length(0, 45);
  std::string text;
  for (int n = length(rng); n > 0; --n) text += kAlphabet[pick(rng)];
  return text;
}

TEST(NumberReading, AgreesWithTheCConversions) {
  std::mt19937_64 rng(42);
  for (int round = 0; round < 200000; ++round) {
    std::string text = randomNumberText(rng);
    // 'x' only as junk after the number, never in a "0x" prefix.
    for (std::size_t i = 1; i < text.size(); ++i) {
      // C would read "0x9" as hexadecimal 9, while these readers stop after the 0.
      if (text[i] == 'x' && text[i - 1] == '0') text[i] = ';';
    }
    const char* c = text.c_str();
    char* end = nullptr;

    // Without a conversion C asks for zero; some C libraries give -0 after a minus.
    const double converted = std::strtod(c, &end);
    const double d = end == c ? 0.0 : converted;
    const NumberPrefix<double> ours = readDoublePrefix(text);
    // Comparing bytes tells -0.0 from 0.0, which == would not.
    ASSERT_EQ(std::memcmp(&ours.value, &d, sizeof d), 0) << '"' << text << '"';
    ASSERT_EQ(ours.end, static_cast<std::size_t>(end - c)) << '"' << text << '"';

    errno = 0;
    const long long ll = std::strtoll(c, &end, 10);
    const NumberPrefix<std::int64_t> ours64 = readSigned64Prefix(text);
    ASSERT_EQ(ours64.value, ll) << '"' << text << '"';
    ASSERT_EQ(ours64.end, static_cast<std::size_t>(end - c)) << '"' << text << '"';

    // Saturating at 64 bits and then at 32 gives the same as saturating at 32 alone: 5000000000
    // passes the first unchanged and becomes 2147483647 in the second.
    const long long clamped = std::min<long long>(std::max<long long>(ll, INT32_MIN), INT32_MAX);
    ASSERT_EQ(readSigned32(text), clamped) << '"' << text << '"';

    // The magnitude saturates first, then a minus sign negates it modulo 2^32.
    const char* digits = c + std::strspn(c, " \t\n\v\f\r");
    const bool negative = *digits == '-';
    if (*digits == '-' || *digits == '+') ++digits;
    // strtoull accepts blanks and a sign of its own, so for "+-5" it would still convert "-5" once
    // the plus is skipped. The digit test makes that 0, as the readers do.
    const unsigned long long magnitude = std::isdigit(static_cast<unsigned char>(*digits))
                                             ? std::strtoull(digits, nullptr, 10) : 0;
    const auto saturated = static_cast<std::uint32_t>(std::min<unsigned long long>(magnitude, UINT32_MAX));
    ASSERT_EQ(readUnsigned32(text), negative ? 0u - saturated : saturated) << '"' << text << '"';

    // Reading at a position is reading what follows it, whatever comes before.
    const std::string prefix = randomNumberText(rng);
    // The prefix may end in a digit or sign: with "12" before "3", reading at 2 must give 3, not
    // 123.
    const std::string joined = prefix + text;
    const std::size_t from = prefix.size();
    // Ends are positions in the joined text. A reading that finds no number ends at `from`, which
    // becomes 0 here.
    const auto shifted = [&](std::size_t end) { return end - from; };
    const NumberPrefix<double> at = readDoublePrefix(joined, from);
    ASSERT_EQ(std::memcmp(&at.value, &ours.value, sizeof d), 0) << '"' << joined << "\" at " << from;
    ASSERT_EQ(shifted(at.end), ours.end) << '"' << joined << "\" at " << from;
    const NumberPrefix<std::int64_t> at64 = readSigned64Prefix(joined, from);
    ASSERT_EQ(at64.value, ours64.value) << '"' << joined << "\" at " << from;
    ASSERT_EQ(shifted(at64.end), ours64.end) << '"' << joined << "\" at " << from;
    ASSERT_EQ(readSigned32Prefix(joined, from).value, readSigned32(text));
    ASSERT_EQ(readUnsigned32Prefix(joined, from).value, readUnsigned32(text));
  }
}

// What the condenser keeps of `text`, fed in parts of random sizes.
std::string condensed(const std::string& text, NumberCondenser::Kind kind, std::mt19937_64& rng) {
  NumberCondenser condenser(kind);
  for (std::size_t begin = 0; begin < text.size();) {
    // At least 1, so the loop moves on; substr() shortens the last part to what is left. Cuts can
    // fall anywhere, even between an 'e' and its sign. Empty text is never fed, so appendTo() must
    // also work on a fresh condenser.
    const std::size_t size = 1 + rng() % 300;
    condenser.feed(std::string_view(text).substr(begin, size));
    begin += size;
  }
  std::string out;
  condenser.appendTo(out);
  return out;
}

// A failing ASSERT leaves only this function; the calling loop goes on with its next text.
void expectSameValues(const std::string& text, std::mt19937_64& rng) {
  const std::string decimal = condensed(text, NumberCondenser::Kind::Decimal, rng);
  const std::string integer = condensed(text, NumberCondenser::Kind::Integer, rng);
  ASSERT_FALSE(decimal.empty());
  ASSERT_FALSE(integer.empty());
  EXPECT_LE(decimal.size(), 850u);
  const double a = readDouble(text);
  const double b = readDouble(decimal);
  ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << ::testing::PrintToString(text.substr(0, 80)) << " -> " << decimal;
  // One condensed text serves three readers with different limits, so it must keep enough digits
  // to saturate each of them.
  ASSERT_EQ(readSigned64(integer), readSigned64(text)) << text.substr(0, 80) << " -> " << integer;
  ASSERT_EQ(readSigned32(integer), readSigned32(text)) << text.substr(0, 80) << " -> " << integer;
  ASSERT_EQ(readUnsigned32(integer), readUnsigned32(text)) << text.substr(0, 80) << " -> " << integer;
}

TEST(NumberCondenser, KeepsWhatDecidesTheValue) {
  std::mt19937_64 rng(5);
  const std::string zeros(1000, '0');
  const std::string nines(5000, '9');
  // 2^53 + 1 lies halfway between two doubles: a far-away non-zero digit rounds it up.
  const std::string halfway = "9007199254740993";
  // The 1000 zeros push what follows them past the 800 kept digits. In halfway + "." + zeros + "1"
  // the last 1 is significant digit 1017: if it were forgotten, the tie would round to the even
  // 9007199254740992 instead of 9007199254740994.
  const std::vector<std::string> texts = {
           "  -0000123.4500e+0003xyz", "\t\r\v 12", "+", "-", ".", "-.5", "5.", ".e5", "e5", "1e", "1e+",
           "1e+x", "1E-3;", "x12", "-00", "-0.0e7", "1" + zeros, "1" + zeros + "e-1000", "0." + zeros + "1",
           "0." + zeros + "1e1001", halfway + zeros + "1", halfway + zeros, halfway + "." + zeros + "1",
           "1e" + zeros + "5", "1e-" + zeros + "99999999999999999999999", "-" + nines,
           std::string(3000, ' ') + "42", "4294967296" + zeros, "-4294967296",
           "2.4703282292062327" + zeros + "1e-324", "2.4703282292062327" + zeros + "e-324",
  };
  for (const std::string& text : texts) {
    expectSameValues(text, rng);
  }
}

TEST(NumberCondenser, AgreesWithTheReadersOnRandomLongTexts) {
  std::mt19937_64 rng(11);
  const char* runs[] = {"0", "9", "1", "5", " "};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Gives one to six pieces. A run can reach 1999 characters, enough to overrun the kept digits
    // by itself.
    for (int piece = static_cast<int>(rng() % 6); piece >= 0; --piece) {
      text += randomNumberText(rng);
      if (rng() % 2) text += std::string(rng() % 2000, runs[rng() % 5][0]);
    }
    expectSameValues(text, rng);
  }
}

// C's strtod and printf follow the host's locale: with a decimal comma, strtod would stop at the
// point of "2.5" and give 2. The tool's readers and formatters must not change with it.
TEST(NumberText, ReadAndWrittenAsInTheCLocaleUnderAHostLocale) {
  // Declared before the locale made from it, so it is destroyed after it.
  testing::ScratchDir dir;
  const testing::DecimalCommaLocale locale(dir);
  if (!locale.active()) GTEST_SKIP() << "no decimal-comma locale could be made on this machine";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", 2.5);
  ASSERT_STREQ(text, "2,5");  // the host's locale is really in force
  EXPECT_EQ(readDouble("2.5e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(readDouble("2.5"), 2.5);
  EXPECT_EQ(readDouble(std::string(2000, '1') + ".5e-1999"), 1.1111111111111111);
  EXPECT_STREQ(formatFixed(100.25).c_str(), "100.250000");
  EXPECT_STREQ(formatGeneral(2.0833333).c_str(), "2.08333");
  EXPECT_STREQ(formatGeneral(-1e308 / 16000).c_str(), "-6.25e+303");
}

TEST(NumberText, FormatsAsPrintfDoes) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double value : {0.0, -0.0, 6.0, 5.01, 2.0833333, 1e-5, 0.0001, 123456.0, 1234567.0, -1e308, 1e308,
                             4.9e-324, 0.5, 2.5, 1e15 + 0.3, inf, -inf}) {
    // "%f" writes -1e308 in full: a sign, 309 digits, a point and 6 decimals, 317 characters
    // before the NUL.
    char f[512];
    char g[64];
    std::snprintf(f, sizeof f, "%f", value);
    std::snprintf(g, sizeof g, "%g", value);
    EXPECT_STREQ(formatFixed(value).c_str(), f) << value;
    EXPECT_STREQ(formatGeneral(value).c_str(), g) << value;
  }
}

}  // namespace
}  // namespace velmark
