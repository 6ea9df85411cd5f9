#pragma once
// Finding bytes of a kind in 64 bytes at once, and the value of up to 16 digits: the
// one place where the instruction set shows. The plain-line reader asks only for bit
// masks (bit i stands for byte i), shapes and digit values; an SSE2 build takes them
// with vector instructions, any other build with eight-byte words in plain C++, which
// give the same results on every processor.

#include <bit>
#include <cstdint>
#include <cstddef>

#include "digits.hpp"

// VELMARK_PLAIN_SCAN takes the plain words on any processor (to measure or test them).
#if defined(__SSE2__) && !defined(VELMARK_PLAIN_SCAN)
#define VELMARK_SSE2_SCAN 1
#include <emmintrin.h>
#endif

namespace velmark {

namespace plain_scan {

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;

// The top bits of the bytes of `highs` (each 0x80 or 0), gathered into 8 bits.
[[gnu::always_inline]] inline std::uint64_t gather(std::uint64_t highs) {
  return ((highs >> 7) * 0x0102040810204080) >> 56;
}

// 0x80 in each byte of `word` that is zero: exact, no carry crosses a byte.
[[gnu::always_inline]] inline std::uint64_t zeroBytes(std::uint64_t word) {
  const std::uint64_t low = word & ~kHighs;
  return ~((low + ~kHighs) | word | ~kHighs);
}

// The value of the `count` (1 to 16) digits at `digits`, eight at a time.
[[gnu::always_inline]] inline std::uint64_t digitsValue(const char* digits, int count) {
  if (count <= 8) return valueOfLeadingDigits(loadLittleEndian64(digits), count);
  const int high = count - 8;
  return valueOfLeadingDigits(loadLittleEndian64(digits), high) * 100000000 +
         valueOfLeadingDigits(loadLittleEndian64(digits + high), 8);
}

// The value of a decimal's `count` digits that end at `stop`, the last
// `fractionDigits` of them after a '.' (0: no '.'); at most 15 digits with a '.', at
// least one before it.
[[gnu::always_inline]] inline std::uint64_t decimalDigitsValue(const char* stop, int count, int fractionDigits) {
  const int integerDigits = count - fractionDigits;
  if (fractionDigits == 0) return digitsValue(stop - count, count);
  return digitsValue(stop - count - 1, integerDigits) * kPowersOfTen[fractionDigits] +
         digitsValue(stop - fractionDigits, fractionDigits);
}

class Bytes64 {
 public:
  Bytes64() = default;
  explicit Bytes64(const char* p) {
    for (int k = 0; k < 8; ++k) words_[k] = loadLittleEndian64(p + 8 * k);
  }
  Bytes64 shape() const {
    Bytes64 shaped;
    for (int k = 0; k < 8; ++k) {
      const std::uint64_t digits = (digitHighs(words_[k]) >> 7) * 0xFF;
      shaped.words_[k] = ((words_[k] ^ kOnes * '0') & ~digits) | (kOnes * 9 & digits);
    }
    return shaped;
  }
  std::uint64_t sameAs(const Bytes64& other) const {
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= gather(zeroBytes(words_[k] ^ other.words_[k])) << (8 * k);
    return bits;
  }
  std::uint64_t equalTo(char c) const {
    const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= gather(zeroBytes(words_[k] ^ pattern)) << (8 * k);
    return bits;
  }
  std::uint64_t nonDigits() const {
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= gather(digitHighs(words_[k])) << (8 * k);
    return ~bits;
  }

 private:
  // 0x80 in each digit byte of `word`. Below 0x80, a byte from '0' to '9' carries into
  // its top bit with 0x50 and not with 0x46; at 0x80 and above it is no digit.
  static std::uint64_t digitHighs(std::uint64_t word) {
    const std::uint64_t low = word & ~kHighs;
    return (low + kOnes * 0x50) & ~(low + kOnes * 0x46) & ~word & kHighs;
  }
  std::uint64_t words_[8] = {};
};

}  // namespace plain_scan

#if defined(VELMARK_SSE2_SCAN)

namespace sse2_scan {

// 16 bytes loaded from kKeepLast + n keep their last n lanes.
alignas(16) constexpr unsigned char kKeepLast[32] = {0,    0,    0,    0,    0,    0,    0,    0,
                                                     0,    0,    0,    0,    0,    0,    0,    0,
                                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The number that the last `count` (1 to 16) of the 16 characters spell, each a
// digit; the lanes before them are ignored. All digits at once: pairs, then fours,
// then eights, in the vector unit.
[[gnu::always_inline]] inline std::uint64_t valueOfLast(__m128i characters, int count) {
  const __m128i values = _mm_sub_epi8(characters, _mm_set1_epi8('0'));
  const __m128i kept = _mm_and_si128(values, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepLast + count)));
  // The first character of each pair is its tens, in the low byte: times 0x0A01, the
  // high byte holds 10 * tens + ones (nothing carries into it).
  const __m128i pairs = _mm_srli_epi16(_mm_mullo_epi16(kept, _mm_set1_epi16(0x0A01)), 8);
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));                          // 100, 1
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));  // 10000, 1
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  return (both & 0xFFFFFFFF) * 100000000 + (both >> 32);
}

