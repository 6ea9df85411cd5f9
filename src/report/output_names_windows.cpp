#include "output_names.hpp"

#include <algorithm>

namespace velmark::report {

std::size_t lastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

// Names differ by case only in letters beyond ASCII, which this leaves apart: the
// safe way, as such outputs are then written one after the other.
bool sameFileName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

}  // namespace velmark::report
