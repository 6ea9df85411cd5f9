/*
 * Identifies a file by its device and inode number, so that different paths, or a path and an open
 * stream, compare equal when they reach the same file.
 */
#include "files.hpp"

#include <sys/stat.h>

namespace velmark {
namespace {

FileIdentity identityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool isDirectory(std::FILE* file) {
  struct stat info {};
  return fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

bool identifyOpenFile(std::FILE* file, FileIdentity& identity) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0) return false;
  identity = identityOf(info);
  return true;
}

bool identifyPath(const std::string& path, FileIdentity& identity) {
  struct stat info {};
  // stat follows symbolic links: a link gets the identity of its target.
  if (stat(path.c_str(), &info) != 0) return false;
  identity = identityOf(info);
  return true;
}

}  // namespace velmark
