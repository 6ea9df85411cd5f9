#pragma once
// Memory advice to the operating system.

#include <cstddef>

namespace velmark {

// Asks the system to back [begin, begin + bytes) with huge pages, where it has them.
// Only advice: nothing changes when it is not taken.
void adviseHugePages(void* begin, std::size_t bytes);

}  // namespace velmark
