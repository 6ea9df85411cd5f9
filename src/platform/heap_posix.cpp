#include "heap.hpp"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmark {

void keepFreedMemory() {
#if defined(__GLIBC__)
  // Blocks below 16 MiB come from the heap, and up to 64 MiB of free space at its top
  // stays there. The defaults (which glibc raises only after a large block is freed)
  // can hand the same few hundred KiB back and forth with the system at every call.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace velmark
