/*
 * Positions stdio streams with fseeko and ftello, and takes sizes from the descriptor.
 */
#include "file_offsets.hpp"

#include <sys/stat.h>
#include <sys/types.h>

namespace velmark {

bool seekFile(std::FILE* file, std::uint64_t offset) {
  // The range check comes first: a larger offset would turn negative in the cast.
  return offset <= static_cast<std::uint64_t>(INT64_MAX) && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::int64_t seekFileFrom(std::FILE* file, std::int64_t offset, int whence) {
  if (fseeko(file, static_cast<off_t>(offset), whence) != 0) return -1;
  return static_cast<std::int64_t>(ftello(file));
}

std::int64_t filePosition(std::FILE* file) { return static_cast<std::int64_t>(ftello(file)); }

bool fileSize(std::FILE* file, std::uint64_t& size) {
  struct stat info {};
  // fstat leaves the stream's position alone, and does not count bytes still in its write buffer.
  if (fstat(fileno(file), &info) != 0 || info.st_size < 0) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

}  // namespace velmark
