#pragma once
// Reading eight decimal digits at a time, shared by the number readers, the trace
// line parser and the item line reader. Long traces are mostly digits; reading them
// one by one, with a mispredicted branch at the end of every number, would dominate
// the run time.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "numbers.hpp"

namespace velmark {

// Powers of ten: as integers up to 10^19, the largest below 2^64, and as doubles up to
// 10^22, the largest that a double holds exactly.
constexpr std::uint64_t kPowersOfTen[] = {1,
                                          10,
                                          100,
                                          1000,
                                          10000,
                                          100000,
                                          1000000,
                                          10000000,
                                          100000000,
                                          1000000000,
                                          10000000000,
                                          100000000000,
                                          1000000000000,
                                          10000000000000,
                                          100000000000000,
                                          1000000000000000,
                                          10000000000000000,
                                          100000000000000000,
                                          1000000000000000000,
                                          10000000000000000000u};
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// How many leading digits a group of eight characters has (0 to 8), and their value.
struct DigitChunk {
  int count;
  std::uint64_t value;
};

// The value of the first `count` (1 to 8) characters packed in `word`, the first
// character in the lowest byte, when they are digits.
[[gnu::always_inline]] inline std::uint64_t valueOfLeadingDigits(std::uint64_t word, int count) {
  // Shift the digits to the top so that the bytes before them read as leading zeros,
  // then combine them pairwise: 2, 4 and 8 digits at a time.
  std::uint64_t digits = (word - 0x3030303030303030) << (8 * (8 - count));
  digits = digits * 10 + (digits >> 8);
  return (((digits & 0x000000FF000000FF) * 0x000F424000000064) +
          (((digits >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >> 32;
}

// The chunk of the eight characters packed in `word`, the first character in the
// lowest byte (SWAR: no branch per character).
[[gnu::always_inline]] inline DigitChunk digitChunkOf(std::uint64_t word) {
  // A byte is a digit when its high nibble is 3 and adding 6 does not carry into it.
  // A carry out of a non-digit byte only disturbs the bytes after it, which are past
  // the digits.
  const std::uint64_t nonDigit = ((word & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030) |
                                 (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030);
  const int count = nonDigit == 0 ? 8 : std::countr_zero(nonDigit) / 8;
  if (count == 0) return {0, 0};
  return {count, valueOfLeadingDigits(word, count)};
}

// Whether a plain load of eight characters puts the first one in the lowest byte.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The eight decimal digits of v (below 10^8, with leading zeros) as characters, the
// first in the lowest byte: 4, 2 and then 1 digit at a time, each lane divided by a
// multiplication (exact for the values a lane can hold).
[[gnu::always_inline]] inline std::uint64_t eightDigitsOf(std::uint32_t v) {
  std::uint64_t x = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007F;
  x = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000F;
  x = tens | ((x - tens * 10) << 8);
  return x + 0x3030303030303030;
}

// How many decimal digits v has (1 for 0).
[[gnu::always_inline]] inline int decimalDigitsOf(std::uint64_t v) {
  // 1233 / 4096 is just above log10(2): the estimate is the count or one below it.
  const int estimate = (std::bit_width(v | 1) * 1233) >> 12;
  return std::max(1, estimate + (v >= kPowersOfTen[estimate] ? 1 : 0));
}

// Writes v in decimal at `p`, as std::to_chars does, and returns the end. Needs room
// for 20 bytes at `p`: whole words of eight characters are stored. The end is known
// from the count of digits alone, so that what follows need not wait for them.
inline char* writeDecimal(char* p, std::uint64_t v) {
  const int count = decimalDigitsOf(v);
  if constexpr (!kLittleEndian) {
    return std::to_chars(p, p + 20, v).ptr;
  } else {
    constexpr std::uint64_t kEight = 100000000;
    // The leading part (1 to 8 digits) without its leading zeros, then whole words.
    const int lead = count - 8 * ((count - 1) / 8);
    const std::uint64_t top = count > 16 ? v / (kEight * kEight) : count > 8 ? v / kEight : v;
    const std::uint64_t leading = eightDigitsOf(static_cast<std::uint32_t>(top)) >> (8 * (8 - lead));
    std::memcpy(p, &leading, 8);
    char* q = p + lead;
    if (count > 16) {
      const std::uint64_t word = eightDigitsOf(static_cast<std::uint32_t>(v / kEight % kEight));
      std::memcpy(q, &word, 8);
      q += 8;
    }
    if (count > 8) {
      const std::uint64_t word = eightDigitsOf(static_cast<std::uint32_t>(v % kEight));
      std::memcpy(q, &word, 8);
    }
    return p + count;
  }
}

}  // namespace velmark
