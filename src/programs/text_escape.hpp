#pragma once
// Text from someone else's file shown safely: in a page or picture (HTML, SVG) and
// on a terminal. Both walk the text as UTF-8 as the JSON writer does
// (json/json.hpp), so a name shows the same characters everywhere.

#include <string>
#include <string_view>

namespace velmark::programs {

// `text` for HTML and XML text and attribute values: valid UTF-8, &, <, >, " and '
// escaped, and every character that XML forbids (control characters but tab, line
// feed and carriage return; U+FFFE, U+FFFF) replaced by U+FFFD.
std::string markupEscape(std::string_view text);

// `text` for a terminal: valid UTF-8, and each control character (C0, DEL, C1) shown
// as a backslash and three octal digits per byte.
std::string terminalEscape(std::string_view text);

}  // namespace velmark::programs
