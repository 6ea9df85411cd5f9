#include "numbers.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace velmark {
namespace {

// The white space of C's isspace in the "C" locale.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct ScannedInteger {
  bool negative = false;
  std::uint64_t magnitude = 0;  // saturated at `limit`
};

// Skips white space, reads an optional sign and the decimal digits after it. The
// magnitude stops growing at `limit`, so arbitrarily long digit runs cannot overflow.
ScannedInteger scanInteger(std::string_view text, std::uint64_t limit) {
  ScannedInteger result;
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    result.negative = text[i] == '-';
    ++i;
  }
  for (; i < text.size() && isDigit(text[i]); ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    if (result.magnitude > (limit - digit) / 10) {
      result.magnitude = limit;
      break;  // saturated: the remaining digits cannot change the value
    }
    result.magnitude = result.magnitude * 10 + digit;
  }
  return result;
}

template <typename Signed>
Signed readSigned(std::string_view text) {
  constexpr auto maxValue = static_cast<std::uint64_t>(std::numeric_limits<Signed>::max());
  // The negative range reaches one further than the positive one.
  const ScannedInteger n = scanInteger(text, maxValue + 1);
  if (n.negative) {
    if (n.magnitude == maxValue + 1) return std::numeric_limits<Signed>::min();
    return static_cast<Signed>(-static_cast<Signed>(n.magnitude));
  }
  return static_cast<Signed>(n.magnitude > maxValue ? maxValue : n.magnitude);
}

}  // namespace

std::uint32_t readUnsigned32(std::string_view text) {
  const ScannedInteger n = scanInteger(text, std::numeric_limits<std::uint32_t>::max());
  const auto value = static_cast<std::uint32_t>(n.magnitude);
  return n.negative ? static_cast<std::uint32_t>(0u - value) : value;
}

std::int32_t readSigned32(std::string_view text) { return readSigned<std::int32_t>(text); }

std::int64_t readSigned64(std::string_view text) { return readSigned<std::int64_t>(text); }

ScannedNumber scanDouble(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  const std::size_t begin = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return {};
  // The exponent belongs to the number only when at least one digit follows.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      i = j;
    }
  }
  return {begin, i};
}

double readDouble(std::string_view text) {
  const ScannedNumber scanned = scanDouble(text);
  if (scanned.end == 0) return 0.0;
  std::string_view number = text.substr(scanned.begin, scanned.end - scanned.begin);
  bool negative = false;
  if (number.front() == '+' || number.front() == '-') {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                         std::chars_format::general);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // Rare: overflow or underflow. strtod gives infinity or the nearest tiny value;
    // it only ever sees the plain decimal text scanned above.
    const std::string copy(number);
    value = std::strtod(copy.c_str(), nullptr);
  }
  return negative ? -value : value;
}

}  // namespace velmark
