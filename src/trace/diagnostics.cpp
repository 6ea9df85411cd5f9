#include "diagnostics.hpp"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace velmark {
namespace {

// Null: standard error. A pointer, not a sink, so that the default needs no memory.
thread_local const DiagnosticSink* currentSink = nullptr;

}  // namespace

DiagnosticScope::DiagnosticScope(const DiagnosticSink& sink) : previous_(currentSink) { currentSink = &sink; }

DiagnosticScope::~DiagnosticScope() { currentSink = previous_; }

void emitDiagnostic(FailureKind kind, std::string_view message) {
  if (currentSink != nullptr) {
    (*currentSink)(kind, message);
    return;
  }
  // An empty view may carry a null pointer, which fwrite must not see.
  if (!message.empty()) std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
}

void writeFixedMessage(FailureKind kind, std::string_view text, std::string_view suffix) {
  if (currentSink == nullptr) {
    // Straight out, so that a message still goes when memory has run out.
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stderr);
    if (!suffix.empty()) std::fwrite(suffix.data(), 1, suffix.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return;
  }
  std::string message;
  message.reserve(text.size() + suffix.size() + 1);
  message.append(text).append(suffix).push_back('\n');
  (*currentSink)(kind, message);
}

void writeFormattedMessage(FailureKind kind, const char* format, ...) {
  // Every formatted message is short (numbers and a line number); it is cut, never overrun.
  char text[2048];
  std::va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  emitDiagnostic(kind,
                 std::string_view(text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1)));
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
