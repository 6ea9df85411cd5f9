#pragma once
// A file's identity as it was read: what changes whenever its content may have.

#include <cstdint>
#include <cstdio>
#include <string>

namespace velmark {

// The size, the time of the last write and the time of the last change of a file,
// times in nanoseconds from an epoch that is the same for every file of the system
// (std::filesystem's on MinGW keeps whole seconds only). The change time is set by
// the system on every write, rename or copy and cannot be set back by a user, so a
// file replaced by one with an older write time (cp -p, rsync -a, tar x) differs.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of an open file, or of the file `path` names (UTF-8, links followed);
// false when it cannot be told.
bool stampOpenFile(std::FILE* file, FileStamp& stamp);
bool stampPath(const std::string& path, FileStamp& stamp);

}  // namespace velmark
