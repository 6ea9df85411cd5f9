/*
 * Fills a FileStamp from fstat or stat; when the system call fails, the && skips fill and leaves
 * the caller's stamp untouched.
 */
#include "file_times.hpp"

#include <sys/stat.h>

namespace velmark {
namespace {

// Widened before multiplying, as a 32-bit time_t would overflow.
std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool fill(const struct stat& status, FileStamp& stamp) {
  stamp = {static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
  return true;
}

}  // namespace

bool stampOpenFile(std::FILE* file, FileStamp& stamp) {
  struct stat status {};
  return fstat(fileno(file), &status) == 0 && fill(status, stamp);
}

bool stampPath(const std::string& path, FileStamp& stamp) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && fill(status, stamp);
}

}  // namespace velmark
