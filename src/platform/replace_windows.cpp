/*
 * Supports writing a file beside its target and moving it into place: the caller fills and closes
 * the stream from createFileBeside, then passes its path to replaceFile, or to removeFile to give
 * up.
 */
#include "replace.hpp"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <string_view>
#include <sys/stat.h>
#include <windows.h>

#include "utf16_windows.hpp"

namespace velmark {

std::FILE* createFileBeside(const std::string& target, std::string& temporaryPath) {
  const std::size_t slash = target.find_last_of("/\\");
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // A name made of the process and a counter; creating it exclusively proves it new.
  static unsigned counter = 0;
  // Only a taken name is worth another try; other errors would meet the next number too. For
  // "out\a.txt" in process 42, the first candidate is "out\.a.txt.partial-42-1".
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = dir + "." + name + ".partial-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(++counter);
    const int fd = _wopen(widen(candidate).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* file = _fdopen(fd, "w+b");
    if (file == nullptr) {
      _close(fd);
      _wremove(widen(candidate).c_str());
      return nullptr;
    }
    // Set only on success, so after a null result the caller's string is unchanged.
    temporaryPath = candidate;
    return file;
  }
  return nullptr;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool removeFile(const std::string& path) { return _wremove(widen(path).c_str()) == 0; }

}  // namespace velmark
