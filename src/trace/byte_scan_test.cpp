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

TEST(FindByte, FindsTheFirstInAnyStretch) {
  std::string text(300, 'x');
  for (std::size_t at = 0; at < text.size(); ++at) {
    text[at] = '\n';
    for (const std::size_t from : {std::size_t{0}, at / 2, at}) {
      EXPECT_EQ(findByte(text.data() + from, text.data() + text.size(), '\n'), text.data() + at);
    }
    EXPECT_EQ(findByte(text.data(), text.data() + at, '\n'), nullptr);
    text[at] = 'x';
  }
  EXPECT_EQ(loadLittleEndian64("\x01\x02\x03\x04\x05\x06\x07\x08"), 0x0807060504030201u);
}

}  // namespace
}  // namespace velmark
