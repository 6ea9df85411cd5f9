#include "batch_mode.hpp"

#include <string>

#include "../trace/diagnostics.hpp"
#include "../trace/numbers.hpp"
#include "../trace/trace.hpp"
#include "rewrite.hpp"

namespace velmark {

int runBatchMode(const char* fsText, const char* tracePath, const char* undoConcatPath,
                 const char* undoConcatTrimPath) {
  const std::uint32_t Fs = readUnsigned32(fsText);
  const std::string path = tracePath;
  Trace trace;
  if (!loadValidatedTrace(path, trace)) return -1;
  if (!rewriteSegmentFile(undoConcatPath, undoConcatTrimPath, Fs, trace, path)) {
    writeFixedMessage("Failed to process undo_concat file!");
    return -1;
  }
  return 0;
}

}  // namespace velmark
