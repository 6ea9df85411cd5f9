#include "working_folder.hpp"

#include <mutex>

#include "utf16_windows.hpp"

namespace velmark {

bool runInFolder(const std::string& folder, const std::function<void()>& work) {
  if (folder.empty()) {
    work();
    return true;
  }
  // Windows keeps one working directory per process: it is changed for the while,
  // one caller at a time, and put back.
  static std::mutex oneAtATime;
  const std::lock_guard<std::mutex> lock(oneAtATime);
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring previous(size, L'\0');
  if (size == 0 || GetCurrentDirectoryW(size, previous.data()) == 0) return false;
  previous.resize(size - 1);
  if (!SetCurrentDirectoryW(widen(folder).c_str())) return false;
  struct Back {
    const std::wstring& folder;
    ~Back() { SetCurrentDirectoryW(folder.c_str()); }
  } back{previous};
  work();
  return true;
}

}  // namespace velmark
