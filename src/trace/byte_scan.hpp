#pragma once
// Finding bytes of a kind in 64 bytes at once: the one place where the instruction
// set shows. The trace and item-line readers ask only for bit masks (bit i stands
// for byte i); an SSE2 build takes them with vector compares, any other build with
// eight-byte words in plain C++, which give the same masks on every processor.

#include <bit>
#include <cstdint>
#include <cstddef>
#include <cstring>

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

class Bytes64 {
 public:
  Bytes64() = default;
  explicit Bytes64(const char* p) {
    for (int k = 0; k < 8; ++k) words_[k] = loadLittleEndian64(p + 8 * k);
  }
  Bytes64 digitsAsZero() const {
    Bytes64 shaped;
    for (int k = 0; k < 8; ++k) {
      const std::uint64_t digits = (digitHighs(words_[k]) >> 7) * 0xFF;
      shaped.words_[k] = (words_[k] & ~digits) | (kOnes * '0' & digits);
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

// As plain_scan's: all digits at once, pairs, then fours, then eights, in the vector
// unit, from the 16 bytes that end with the digits.
[[gnu::always_inline]] inline std::uint64_t digitsValue(const char* digits, int count) {
  const __m128i values = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + count - 16)),
                                      _mm_set1_epi8('0'));
  const __m128i kept = _mm_and_si128(values, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepLast + count)));
  // The first character of each pair is its tens.
  const __m128i pairs = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(kept, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
                                      _mm_srli_epi16(kept, 8));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));                          // 100, 1
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));  // 10000, 1
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  return (both & 0xFFFFFFFF) * 100000000 + (both >> 32);
}

class Bytes64 {
 public:
  Bytes64() {
    for (__m128i& chars : chars_) chars = _mm_setzero_si128();
  }
  explicit Bytes64(const char* p) {
    for (int k = 0; k < 4; ++k) chars_[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
  }
  Bytes64 digitsAsZero() const {
    Bytes64 shaped;
    for (int k = 0; k < 4; ++k) {
      const __m128i offset = _mm_sub_epi8(chars_[k], _mm_set1_epi8('0'));
      shaped.chars_[k] = _mm_sub_epi8(chars_[k], _mm_and_si128(digitLanes(offset), offset));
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

// Against the plain words, a single-item run on 5 M frames takes 25 % less time on
// plain lines, 36 % less on lines of 130 bytes and 40 % less on mixed shapes.
using sse2_scan::Bytes64;
using sse2_scan::digitsValue;

#else

using plain_scan::Bytes64;
using plain_scan::digitsValue;

#endif

// digitsValue(digits, count): the value of the `count` (1 to 16) digits at `digits`;
// the 16 bytes before digits + count and the 16 from `digits` must be readable.
// For Bytes64 (of the 64 bytes at a pointer, all readable):
//   equalTo(c): bit i set where byte i is c;
//   nonDigits(): bit i set where byte i is not '0' to '9';
//   digitsAsZero(): the same bytes with every digit made '0' (no other byte is);
//   sameAs(other): bit i set where byte i is the same in both.

// The first `c` in [from, end), or null: 64 bytes at a time while they last.
inline const char* findByte(const char* from, const char* end, char c) {
  for (; end - from >= 64; from += 64) {
    const std::uint64_t found = Bytes64(from).equalTo(c);
    if (found != 0) return from + std::countr_zero(found);
  }
  return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
}

}  // namespace velmark
