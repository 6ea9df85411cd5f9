#include "verify.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

#include "correlation.hpp"

namespace velmark::cut {
namespace {

std::vector<double> noise(std::size_t count, unsigned seed, double scale = 0.3) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, scale);
  std::vector<double> samples(count);
  for (double& sample : samples) sample = normal(random);
  return samples;
}

TEST(MatchWindow, FindsTheLagOfAShiftedCopy) {
  if (!correlationAvailable()) GTEST_SKIP() << "no FFT library in this build";
  const std::size_t window = 800;
  const std::size_t maxLag = 300;
  const std::vector<double> signal = noise(window + 2 * maxLag, 1);
  for (const std::int64_t shift : {-300, -299, -17, -1, 0, 1, 40, 299, 300}) {
    // The window holds the signal from lag `shift`: found `shift` later in `around`.
    std::vector<double> cut(signal.begin() + static_cast<std::ptrdiff_t>(maxLag) + shift,
                            signal.begin() + static_cast<std::ptrdiff_t>(maxLag + window) + shift);
    for (double& sample : cut) sample *= 0.5;  // a gain changes nothing
    WindowMatch match;
    ASSERT_TRUE(matchWindow(cut, signal, maxLag, match)) << shift;
    EXPECT_EQ(match.lag, shift);
    EXPECT_NEAR(match.peak, 1.0, 1e-4) << shift;
  }
}

TEST(MatchWindow, TheSearchOnSummedSamplesFindsTheFullRateLag) {
  if (!correlationAvailable()) GTEST_SKIP() << "no FFT library in this build";
  const std::size_t window = 2400;
  const std::size_t maxLag = 962;  // not a multiple of the factor
  // Noise smoothed over four samples: most of its energy below a third of the rate.
  const std::vector<double> white = noise(window + 2 * maxLag + 3, 9);
  std::vector<double> signal(window + 2 * maxLag);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = white[i] + white[i + 1] + white[i + 2] + white[i + 3];
  for (const std::size_t factor : {2u, 3u}) {
    for (const std::int64_t shift : {-962, -961, -100, -2, -1, 0, 1, 2, 299, 961, 962}) {
      const std::vector<double> cut(signal.begin() + static_cast<std::ptrdiff_t>(maxLag) + shift,
                                    signal.begin() + static_cast<std::ptrdiff_t>(maxLag + window) + shift);
      WindowMatch match;
      ASSERT_TRUE(matchWindow(cut, signal, maxLag, match, factor)) << shift;
      EXPECT_EQ(match.lag, shift) << "factor " << factor;
      EXPECT_NEAR(match.peak, 1.0, 1e-9) << "the peak is the full-rate correlation";
    }
  }
}

TEST(MatchWindow, UnrelatedSignalsPeakLow) {
  if (!correlationAvailable()) GTEST_SKIP() << "no FFT library in this build";
  WindowMatch match;
  ASSERT_TRUE(matchWindow(noise(8000, 2), noise(8000 + 6400, 3), 3200, match));
  EXPECT_LT(match.peak, 0.1);
  // A copy inverted in sign is no match either.
  std::vector<double> around = noise(1000, 4);
  std::vector<double> cut(around.begin() + 100, around.begin() + 900);
  for (double& sample : cut) sample = -sample;
  ASSERT_TRUE(matchWindow(cut, around, 100, match));
  EXPECT_LT(match.peak, 0.2);
}

TEST(MatchWindow, SilenceOnEitherSide) {
  if (!correlationAvailable()) GTEST_SKIP() << "no FFT library in this build";
  WindowMatch match;
  EXPECT_FALSE(matchWindow(std::vector<double>(500, 0.0), noise(700, 5), 100, match));
  EXPECT_FALSE(matchWindow(noise(500, 6), std::vector<double>(700, 0.0), 100, match));
  // Below -80 dB of full scale is silence; a quiet signal above it is not.
  EXPECT_FALSE(matchWindow(noise(500, 7, 5e-5), noise(700, 7, 5e-5), 100, match));
  std::vector<double> quiet = noise(700, 8, 1e-3);
  EXPECT_TRUE(matchWindow(std::vector<double>(quiet.begin() + 100, quiet.begin() + 600), quiet, 100, match));
  EXPECT_EQ(match.lag, 0);
}

}  // namespace
}  // namespace velmark::cut
