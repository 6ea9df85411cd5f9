#pragma once
// Reading numbers from text the way every argument and field of the tool is read:
// leading white space is skipped, a sign is allowed, reading stops at the first
// character that cannot continue the number, and text without a number reads as 0.
// Only decimal forms are known (no hexadecimal, octal, infinity or not-a-number).
// No reader reports an error.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmark {

// A value read from a text at position `from` (0 by default), and how far the
// reading went: `end` is the position one past the last character that belongs to
// the number, or `from` when there is none. A number never includes a ';', or a
// space or tab after its first digit. Reading at `from` gives what reading the text
// after `from` alone gives; the readers may look at characters before `from`.
template <typename T>
struct NumberPrefix {
  T value;
  std::size_t end;
};

// Unsigned 32-bit decimal. A magnitude above 4294967295 gives 4294967295; a minus
// sign then negates the result modulo 2^32 ("-1" reads as 4294967295).
NumberPrefix<std::uint32_t> readUnsigned32Prefix(std::string_view text, std::size_t from = 0);

// Signed 32-bit decimal, saturating at -2147483648 and 2147483647.
NumberPrefix<std::int32_t> readSigned32Prefix(std::string_view text, std::size_t from = 0);

// Signed 64-bit decimal, saturating at the 64-bit limits.
NumberPrefix<std::int64_t> readSigned64Prefix(std::string_view text, std::size_t from = 0);

// Decimal floating point: digits with an optional point and fraction, an optional
// exponent. Correctly rounded; a magnitude too large for a double gives an infinity
// of its sign, one too small gives zero or a subnormal as the nearest double.
NumberPrefix<double> readDoublePrefix(std::string_view text, std::size_t from = 0);

inline std::uint32_t readUnsigned32(std::string_view text) { return readUnsigned32Prefix(text).value; }
inline std::int32_t readSigned32(std::string_view text) { return readSigned32Prefix(text).value; }
inline std::int64_t readSigned64(std::string_view text) { return readSigned64Prefix(text).value; }
inline double readDouble(std::string_view text) { return readDoublePrefix(text).value; }

// Where the decimal floating-point number that readDouble reads lies in `text`: from
// its sign or first digit to one past its last character; both 0 when there is none.
// Lets a checker convert the same characters independently.
struct ScannedNumber {
  std::size_t begin = 0;
  std::size_t end = 0;
};
ScannedNumber scanDouble(std::string_view text);

// Cuts the text of one number that arrives in parts (a field of a line too long to be
// held whole) down to what decides its value, in constant memory: appendTo() writes a
// text of at most about 850 characters that the reader of its kind reads as it reads
// the whole text. That text is never empty: text without a number gives "x", which
// reads as 0.
class NumberCondenser {
 public:
  enum class Kind { Integer, Decimal };  // read by the integer readers, or by readDouble

  explicit NumberCondenser(Kind kind = Kind::Integer) : kind_(kind) {}
  void feed(std::string_view part);
  void appendTo(std::string& text) const;

 private:
  // A correctly rounded double never depends on more than 768 significant digits: the
  // ones past these only count as "some digit that is not 0".
  static constexpr std::size_t kKeptDigits = 800;
  enum class State { Space, Integer, Fraction, ExponentMark, ExponentSign, ExponentDigits, Done };
  void addDigit(char c, bool integerPart);

  Kind kind_;
  State state_ = State::Space;
  bool negative_ = false;
  bool anyDigit_ = false;
  char digits_[kKeptDigits] = {};  // significant digits, leading zeros left out
  std::size_t kept_ = 0;
  bool sticky_ = false;            // a digit past the kept ones was not 0
  std::int64_t scale_ = 0;         // value = digits * 10^(scale + exponent)
  bool negativeExponent_ = false;
  std::int64_t exponent_ = 0;      // saturates far beyond every double's range
};

}  // namespace velmark
