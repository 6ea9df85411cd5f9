/*
 * Turns seconds into whole sample counts; both functions share one range test, so a pair that
 * passes the silent check also converts.
 */
#include "samples.hpp"

#include <cmath>
#include <cstdio>

#include "diagnostics.hpp"

namespace velmark {
namespace {

// Exactly 2^63: the integer 2^63 - 1 has no double of its own and would round up to this, hence
// the strict comparison.
constexpr double kTwoTo63 = 9223372036854775808.0;

// A product that truncates to a count from 0 to 2^63 - 1; NaN fails both tests.
bool isWritable(double product) { return product > -1.0 && product < kTwoTo63; }

}  // namespace

bool fitsInSamples(std::uint32_t Fs, double startSeconds, double lengthSeconds) {
  const double rate = static_cast<double>(Fs);
  return isWritable(rate * startSeconds) && isWritable(rate * lengthSeconds);
}

bool backToSamples(std::uint32_t Fs, double startSeconds, double lengthSeconds, SampleRange& samples) {
  const double rate = static_cast<double>(Fs);
  const double startProduct = rate * startSeconds;
  const double lengthProduct = rate * lengthSeconds;
  // Both products are tested before any write, so a failure leaves samples unchanged.
  if (!isWritable(startProduct) || !isWritable(lengthProduct)) {
    writeFormattedMessage(FailureKind::invalidItem, "Mapped item out of range: start=%s n=%s\n",
                          formatFixed(startProduct).c_str(), formatFixed(lengthProduct).c_str());
    return false;
  }
  // Casting an out-of-range double is undefined, so the test must come first; -0.5 passes it and
  // becomes 0.
  samples.start = static_cast<std::uint64_t>(std::trunc(startProduct));
  samples.length = static_cast<std::uint64_t>(std::trunc(lengthProduct));
  return true;
}

}  // namespace velmark
