/*
 * Runs one batch job: opens the segmentation file, gives rewriteInOnePass one callback that walks
 * the trace and one that opens the output, and turns the result into an exit status.
 */
#include "batch_mode.hpp"

#include <string>

#include "../trace/diagnostics.hpp"
#include "../trace/numbers.hpp"
#include "../trace/one_pass.hpp"
#include "item_output.hpp"
#include "one_pass_rewrite.hpp"

namespace velmark {

int runBatchMode(const char* fsText, const char* tracePath, const char* undoConcatPath,
                 const char* undoConcatTrimPath) {
  const std::uint32_t Fs = readUnsigned32(fsText);
  const std::string path = tracePath;
  const std::string inputPath = undoConcatPath;
  const std::string outputPath = undoConcatTrimPath;
  const FilePtr input = openForReading(inputPath);
  // A null input does not end the run here: the call is still made, and the first callback then
  // picks walkTraceInOnePass.
  const OnePassRewrite result = rewriteInOnePass(
      input.get(), inputPath, Fs,
      [&](MappingWalks& walks) {
        // With the items held, memory running out while the trace is read is theirs.
        return input ? walkTraceInOnePassOrThrow(path, walks) : walkTraceInOnePass(path, walks);
      },
      [&](std::FILE* in) { return openOutputBeside(in, outputPath, path); }, outputPath);
  // Only ItemsFailed adds this line, but every result other than Done returns -1.
  if (result == OnePassRewrite::ItemsFailed) writeFixedMessage("Failed to process undo_concat file!");
  return result == OnePassRewrite::Done ? 0 : -1;
}

}  // namespace velmark
