// The number readers on arbitrary text, against C's own conversions: strtod,
// strtoll and strtoull read the same decimal forms, so where the text holds no
// hexadecimal, infinity or not-a-number form they must agree on value and extent,
// and the scanned decimal text alone must convert to the same double.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_common.hpp"
#include "trace/numbers.hpp"

using namespace velmark;

namespace {

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* c = text.c_str();  // C's readers stop at the first NUL, as ours do
  const std::size_t cLength = std::strlen(c);
  const std::string_view view(c, cLength);
  char* end = nullptr;

  // Where C would see a form that the tool does not know.
  const char* p = c + std::strspn(c, " \t\n\v\f\r");
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  const bool otherForm = (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) || std::strchr("iInN", *p) != nullptr;

  const NumberPrefix<double> d = readDoublePrefix(view);
  const ScannedNumber scanned = scanDouble(view);
  FUZZ_CHECK(scanned.end == d.end);
  if (d.end == 0) {
    FUZZ_CHECK(sameDouble(d.value, 0.0));
  } else {
    const std::string number = text.substr(scanned.begin, scanned.end - scanned.begin);
    const double expected = std::strtod(number.c_str(), &end);
    FUZZ_CHECK(static_cast<std::size_t>(end - number.c_str()) == number.size());
    FUZZ_CHECK(sameDouble(d.value, expected));
  }
  if (!otherForm) {
    const double expected = std::strtod(c, &end);
    FUZZ_CHECK(sameDouble(d.value, expected));
    FUZZ_CHECK(d.end == static_cast<std::size_t>(end - c));
  }

  const long long ll = std::strtoll(c, &end, 10);
  const NumberPrefix<std::int64_t> i64 = readSigned64Prefix(view);
  FUZZ_CHECK(i64.value == ll);
  FUZZ_CHECK(i64.end == static_cast<std::size_t>(end - c));
  const NumberPrefix<std::int32_t> i32 = readSigned32Prefix(view);
  FUZZ_CHECK(i32.value == std::clamp<long long>(ll, INT32_MIN, INT32_MAX));
  FUZZ_CHECK(i32.end == i64.end);

  const unsigned long long magnitude = std::isdigit(static_cast<unsigned char>(*p)) ? std::strtoull(p, nullptr, 10) : 0;
  const auto saturated = static_cast<std::uint32_t>(std::min<unsigned long long>(magnitude, UINT32_MAX));
  const NumberPrefix<std::uint32_t> u32 = readUnsigned32Prefix(view);
  FUZZ_CHECK(u32.value == (negative ? 0u - saturated : saturated));
  FUZZ_CHECK(u32.end == i64.end);
  return 0;
}
