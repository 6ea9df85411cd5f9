#include "numbers.hpp"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "digits.hpp"


namespace velmark {
namespace {

// The readers run a few times for every line of a trace; their small steps must be
// inlined, or passing the position through memory costs more than the reading.
#define VELMARK_INLINE [[gnu::always_inline]] inline

// The white space of C's isspace in the "C" locale.
VELMARK_INLINE bool isSpace(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; }

VELMARK_INLINE bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

VELMARK_INLINE std::size_t skipSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && isSpace(text[i])) ++i;
  return i;
}

// Up to 19 decimal digits always fit in 64 bits; 10^19 exceeds every limit used here.
constexpr int kSafeDigits = 19;

// Appends the digits from text[i] on to `value` while they stay within 19
// significant digits; `significant` counts them. Stops at a non-digit or when the
// 19 are full, with i on the first character not taken. One digit at a time: only
// lines that the plain-line reader leaves (none of the benchmark's shapes), item
// lines' tokens and the stored trace's fields 1 and 5 come here, and reading eight
// at a time made the stored trace's reading 5 % more instructions, not fewer.
VELMARK_INLINE void accumulateDigits(std::string_view text, std::size_t& i, std::uint64_t& value, int& significant) {
  for (; i < text.size() && isDigit(text[i]) && significant < kSafeDigits; ++i, ++significant) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
}

struct ScannedInteger {
  bool negative = false;
  std::uint64_t magnitude = 0;  // saturated at `limit`
  std::size_t end = 0;
};

// Skips white space, reads an optional sign and the decimal digits after it; the
// magnitude saturates at `limit`. Digits past saturation are consumed but cost nothing.
VELMARK_INLINE ScannedInteger scanInteger(std::string_view text, std::size_t from, std::uint64_t limit) {
  ScannedInteger result;
  if (from > text.size()) from = text.size();
  std::size_t i = skipSpace(text, from);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    result.negative = text[i] == '-';
    ++i;
  }
  const std::size_t digitsBegin = i;
  while (i < text.size() && text[i] == '0') ++i;
  std::uint64_t value = 0;
  int significant = 0;
  accumulateDigits(text, i, value, significant);
  if (i < text.size() && isDigit(text[i])) {
    value = limit;  // a twentieth significant digit: beyond every limit
    while (i < text.size() && isDigit(text[i])) ++i;
  }
  if (i == digitsBegin) {  // no digits: no number, and the sign is not used
    result = {};
    result.end = from;
    return result;
  }
  result.magnitude = value < limit ? value : limit;
  result.end = i;
  return result;
}

template <typename Signed>
NumberPrefix<Signed> readSigned(std::string_view text, std::size_t from) {
  constexpr auto maxValue = static_cast<std::uint64_t>(std::numeric_limits<Signed>::max());
  // The negative range reaches one further than the positive one.
  const ScannedInteger n = scanInteger(text, from, maxValue + 1);
  if (n.negative) {
    if (n.magnitude == maxValue + 1) return {std::numeric_limits<Signed>::min(), n.end};
    return {static_cast<Signed>(-static_cast<Signed>(n.magnitude)), n.end};
  }
  return {static_cast<Signed>(n.magnitude > maxValue ? maxValue : n.magnitude), n.end};
}

// One scan of a decimal floating-point number. Besides its extent it gathers the
// first 19 significant digits and the decimal exponent, which is all an exact
// conversion needs in the common case.
struct ScannedDouble {
  std::size_t begin = 0;  // the sign or first digit
  std::size_t end = 0;    // 0: no number
  bool negative = false;
  std::uint64_t mantissa = 0;
  bool mantissaExact = true;   // false when significant digits were left out
  std::int64_t exponent = 0;   // value = mantissa * 10^exponent when exact
};

VELMARK_INLINE ScannedDouble scanDecimal(std::string_view text, std::size_t from) {
  ScannedDouble r;
  if (from > text.size()) from = text.size();
  std::size_t i = skipSpace(text, from);
  r.begin = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    r.negative = text[i] == '-';
    ++i;
  }
  const std::size_t integerBegin = i;
  int significant = 0;
  while (i < text.size() && text[i] == '0') ++i;  // leading zeros are not significant
  accumulateDigits(text, i, r.mantissa, significant);
  for (; i < text.size() && isDigit(text[i]); ++i) {  // past 19 significant digits
    ++r.exponent;
    if (text[i] != '0') r.mantissaExact = false;
  }
  std::size_t digits = i - integerBegin;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fractionBegin = ++i;
    if (significant == 0) {
      for (; i < text.size() && text[i] == '0'; ++i) --r.exponent;
    }
    const std::size_t taken = i;
    accumulateDigits(text, i, r.mantissa, significant);
    r.exponent -= static_cast<std::int64_t>(i - taken);
    for (; i < text.size() && isDigit(text[i]); ++i) {
      if (text[i] != '0') r.mantissaExact = false;
    }
    digits += i - fractionBegin;
  }
  if (digits == 0) return {};
  // The exponent belongs to the number only when at least one digit follows.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool negativeExponent = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
    if (j < text.size() && isDigit(text[j])) {
      std::int64_t e = 0;
      for (; j < text.size() && isDigit(text[j]); ++j) {
        if (e < 100000000) {
          e = e * 10 + (text[j] - '0');
        } else {
          r.mantissaExact = false;  // an exponent this long is left to the full conversion
        }
      }
      r.exponent += negativeExponent ? -e : e;
      i = j;
    }
  }
  r.end = i;
  return r;
}

