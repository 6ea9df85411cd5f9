#pragma once
// Diagnostics on standard error.

#include <string_view>

namespace velmark {

// Writes a fixed message text, directly followed by `suffix` (a path, say), then a
// line end, and flushes standard error.
void writeFixedMessage(std::string_view text, std::string_view suffix = {});

}  // namespace velmark
