/*
 * Forwards the range to madvise where MADV_HUGEPAGE exists; a `begin` off a page boundary is
 * refused.
 */
#include "memory.hpp"

#include <sys/mman.h>

namespace velmark {

void adviseHugePages(void* begin, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  madvise(begin, bytes, MADV_HUGEPAGE);  // failing is harmless
#else
  static_cast<void>(begin);
  static_cast<void>(bytes);
#endif
}

}  // namespace velmark
