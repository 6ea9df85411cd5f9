#pragma once
// Converting between sample counts and seconds at a sampling rate.

#include <cstdint>

namespace velmark {

// Samples to seconds: one division by Fs, converted exactly to double.
inline double samplesToSeconds(double samples, std::uint32_t Fs) { return samples / static_cast<double>(Fs); }

// A mapped item in samples, ready to be written as unsigned decimal numbers.
struct SampleRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

// Whether both values times Fs truncate to sample counts that can be written: from
// 0 to 2^63 - 1 (a product that is not a number is none).
bool fitsInSamples(std::uint32_t Fs, double startSeconds, double lengthSeconds);

// Seconds to samples: each value times Fs, truncated toward zero. When either
// product is not a number, truncates below zero (product <= -1) or reaches 2^63, it
// cannot be written as a sample count: writes "Mapped item out of range: start=%f
// n=%f" with both products and returns false.
bool backToSamples(std::uint32_t Fs, double startSeconds, double lengthSeconds, SampleRange& samples);

}  // namespace velmark
