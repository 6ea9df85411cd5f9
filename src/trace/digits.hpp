#pragma once
// Powers of ten, and the value of up to eight decimal digits in one step, for the
// plain-line reader (byte_scan.hpp, trace_line.hpp) and the general number reader.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// Eight bytes from `p` as a number whose lowest byte is p[0], on any byte order.
[[gnu::always_inline]] inline std::uint64_t loadLittleEndian64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace velmark
