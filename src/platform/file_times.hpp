#pragma once
// When a file was last changed, to the resolution that the file system keeps.

#include <cstdint>
#include <optional>
#include <string>

namespace velmark {

// The time the file `path` (UTF-8, as the user gave it) was last written, in
// nanoseconds from an epoch that is the same for every file of the system; empty
// when it cannot be told. (std::filesystem's on MinGW keeps whole seconds only, so
// that every file made within one second would be as old as every other.)
std::optional<std::int64_t> modifiedTime(const std::string& path);

}  // namespace velmark
