/*
 * Reads a file's last write time from its attributes, looked up by the widened path.
 */
#include "file_times.hpp"

#include "utf16_windows.hpp"

namespace velmark {

std::optional<std::int64_t> modifiedTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // No handle is opened, so none needs closing on either return.
  if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // 100-nanosecond steps since 1601.
  const std::uint64_t steps =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return static_cast<std::int64_t>(steps) * 100;
}

}  // namespace velmark
