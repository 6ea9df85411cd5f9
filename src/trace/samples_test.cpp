/*
 * Checks the conversions between samples and seconds at the edges of their ranges. The two tables
 * for seconds to samples run each case with stderr captured, so that result and message are
 * checked together. Cases at the limits of a count use a rate of 1, which makes the seconds
 * themselves the product.
 */
#include "samples.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "test_support.hpp"

namespace velmark {
namespace {

TEST(SamplesToSeconds, DividesByTheFullUnsignedRate) {
  EXPECT_EQ(samplesToSeconds(48000, 16000), 3.0);
  // Read as a signed 32-bit number, this rate would be -1.
  EXPECT_EQ(samplesToSeconds(4294967295.0, 4294967295u), 1.0);
  // A zero rate follows IEEE division: infinity here, NaN for 0 / 0.
  EXPECT_EQ(samplesToSeconds(1, 0), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(samplesToSeconds(0, 0)));
}

TEST(BackToSamples, TruncatesTowardZero) {
  // 9223372036854774784 is 2^63 - 1024, the largest double below the limit; 3.9999999999999996
  // times 16000 stays just under 64000 and gives 63999.
  const struct {
    std::uint32_t Fs;
    double seconds;
    std::uint64_t expected;
  } cases[] = {
      {16000, 3.5, 56000},  {16000, 4.25, 68000},     {16000, 0.99999, 15999}, {16000, 3.1, 49600},
      {16000, 3.9999999999999996, 63999},             {1, -0.7, 0},            {1, -0.0, 0},
      {1, 9223372036854774784.0, 9223372036854774784u},
  };
  for (const auto& c : cases) {
    SampleRange samples;
    std::string err = testing::captureStderr([&] { EXPECT_TRUE(backToSamples(c.Fs, c.seconds, c.seconds, samples)); });
    EXPECT_EQ(samples.start, c.expected) << c.seconds;
    EXPECT_EQ(samples.length, c.expected) << c.seconds;
    EXPECT_EQ(err, "");
  }
}

TEST(BackToSamples, RefusesWhatNoCountCanHold) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double start, length;
    std::string err;
  } cases[] = {
      {-1.5, 1.0, "Mapped item out of range: start=-1.500000 n=1.000000\n"},
      {1.0, -1.0, "Mapped item out of range: start=1.000000 n=-1.000000\n"},
      {9223372036854775808.0, 0.0, "Mapped item out of range: start=9223372036854775808.000000 n=0.000000\n"},
      {0.0, inf, "Mapped item out of range: start=0.000000 n=inf\n"},
      {std::nan(""), 2.0, "Mapped item out of range: start=nan n=2.000000\n"},
  };
  for (const auto& c : cases) {
    // The sevens show that a refusal writes neither field, even when only one product is out of
    // range.
    SampleRange samples{7, 7};
    bool ok = true;
    const std::string err = testing::captureStderr([&] { ok = backToSamples(1, c.start, c.length, samples); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(samples.start, 7u);
    EXPECT_EQ(samples.length, 7u);
  }
}

}  // namespace
}  // namespace velmark
