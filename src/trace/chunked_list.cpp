#include "chunked_list.hpp"

#include <new>

#include "../platform/memory.hpp"

namespace velmark {
namespace {

constexpr std::size_t kHugePage = std::size_t{1} << 21;

}  // namespace

// Only whole huge pages are advised, so that no chunk holds more memory than it fills.
void* allocateChunk(std::size_t bytes, bool hugePages) {
  if (!hugePages) return ::operator new(bytes);
  void* chunk = ::operator new(bytes, std::align_val_t{kHugePage});
  adviseHugePages(chunk, bytes / kHugePage * kHugePage);
  return chunk;
}

void freeChunk(void* chunk, bool hugePages) {
  if (hugePages) {
    ::operator delete(chunk, std::align_val_t{kHugePage});
  } else {
    ::operator delete(chunk);
  }
}

}  // namespace velmark
