#pragma once
// How the C library's heap returns freed memory to the system.

namespace velmark {

// Asks the heap to keep freed blocks of up to a few MiB for reuse, instead of handing
// them back to the system and faulting fresh pages in at the next allocation. Only
// advice: nothing changes where the C library has no such setting.
void keepFreedMemory();

}  // namespace velmark
