#include "batch_mode.hpp"

#include <string>
#include <utility>

#include "../batch/item_output.hpp"
#include "../batch/rewrite.hpp"
#include "../trace/diagnostics.hpp"
#include "../trace/driver.hpp"
#include "../trace/numbers.hpp"
#include "../trace/steps.hpp"

namespace velmark {
namespace {

int failed() {
  writeFixedMessage("Failed to process undo_concat file!");
  return -1;
}

}  // namespace

int runBatchMode(const char* fsText, const char* tracePath, const char* undoConcatPath,
                 const char* undoConcatTrimPath) {
  const std::uint32_t Fs = readUnsigned32(fsText);
  const std::string path = tracePath;
  const std::string inputPath = undoConcatPath;
  const std::string outputPath = undoConcatTrimPath;

  // 1. The items, read ahead of the trace (an input that cannot be opened is told
  // after the trace, as a stored trace's run would tell it).
  const FilePtr input = openForReading(inputPath);
  MappingWalks walks;
  Items items;
  if (input) items = readItems(input.get(), 0, Fs, walks);

  // 2. The trace, read, validated and walked once for all items.
  if (!input) {
    if (!passTraceFile(path, walks)) return -1;
    writeFixedMessage("Failed to read undo_concat input file:", inputPath);
    return failed();
  }
  switch (walkTraceHoldingItems(nullptr, path, walks, inputPath)) {
    case TraceWalk::TraceFailed:
      return -1;
    case TraceWalk::ItemsOutOfMemory:
      return failed();
    case TraceWalk::Walked:
      break;
  }

  // 3. The lines, into an output that is none of the inputs.
  OutputFile output = openOutputBeside(input.get(), outputPath, path);
  if (!output) return failed();
  const bool written = writeItemLines(output.file.get(), outputPath, inputPath, items, walks, Fs);
  return closeOutput(std::move(output), written, outputPath) ? 0 : failed();
}

}  // namespace velmark
