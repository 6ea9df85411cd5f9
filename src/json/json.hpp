#pragma once
// The one JSON writer of every program and of the library: strings escaped and
// numbers written one way, whoever writes the document (velmark-report's summary,
// velmark-cut's results, velmark-run's summary.json), and the walk over text as
// UTF-8 that the other escapes (markup, terminal) share.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmark {

// The length of the valid UTF-8 sequence at the start of `text` (not empty), 0 when
// there is none.
std::size_t utf8Sequence(std::string_view text);

// `text` rewritten one character at a time: `plain(out, sequence)` for each valid
// UTF-8 sequence, U+FFFD for each other byte.
template <typename Plain>
std::string escapeUtf8(std::string_view text, Plain plain) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8Sequence(text.substr(i));
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
      continue;
    }
    plain(out, text.substr(i, length));
    i += length;
  }
  return out;
}

// `text` as the inside of a JSON string, without the quotes: quotes, backslashes and
// control characters escaped, each byte that is not UTF-8 as U+FFFD. DEL is escaped
// too unless `keepDelete` (velmark-cut's results carry it as it is: JSON either way,
// and their bytes stay what scripts compare).
std::string jsonEscape(std::string_view text, bool keepDelete = false);

// `text` as a JSON string, quotes included.
std::string jsonString(std::string_view text, bool keepDelete = false);

// A JSON document made safe inside an HTML script element: each "<" (which can only
// stand in a string) written as \u003c, so that no "</script" ends the element.
std::string jsonInScript(std::string_view json);

// A double in its shortest form that reads back to the same double; null when it
// is not finite.
std::string jsonNumber(double value);

}  // namespace velmark
