#include "diagnostics.hpp"

#include <charconv>
#include <cstdio>

namespace velmark {

void writeFixedMessage(std::string_view text, std::string_view suffix) {
  // An empty view may carry a null pointer, which fwrite must not see.
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stderr);
  if (!suffix.empty()) std::fwrite(suffix.data(), 1, suffix.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

namespace {

// std::to_chars writes as printf does in the "C" locale; printf itself would follow
// the host's LC_NUMERIC (a decimal comma) and, on some C libraries, spell infinities
// differently.
NumberText format(double value, std::chars_format style, int precision) {
  NumberText number{};
  // The longest "%f" text, of -DBL_MAX, has 309 digits before the point: it fits.
  const auto result = std::to_chars(number.text, number.text + sizeof number.text - 1, value, style, precision);
  *result.ptr = '\0';
  return number;
}

}  // namespace

NumberText formatFixed(double value, int decimals) {
  return format(value, std::chars_format::fixed, decimals < 0 ? 0 : decimals > 20 ? 20 : decimals);
}

NumberText formatGeneral(double value) { return format(value, std::chars_format::general, 6); }

}  // namespace velmark
