#include "text_escape.hpp"

#include <cstdio>

#include "json/json.hpp"

namespace velmark::programs {
namespace {

// U+FFFE and U+FFFF: UTF-8, but no XML character.
bool isNonCharacter(std::string_view sequence) {
  return sequence.size() == 3 && sequence[0] == '\xEF' && sequence[1] == '\xBF' &&
         (sequence[2] == '\xBE' || sequence[2] == '\xBF');
}

}  // namespace

std::string markupEscape(std::string_view text) {
  return escapeUtf8(text, [](std::string& out, std::string_view sequence) {
    const unsigned char c = static_cast<unsigned char>(sequence[0]);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // XML allows no other control character than tab, line feed and carriage return.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F || isNonCharacter(sequence)) {
          out += "\xEF\xBF\xBD";
        } else {
          out += sequence;
        }
    }
  });
}

std::string terminalEscape(std::string_view text) {
  return escapeUtf8(text, [](std::string& out, std::string_view sequence) {
    const unsigned char c = static_cast<unsigned char>(sequence[0]);
    // C1 controls are two bytes in UTF-8, from U+0080 to U+009F.
    const bool c1 = c == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0;
    if (c < 0x20 || c == 0x7F || c1) {
      for (const char byte : sequence) {
        char code[8];
        std::snprintf(code, sizeof code, "\\%03o", static_cast<unsigned char>(byte));
        out += code;
      }
    } else {
      out += sequence;
    }
  });
}

}  // namespace velmark::programs
