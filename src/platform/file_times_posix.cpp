/*
 * Reads a file's last write time with stat, which follows symbolic links.
 */
#include "file_times.hpp"

#include <sys/stat.h>

namespace velmark {

std::optional<std::int64_t> modifiedTime(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  // 2 s and 5 ns give 2000000005.
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

}  // namespace velmark
