#pragma once
// Writing a file whole or not at all: a temporary file beside it, then one rename.

#include <cstdio>
#include <string>

namespace velmark {

// Creates a new, empty file in the directory of `target` (UTF-8, as the user gave
// it), with a name of its own that no other file has, open for reading and writing
// in binary mode. Sets `temporaryPath` to its name. Null when it cannot be created.
std::FILE* createFileBeside(const std::string& target, std::string& temporaryPath);

// Puts the complete file `from` in the place of `to` in one step, replacing a file
// that is there: a reader of `to` sees the old file or the new one, never a part.
bool replaceFile(const std::string& from, const std::string& to);

// Removes the file `path`; false when it cannot.
bool removeFile(const std::string& path);

}  // namespace velmark
