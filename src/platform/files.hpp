#pragma once
// Opening files by the paths users give, and telling whether two names are one file.

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

// The one check that an output is none of the files a run reads: opening an output
// empties it, so it must never be one of them under whatever name or link. Every
// program asks it before it opens an output.
class InputFiles {
 public:
  // Adds the file that `path` names, the open `file` or the file of that identity,
  // with what a refusal calls it. One that cannot be identified (a file that does not
  // exist) is left out: there is nothing of it to write over.
  void add(const std::string& path, std::string name = {});
  void add(std::FILE* file, std::string name = {});
  void add(const FileIdentity& identity, std::string name = {});

  // The input that the existing file `output` is: its name as added; null when it
  // is none of them.
  const std::string* find(const FileIdentity& output) const;
  // The same for the file that `outputPath` names; a path that names no file yet is
  // none of them.
  const std::string* find(const std::string& outputPath) const;

 private:
  std::vector<std::pair<FileIdentity, std::string>> files_;
};

}  // namespace velmark
