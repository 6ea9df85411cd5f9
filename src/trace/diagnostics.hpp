#pragma once
// Diagnostics on standard error, and the number texts they show.

#include <string_view>

namespace velmark {

// Writes a fixed message text, directly followed by `suffix` (a path, say), then a
// line end, and flushes standard error.
void writeFixedMessage(std::string_view text, std::string_view suffix = {});

// A number as C's printf writes it in the "C" locale, whatever locale the host
// program has set: the same text on every platform. Needs no memory of its own.
struct NumberText {
  char text[400];
  const char* c_str() const { return text; }
};

// "%f" (or "%.Nf", N from 0 to 20): six digits after a point; "inf", "-inf", "nan"
// or "-nan" for those values.
NumberText formatFixed(double value, int decimals = 6);

// "%g": six significant digits, fixed or scientific notation, trailing zeros dropped.
NumberText formatGeneral(double value);

}  // namespace velmark
