#pragma once
// The library's version: the macros it was built with, and the version of the one
// actually loaded.

#include <string_view>

#include <velmark/version.h>

#include "export.hpp"

namespace velmark {

// "MAJOR.MINOR.PATCH" of the library that runs (VELMARK_VERSION_STRING when it was
// built): a program linked against libvelmark.so.1 may run with a later 1.x.
VELMARK_API std::string_view version();

}  // namespace velmark
