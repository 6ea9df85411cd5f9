#include "heap.hpp"

namespace velmark {

// The Windows heap keeps freed blocks for reuse by itself: no setting to make.
void keepFreedMemory() {}

}  // namespace velmark
