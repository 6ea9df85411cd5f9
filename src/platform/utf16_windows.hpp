#pragma once
// UTF-8 text as the UTF-16 that Windows' own file functions take (Windows only).

#include <string>
#include <string_view>
#include <windows.h>

namespace velmark {

// The C library's narrow functions would read a path in the ANSI code page instead.
inline std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

}  // namespace velmark
