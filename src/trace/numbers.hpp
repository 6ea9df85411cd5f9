#pragma once
// Reading numbers from text the way every argument and field of the tool is read:
// leading white space is skipped, a sign is allowed, reading stops at the first
// character that cannot continue the number, and text without a number reads as 0.
// Only decimal forms are known (no hexadecimal, octal, infinity or not-a-number).
// No reader reports an error.

#include <cstdint>
#include <string_view>

namespace velmark {

// Unsigned 32-bit decimal. A magnitude above 4294967295 gives 4294967295; a minus
// sign then negates the result modulo 2^32 ("-1" reads as 4294967295).
std::uint32_t readUnsigned32(std::string_view text);

// Signed 32-bit decimal, saturating at -2147483648 and 2147483647.
std::int32_t readSigned32(std::string_view text);

// Signed 64-bit decimal, saturating at the 64-bit limits.
std::int64_t readSigned64(std::string_view text);

// Decimal floating point: digits with an optional point and fraction, an optional
// exponent. Correctly rounded; a magnitude too large for a double gives an infinity
// of its sign, one too small gives zero or a subnormal as the nearest double.
double readDouble(std::string_view text);

// Length of the decimal floating-point number that readDouble would read at the start
// of `text` after white space and sign, and where it starts; 0 when there is none.
// Exposed so that a checker can convert the same text independently.
struct ScannedNumber {
  std::size_t begin = 0;  // first character of the sign or the digits
  std::size_t end = 0;    // one past the last character used
};
ScannedNumber scanDouble(std::string_view text);

}  // namespace velmark
