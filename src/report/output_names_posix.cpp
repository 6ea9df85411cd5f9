/*
 * Treats names as POSIX does: '/' alone separates, and case counts.
 */
#include "output_names.hpp"

namespace velmark::report {

std::size_t lastSeparator(std::string_view path) { return path.rfind('/'); }

bool sameFileName(std::string_view a, std::string_view b) { return a == b; }

}  // namespace velmark::report
