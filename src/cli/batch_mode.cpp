/*
 * Reads the rate, runs the rewrite driver once and turns its end into 0 or -1, adding a message
 * only for a plain failure.
 */
#include "batch_mode.hpp"

#include "../batch/rewrite.hpp"
#include "../trace/diagnostics.hpp"
#include "../trace/numbers.hpp"

namespace velmark {

int runBatchMode(const char* fsText, const char* tracePath, const char* undoConcatPath,
                 const char* undoConcatTrimPath) {
  const std::uint32_t Fs = readUnsigned32(fsText);
  switch (rewriteSegmentFiles(undoConcatPath, undoConcatTrimPath, Fs, {nullptr, tracePath})) {
    case BatchEnd::Done:
      return 0;
    case BatchEnd::TraceFailed:
      return -1;  // the trace's messages end with their own summary line
    case BatchEnd::Failed:
      break;
  }
  // Reached from Failed alone, since the other two ends have already returned.
  writeFixedMessage(FailureKind::continued, "Failed to process undo_concat file!");
  return -1;
}

}  // namespace velmark
