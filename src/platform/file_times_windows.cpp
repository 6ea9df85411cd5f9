/*
 * Fills a FileStamp through a Windows handle, taken from the open stream or opened briefly for a
 * path; both ways end in stampHandle, which writes the stamp only once both queries succeed.
 */
#include "file_times.hpp"

#include <io.h>

#include "utf16_windows.hpp"

namespace velmark {
namespace {

// 100-nanosecond steps since 1601, as nanoseconds since 1970: counted from 1601, a
// time after 1893 would not fit in 64 bits.
std::int64_t nanoseconds(const LARGE_INTEGER& steps) {
  constexpr std::int64_t kStepsTo1970 = 116444736000000000;
  return (static_cast<std::int64_t>(steps.QuadPart) - kStepsTo1970) * 100;
}

bool stampHandle(HANDLE handle, FileStamp& stamp) {
  FILE_BASIC_INFO basic{};
  LARGE_INTEGER size{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) || !GetFileSizeEx(handle, &size)) {
    return false;
  }
  stamp = {static_cast<std::uint64_t>(size.QuadPart), nanoseconds(basic.LastWriteTime), nanoseconds(basic.ChangeTime)};
  return true;
}

}  // namespace

bool stampOpenFile(std::FILE* file, FileStamp& stamp) {
  // The handle still belongs to the stream, so it is not closed here.
  const intptr_t handle = _get_osfhandle(_fileno(file));
  return handle != -1 && stampHandle(reinterpret_cast<HANDLE>(handle), stamp);
}

bool stampPath(const std::string& path, FileStamp& stamp) {
  // Asks for attributes only and shares every access, so other users of the file are not shut out;
  // the backup flag lets a directory open too.
  const HANDLE handle = CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool stamped = stampHandle(handle, stamp);
  CloseHandle(handle);
  return stamped;
}

}  // namespace velmark
