#pragma once
// The system's reason for a failure, as messages give it.

#include <string>

namespace velmark::programs {

// The text of an errno value, in lower case and the same on every platform for the
// common ones ("no such file or directory", "permission denied", "is a directory",
// "file name too long", "no space left on device", ...).
std::string systemReason(int error);

}  // namespace velmark::programs
