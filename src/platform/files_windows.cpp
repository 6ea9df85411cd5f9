#include "files.hpp"

#include <io.h>
#include <string_view>
#include <windows.h>

#include "utf16_windows.hpp"

namespace velmark {
namespace {

// The volume serial number and the 64-bit file index: one pair per file, shared by
// its hard links, whatever spelling of the path reached it.
bool identityOf(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  identity = {info.dwVolumeSerialNumber,
              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

}  // namespace

std::FILE* openFile(const std::string& path, const char* mode) {
  return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

// Windows does not open a directory as a file.
bool isDirectory(std::FILE*) { return false; }

bool identifyOpenFile(std::FILE* file, FileIdentity& identity) {
  return identityOf(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), identity);
}

bool identifyPath(const std::string& path, FileIdentity& identity) {
  // No access asked for, every sharing allowed: the file is only looked at, and the
  // backup flag lets the same call name a directory.
  const HANDLE handle = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = identityOf(handle, identity);
  CloseHandle(handle);
  return known;
}

}  // namespace velmark
