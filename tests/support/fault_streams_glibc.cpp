/*
 * Builds stdio streams whose callbacks work directly on the caller's reader or writer struct,
 * which must therefore outlive the stream. Because stdio buffers, the struct shows what the
 * callbacks have moved, not what the program has consumed or printed so far.
 */
#include <cerrno>
#include <cstring>
#include <sys/types.h>

#include "fault_streams.hpp"

namespace velmark::testing {

bool faultStreamsAvailable() { return true; }

std::FILE* openFaultyReader(FaultyReader& reader) {
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
    auto& r = *static_cast<FaultyReader*>(cookie);
    // With 10 bytes and failAt 4, the first read gives at most 4 bytes and the next fails; failAt
    // 10 gives all 10, then fails.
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

std::FILE* openFaultyWriter(FaultyWriter& writer) {
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char* buffer, std::size_t size) -> ssize_t {
    auto& w = *static_cast<FaultyWriter*>(cookie);
    const std::size_t room = w.failAt > w.written.size() ? w.failAt - w.written.size() : 0;
    if (room == 0) {
      errno = ENOSPC;
      return -1;
    }
    // A short count stores what still fits; the following call finds no room and fails.
    const std::size_t n = size < room ? size : room;
    w.written.append(buffer, n);
    return static_cast<ssize_t>(n);
  };
  return fopencookie(&writer, "w", io);
}

}  // namespace velmark::testing
