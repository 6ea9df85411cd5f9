#pragma once
// How the system names files that need not exist yet: what differs by OS.

#include <string>
#include <string_view>

namespace velmark::report {

// The position of the last directory separator in `path`; npos when there is none.
std::size_t lastSeparator(std::string_view path);

// True when two names in one directory name the same file.
bool sameFileName(std::string_view a, std::string_view b);

}  // namespace velmark::report
