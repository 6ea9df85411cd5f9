#include "memory.hpp"

namespace velmark {

// Huge pages need a privilege that a test lab's user rarely has: no advice.
void adviseHugePages(void*, std::size_t) {}

}  // namespace velmark