#undef VELMARK_INLINE

std::int64_t decimalDigits(std::uint64_t value) {
  std::int64_t digits = 0;
  for (; value != 0; value /= 10) ++digits;
  return digits;
}

}  // namespace

NumberPrefix<std::uint32_t> readUnsigned32Prefix(std::string_view text, std::size_t from) {
  const ScannedInteger n = scanInteger(text, from, std::numeric_limits<std::uint32_t>::max());
  const auto value = static_cast<std::uint32_t>(n.magnitude);
  return {n.negative ? static_cast<std::uint32_t>(0u - value) : value, n.end};
}

NumberPrefix<std::int32_t> readSigned32Prefix(std::string_view text, std::size_t from) {
  return readSigned<std::int32_t>(text, from);
}

NumberPrefix<std::int64_t> readSigned64Prefix(std::string_view text, std::size_t from) {
  return readSigned<std::int64_t>(text, from);
}

ScannedNumber scanDouble(std::string_view text) {
  const ScannedDouble s = scanDecimal(text, 0);
  return s.end == 0 ? ScannedNumber{} : ScannedNumber{s.begin, s.end};
}

NumberPrefix<double> readDoublePrefix(std::string_view text, std::size_t from) {
  const ScannedDouble s = scanDecimal(text, from);
  if (s.end == 0) return {0.0, from < text.size() ? from : text.size()};
  double value;
  if (s.mantissaExact && s.mantissa <= (std::uint64_t{1} << 53) && s.exponent >= -22 && s.exponent <= 22) {
    // Both operands are exact doubles, so one correctly rounded operation gives the
    // correctly rounded result.
    const auto m = static_cast<double>(s.mantissa);
    value = s.exponent < 0 ? m / kExactPowers[-s.exponent] : m * kExactPowers[s.exponent];
  } else {
    std::string_view number = text.substr(s.begin, s.end - s.begin);
    if (number.front() == '+' || number.front() == '-') number.remove_prefix(1);
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                        std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
      // Only a result of infinity or zero is out of range (subnormals are not); which
      // one follows from the number's decimal scale. The mantissa is not zero here.
      value = s.exponent + decimalDigits(s.mantissa) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
  }
  return {s.negative ? -value : value, s.end};
}

void NumberCondenser::addDigit(char c, bool integerPart) {
  anyDigit_ = true;
  if (kept_ == 0 && c == '0') {  // a leading zero only moves a fraction's scale
    if (!integerPart) --scale_;
    return;
  }
  const std::size_t limit = kind_ == Kind::Integer ? 20 : kKeptDigits;  // 20 digits saturate every integer
  if (kept_ < limit) {
    digits_[kept_++] = c;
    if (!integerPart) --scale_;
    return;
  }
  if (integerPart && scale_ < std::numeric_limits<std::int64_t>::max()) ++scale_;
  if (c != '0') sticky_ = true;
}

// The grammar of scanInteger and scanDecimal, one character at a time.
void NumberCondenser::feed(std::string_view part) {
  const bool decimal = kind_ == Kind::Decimal;
  for (const char c : part) {
    switch (state_) {
      case State::Space:
        if (isSpace(c)) continue;
        state_ = State::Integer;
        if (c == '+' || c == '-') {
          negative_ = c == '-';
          continue;
        }
        [[fallthrough]];
      case State::Integer:
        if (isDigit(c)) {
          addDigit(c, true);
        } else if (decimal && c == '.') {
          state_ = State::Fraction;
        } else {
          state_ = decimal && anyDigit_ && (c == 'e' || c == 'E') ? State::ExponentMark : State::Done;
        }
        continue;
      case State::Fraction:
        if (isDigit(c)) {
          addDigit(c, false);
        } else {
          state_ = anyDigit_ && (c == 'e' || c == 'E') ? State::ExponentMark : State::Done;
        }
        continue;
      case State::ExponentMark:
        if (c == '+' || c == '-') {
          negativeExponent_ = c == '-';
          state_ = State::ExponentSign;
          continue;
        }
        [[fallthrough]];
      case State::ExponentSign:
      case State::ExponentDigits:
        if (!isDigit(c)) {
          state_ = State::Done;  // a mark without digits is no part of the number
          continue;
        }
        state_ = State::ExponentDigits;
        if (exponent_ < 1000000000000000) exponent_ = exponent_ * 10 + (c - '0');
        continue;
      case State::Done:
        return;
    }
  }
}

void NumberCondenser::appendTo(std::string& text) const {
  if (!anyDigit_) {
    text += 'x';
    return;
  }
  if (negative_) text += '-';
  if (kept_ == 0) {
    text += '0';
    return;
  }
  text.append(digits_, kept_);
  if (kind_ == Kind::Integer) return;
  std::int64_t exponent = scale_;
  if (sticky_) {
    text += '1';
    --exponent;
  }
  // The exponent is 0 unless digits followed its mark. One that saturated is far past
  // every double's range either way, and the scale is bounded by the text's length.
  exponent += negativeExponent_ ? -exponent_ : exponent_;
  text += 'e';
  text += std::to_string(exponent);
}

}  // namespace velmark
