/*
 * Turns text and doubles into JSON tokens, replacing what JSON cannot hold: stray bytes become
 * U+FFFD, and infinities and NaN become null. jsonString wraps jsonEscape, which gives escapeUtf8
 * a callback for valid sequences; escapeUtf8 advances by the lengths utf8Sequence returns.
 * jsonInScript works on a finished document instead.
 */
#include "json.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace velmark {

std::size_t utf8Sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Only the second byte's range depends on the lead: E0 80 80 would be an overlong form, and F4
  // 90 80 80 would pass U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past a sequence cut short.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char limitLow = i == 1 ? low : 0x80;
    const unsigned char limitHigh = i == 1 ? high : 0xBF;
    if (byte(i) < limitLow || byte(i) > limitHigh) return 0;
  }
  return length;
}

std::string jsonEscape(std::string_view text, bool keepDelete) {
  return escapeUtf8(text, [keepDelete](std::string& out, std::string_view sequence) {
    const unsigned char c = static_cast<unsigned char>(sequence[0]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || (c == 0x7F && !keepDelete)) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", c);
      out += code;
    } else {
      out += sequence;
    }
  });
}

std::string jsonString(std::string_view text, bool keepDelete) { return '"' + jsonEscape(text, keepDelete) + '"'; }

std::string jsonInScript(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (const char c : json) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

std::string jsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  // Room for the longest shortest form, 24 characters as in -2.2250738585072014e-308, so to_chars
  // cannot run out.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace velmark
