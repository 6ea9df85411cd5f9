#pragma once
// Batch rewriting: a segmentation (undo_concat) file into astrip command lines.
// Where things are:
//   - the one reader of item lines: ItemLineReader (item_lines.hpp), used by every
//     program that reads a segmentation file;
//   - the one rewriter, three steps taken in this order: read the items (readItems),
//     walk the trace once for all of them (a stored trace's entries, or the trace
//     driver's one pass over the file, src/trace/driver.hpp), write the lines
//     (writeItemLines, through item_output.hpp, which also refuses an output that is
//     an input);
//   - the one driver over files, rewriteSegmentFiles: velmark -file
//     (src/cli/batch_mode.cpp) and the library's rewriteSegmentFile both call it.

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "../trace/diagnostics.hpp"
#include "../trace/driver.hpp"
#include "../trace/mapping.hpp"
#include "../trace/steps.hpp"
#include "../trace/trace.hpp"
#include "item_lines.hpp"

namespace velmark {

// What the walks do not hold of the items of a segmentation file (their numbers are
// the walks' own), in file order, and how reading them ended.
struct Items {
  enum class End { Complete, ReadFailed, OutOfMemory };
  // Each item's tokens 7 and 8 with a blank between them and a line feed after, in
  // turn: the end of its output line, as it is written. Kept in blocks of about 1 MiB
  // that each hold whole tails, so that growing never copies what was read (a string
  // that doubled would hold twice the tails for a moment).
  std::vector<std::string> tails;
  std::size_t count = 0;
  std::uint64_t linesBefore = 0;  // item k is line linesBefore + k + 1
  End end = End::Complete;
};

// Step 1: reads the item lines of `input` (lines counted on from `linesBefore`) up
// to the first line of fewer than eight tokens, and adds each item's walk, in samples,
// to `walks` (made with the run's Fs). A read failure or memory running out ends the
// items there and is kept in `end`, to be told after the items before it are
// written. Nothing is written; it never throws.
Items readItems(std::FILE* input, std::uint64_t linesBefore, MappingWalks& walks);

// The trace of a batch run: a validated stored one, or the file at `path`, read,
// validated and walked once for all items while they are held. `path` also names the
// file that the output must not be (none when empty).
struct BatchTrace {
  const Trace* stored = nullptr;
  std::string path;
};

// Step 2 for a trace read in one pass by the trace driver: the open stream `trace`
// named `tracePath`, or the file at `tracePath` when `trace` is null. Items held
// take what memory there is, so memory running out is blamed on them ("Out of
// memory reading undo_concat input file:" and `inputPath`); with none held (the input
// did not open) it is the trace's. The trace's messages are the driver's. (Over a
// stored trace, step 2 is walkTrace.)
enum class TraceWalk { Walked, TraceFailed, ItemsOutOfMemory };
template <typename Walks>
TraceWalk walkTraceHoldingItems(std::FILE* trace, const std::string& tracePath, Walks& walks,
                                std::string_view inputPath, bool itemsHeld = true) {
  try {
    const bool good = trace != nullptr ? passTraceOrThrow(trace, tracePath, walks) : passTraceFileOrThrow(tracePath, walks);
    return good ? TraceWalk::Walked : TraceWalk::TraceFailed;
  } catch (const std::bad_alloc&) {
    if (!itemsHeld) {
      traceOutOfMemory(tracePath);
      return TraceWalk::TraceFailed;
    }
    writeFixedMessage(FailureKind::outOfMemory, "Out of memory reading undo_concat input file:", inputPath);
    return TraceWalk::ItemsOutOfMemory;
  }
}

// Step 2 for the trace of a batch run, stored or a file.
inline TraceWalk walkBatchTrace(const BatchTrace& trace, MappingWalks& walks, std::string_view inputPath,
                                bool itemsHeld) {
  if (trace.stored == nullptr) return walkTraceHoldingItems(nullptr, trace.path, walks, inputPath, itemsHeld);
  walkTrace(*trace.stored, walks);
  return TraceWalk::Walked;
}

// Step 3: once `walks` has had the whole trace, writes one "astrip -sample -start
// %llu -n %llu %s %s" line per item to `output` in order, up to the first that cannot
// be mapped or written, then tells how reading the items ended. False, with its
// diagnostic written, on any failure; the output then holds the complete lines of the
// earlier items and is flushed. The paths only name the streams in messages.
bool writeItemLines(std::FILE* output, std::string_view outputPath, std::string_view inputPath, const Items& items,
                    const MappingWalks& walks, std::uint32_t Fs);

// The three steps over a validated stored trace, on borrowed streams; memory running
// out is a failure with its diagnostic.
bool rewriteSegmentStream(std::FILE* input, std::string_view inputPath, std::FILE* output,
                          std::string_view outputPath, std::uint32_t Fs, const Trace& trace,
                          std::uint64_t linesBefore = 0);

// How a batch run over files ended.
enum class BatchEnd {
  Done,
  TraceFailed,  // the trace file did not load or validate: its messages are written
  Failed,       // the rewriting failed: its message is written
};

// The one driver: opens undoConcatPath, reads its items, walks the trace, then
// creates or empties undoConcatTrimPath and writes the lines. An input that cannot be
// opened is told after the trace's own messages; no output is opened unless the trace
// is good, and none that is the input or the trace under whatever name or link. Both
// files are closed before it returns; a failed close of the output is a failure.
BatchEnd rewriteSegmentFiles(const std::string& undoConcatPath, const std::string& undoConcatTrimPath,
                             std::uint32_t Fs, const BatchTrace& trace);

// The same driver over items that another reader has read (velmark-run reads a
// segmentation file once for all its steps) and a validated stored trace, into
// `output`, a new file that the caller created in a folder it opened (velmark-run's
// trim.txt): `items` and `walks` made by addItem, `inputShown` and `outputShown`
// naming the files in messages. The lines are written and flushed, the stream is
// left open.
BatchEnd rewriteItemsInto(const Items& items, MappingWalks& walks, std::string_view inputShown, std::FILE* output,
                          std::string_view outputShown, std::uint32_t Fs, const Trace& trace);

// Step 1 for such items, one at a time in file order: the item's walk (start and
// length in samples, tokens 4 and 6) and its tokens 7 and 8, as readItems keeps a
// line. Throws std::bad_alloc.
void addItem(Items& items, MappingWalks& walks, double start, double length, std::string_view first,
             std::string_view second);

// rewriteSegmentFiles over a validated stored trace (named by `tracePath`, when
// given); true when it is done.
bool rewriteSegmentFile(const std::string& undoConcatPath, const std::string& undoConcatTrimPath,
                        std::uint32_t Fs, const Trace& trace, const std::string& tracePath = {});

}  // namespace velmark
