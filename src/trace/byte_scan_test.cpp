#include "byte_scan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace velmark {
namespace {

// The masks as one byte at a time gives them.
std::uint64_t equalBits(const char* p, char c) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= static_cast<std::uint64_t>(p[i] == c) << i;
  return bits;
}

std::uint64_t nonDigitBits(const char* p) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= static_cast<std::uint64_t>(p[i] < '0' || p[i] > '9') << i;
  return bits;
}

// Both implementations, the one this build chose and the plain one, on bytes of every
// value: the digits and their neighbours, the bytes the readers look for, and bytes
// with the top bit set, where a word-wise carry would show.
TEST(Bytes64, FindsEveryByteOfItsKindInEitherImplementation) {
  std::mt19937_64 rng(7);
  const std::string often = "/0123456789:;\n\r \t\x80\xff\xb0\xb9\x00";
  for (int round = 0; round < 20000; ++round) {
    char bytes[64];
    for (char& b : bytes) b = rng() % 2 == 0 ? often[rng() % often.size()] : static_cast<char>(rng());
    for (const char c : {';', '\n', '\r', ' ', '\t', '\0', '\xff', '0'}) {
      ASSERT_EQ(Bytes64(bytes).equalTo(c), equalBits(bytes, c)) << round;
      ASSERT_EQ(plain_scan::Bytes64(bytes).equalTo(c), equalBits(bytes, c)) << round;
    }
    ASSERT_EQ(Bytes64(bytes).nonDigits(), nonDigitBits(bytes)) << round;
    ASSERT_EQ(plain_scan::Bytes64(bytes).nonDigits(), nonDigitBits(bytes)) << round;
  }
  for (int value = 0; value < 256; ++value) {
    const std::string bytes(64, static_cast<char>(value));
    EXPECT_EQ(plain_scan::Bytes64(bytes.data()).nonDigits(), nonDigitBits(bytes.data())) << value;
    EXPECT_EQ(plain_scan::Bytes64(bytes.data()).equalTo(static_cast<char>(value)), ~std::uint64_t{0}) << value;
  }
}

// Two stretches of bytes have one shape when each byte is a digit in both or the same
// in both; the shape of no bytes (the default) is none's.
TEST(Bytes64, ShapesAreAlikeExactlyWhereTheBytesAreAlikeButForTheirDigits) {
  std::mt19937_64 rng(11);
  const std::string often = "0123456789;.- \r\n\x80\xff\x09\x39\x3a";
  for (int round = 0; round < 20000; ++round) {
    char a[64];
    char b[64];
    for (int i = 0; i < 64; ++i) {
      a[i] = rng() % 2 == 0 ? often[rng() % often.size()] : static_cast<char>(rng());
      const int change = static_cast<int>(rng() % 4);
      b[i] = change == 0 ? often[rng() % often.size()] : change == 1 ? static_cast<char>(rng()) : a[i];
    }
    std::uint64_t alike = 0;
    for (int i = 0; i < 64; ++i) {
      const bool digits = a[i] >= '0' && a[i] <= '9' && b[i] >= '0' && b[i] <= '9';
      alike |= static_cast<std::uint64_t>(digits || a[i] == b[i]) << i;
    }
    ASSERT_EQ(Bytes64(a).shape().sameAs(Bytes64(b).shape()), alike) << round;
    ASSERT_EQ(plain_scan::Bytes64(a).shape().sameAs(plain_scan::Bytes64(b).shape()), alike) << round;
    ASSERT_EQ(Bytes64(a).shape().sameAs(Bytes64()), 0u) << round;
    ASSERT_EQ(plain_scan::Bytes64(a).shape().sameAs(plain_scan::Bytes64()), 0u) << round;
  }
}

// The value of the digits before a stop, with or without a '.' among them, in either
// implementation, against the digits read one at a time.
TEST(DigitsValue, ReadsEveryCountOfDigitsWithOrWithoutAFraction) {
  std::mt19937_64 rng(13);
  for (int round = 0; round < 20000; ++round) {
    const int count = 1 + static_cast<int>(rng() % 16);
    std::string text(16, static_cast<char>(rng()));  // what lies before the digits
    std::uint64_t expected = 0;
    for (int k = 0; k < count; ++k) {
      const int digit = static_cast<int>(rng() % 10);
      text += static_cast<char>('0' + digit);
      expected = expected * 10 + static_cast<std::uint64_t>(digit);
    }
    const std::string digits = text + std::string(16, ';');
    const char* begin = digits.data() + 16;
    ASSERT_EQ(digitsValue(begin, count), expected) << round;
    ASSERT_EQ(plain_scan::digitsValue(begin, count), expected) << round;
    if (count > 15) continue;
    // The same digits with a '.' before their last `fraction`.
    const int fraction = static_cast<int>(rng() % static_cast<unsigned>(count));
    std::string decimal = text;
    if (fraction > 0) decimal.insert(decimal.size() - static_cast<std::size_t>(fraction), 1, '.');
    decimal += std::string(16, ';');
    const char* stop = decimal.data() + 16 + count + (fraction > 0 ? 1 : 0);
    ASSERT_EQ(decimalDigitsValue(stop, count, fraction), expected) << decimal;
    ASSERT_EQ(plain_scan::decimalDigitsValue(stop, count, fraction), expected) << decimal;
  }
}

TEST(LoadLittleEndian64, TakesTheFirstByteAsTheLowest) {
  EXPECT_EQ(loadLittleEndian64("\x01\x02\x03\x04\x05\x06\x07\x08"), 0x0807060504030201u);
}

}  // namespace
}  // namespace velmark
