#pragma once
// What kind of failure a call reports, beside its messages.

#include "export.hpp"

namespace velmark {

// The kind of a failure, for a harness that branches on it; the messages say the
// rest. The values are those of the C interface's VELMARK_ERROR_... constants.
enum class ErrorCode : int {
  none = 0,             // no failure
  cannotOpen = 1,       // an input file cannot be opened (missing, not readable)
  readError = 2,        // reading an open input failed
  invalidTrace = 3,     // the trace is not a valid JBM trace (too short, a bad line)
  invalidItem = 4,      // an item cannot be mapped through the trace
  outOfMemory = 5,      // memory ran out
  cannotWrite = 6,      // an output cannot be created or written
  invalidArgument = 7,  // the call itself is wrong: sizes that differ, an output that is an input
};

// The code's name in words, as the C interface's velmark_error_name gives it:
// "none", "cannot open", "read error", "invalid trace", "invalid item", "out of
// memory", "cannot write", "invalid argument"; "unknown" for any other value.
VELMARK_API const char* errorCodeName(ErrorCode code);

}  // namespace velmark
