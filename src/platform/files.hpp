#pragma once
// Opening files by the paths users give, and telling whether two names are one file.

#include <cstdint>
#include <cstdio>
#include <string>

namespace velmark {

// Opens `path`, UTF-8 text exactly as the user gave it, in binary mode ("rb" or "wb"):
// what is read or written is the bytes as they are, with no line-end or end-of-file
// translation on any platform. Null when it cannot be opened.
std::FILE* openFile(const std::string& path, const char* mode);

// True when the open file is a directory (some platforms open those for reading).
bool isDirectory(std::FILE* file);

// What makes a file the same file under any of its names (links included).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file, or of the existing file that `path` names. False when
// it cannot be told (a missing file, say).
bool identifyOpenFile(std::FILE* file, FileIdentity& identity);
bool identifyPath(const std::string& path, FileIdentity& identity);

}  // namespace velmark
