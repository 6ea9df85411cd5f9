#include "diagnostics.hpp"

#include <cstdio>

namespace velmark {

void writeFixedMessage(std::string_view text, std::string_view suffix) {
  // An empty view may carry a null pointer, which fwrite must not see.
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stderr);
  if (!suffix.empty()) std::fwrite(suffix.data(), 1, suffix.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace velmark