// As plain_scan's, from the 16 bytes that end with the digits.
[[gnu::always_inline]] inline std::uint64_t digitsValue(const char* digits, int count) {
  return valueOfLast(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + count - 16)), count);
}

// 16 bytes loaded from kKeepFirst + n keep all but their last n lanes.
alignas(16) constexpr unsigned char kKeepFirst[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0,    0,    0,    0,    0,    0,    0,    0,
                                                      0,    0,    0,    0,    0,    0,    0,    0};

// As plain_scan's, with the '.' taken out in the vector unit: the integer digits move
// up one lane, next to the fraction, and all digits are converted at once. Against
// two conversions (plain_scan's form), a single-item run takes 8 % less time on plain
// lines and on 6 decimals, the mix and rcvTime fractions; the run needs it to stay
// below the earlier builds' time (bench/README.md).
[[gnu::always_inline]] inline std::uint64_t decimalDigitsValue(const char* stop, int count, int fractionDigits) {
  const __m128i characters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stop - 16));
  const __m128i before =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepFirst + (fractionDigits == 0 ? 16 : fractionDigits)));
  const __m128i joined =
      _mm_or_si128(_mm_and_si128(before, _mm_slli_si128(characters, 1)), _mm_andnot_si128(before, characters));
  return valueOfLast(joined, count);
}

class Bytes64 {
 public:
  Bytes64() {
    for (__m128i& chars : chars_) chars = _mm_setzero_si128();
  }
  explicit Bytes64(const char* p) {
    for (int k = 0; k < 4; ++k) chars_[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
  }
  Bytes64 shape() const {
    Bytes64 shaped;
    for (int k = 0; k < 4; ++k) {
      shaped.chars_[k] = _mm_max_epu8(_mm_xor_si128(chars_[k], _mm_set1_epi8('0')), _mm_set1_epi8(9));
    }
    return shaped;
  }
  std::uint64_t sameAs(const Bytes64& other) const {
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) bits |= maskOf(_mm_cmpeq_epi8(chars_[k], other.chars_[k])) << (16 * k);
    return bits;
  }
  std::uint64_t equalTo(char c) const {
    const __m128i pattern = _mm_set1_epi8(c);
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) bits |= maskOf(_mm_cmpeq_epi8(chars_[k], pattern)) << (16 * k);
    return bits;
  }
  std::uint64_t nonDigits() const {
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) bits |= maskOf(digitLanes(_mm_sub_epi8(chars_[k], _mm_set1_epi8('0')))) << (16 * k);
    return ~bits;
  }

 private:
  // All bits set in the lanes of digits, given the bytes less '0' (digits become 0 to 9).
  static __m128i digitLanes(__m128i offset) { return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset); }
  static std::uint64_t maskOf(__m128i lanes) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(lanes));
  }
  __m128i chars_[4];
};

}  // namespace sse2_scan

// Against the plain words, a single-item run on 5 M frames takes 50 % less time on
// plain lines and on lines of 130 bytes, and 41 % less on mixed shapes.
using sse2_scan::Bytes64;
using sse2_scan::decimalDigitsValue;
using sse2_scan::digitsValue;

#else

using plain_scan::Bytes64;
using plain_scan::decimalDigitsValue;
using plain_scan::digitsValue;

#endif

// digitsValue(digits, count): the value of the `count` (1 to 16) digits at `digits`;
// the 16 bytes before digits + count and the 16 from `digits` must be readable.
// For Bytes64 (of the 64 bytes at a pointer, all readable):
//   equalTo(c): bit i set where byte i is c;
//   nonDigits(): bit i set where byte i is not '0' to '9';
//   shape(): every digit made 9 and every other byte XOR '0', which is no byte of 0 to
//     9: bytes alike but for their digits have one shape, and the all-zero Bytes64
//     (the default) is the shape of no bytes;
//   sameAs(other): bit i set where byte i is the same in both.

}  // namespace velmark
