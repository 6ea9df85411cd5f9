#pragma once
// FILE streams over memory whose reads or writes fail at a chosen byte position,
// for testing what the tool does when a disk or pipe fails mid-way (glibc's
// fopencookie).

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>

namespace velmark::testing {

inline constexpr std::size_t kNeverFail = static_cast<std::size_t>(-1);

// Delivers `data`, but a read that would go past byte `failAt` fails with EIO once
// the bytes before it are delivered. failAt = data.size() fails instead of reporting
// the end; kNeverFail never fails.
struct FaultyReader {
  std::string data;
  std::size_t failAt = kNeverFail;
  std::size_t position = 0;
};

// Collects what is written; a write that would go past byte `failAt` stores the
// bytes before it and then fails with ENOSPC.
struct FaultyWriter {
  std::string written;
  std::size_t failAt = kNeverFail;
};

inline std::FILE* openFaultyReader(FaultyReader& reader) {
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
    auto& r = *static_cast<FaultyReader*>(cookie);
    const std::size_t limit = r.failAt < r.data.size() ? r.failAt : r.data.size();
    if (r.position == limit) {
      if (r.failAt > r.data.size()) return 0;  // the end of the data
      errno = EIO;
      return -1;
    }
    const std::size_t n = limit - r.position < size ? limit - r.position : size;
    std::memcpy(buffer, r.data.data() + r.position, n);
    r.position += n;
    return static_cast<ssize_t>(n);
  };
  return fopencookie(&reader, "r", io);
}

inline std::FILE* openFaultyWriter(FaultyWriter& writer) {
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char* buffer, std::size_t size) -> ssize_t {
    auto& w = *static_cast<FaultyWriter*>(cookie);
    const std::size_t room = w.failAt > w.written.size() ? w.failAt - w.written.size() : 0;
    if (room == 0) {
      errno = ENOSPC;
      return -1;
    }
    const std::size_t n = size < room ? size : room;
    w.written.append(buffer, n);
    return static_cast<ssize_t>(n);
  };
  return fopencookie(&writer, "w", io);
}

}  // namespace velmark::testing
