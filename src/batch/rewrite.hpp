#pragma once
// The one rewriter of a segmentation file into astrip command lines, in three steps
// that every caller takes in turn: read the items (readItems), walk the trace once
// for all of them (the driver's pass over a file, or walkTrace over a stored trace),
// write the lines (writeItemLines). velmark -file takes them in src/cli/batch_mode.cpp.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "../trace/chunked_list.hpp"
#include "../trace/diagnostics.hpp"
#include "../trace/driver.hpp"
#include "../trace/trace.hpp"
#include "item_lines.hpp"

namespace velmark {

class MappingWalks;

// One item of a segmentation file, as read: its start and length in samples
// (tokens 4 and 6).
struct Item {
  double start = 0.0;
  double length = 0.0;
};

// The items of a segmentation file in file order, and how reading them ended.
struct Items {
  enum class End { Complete, ReadFailed, OutOfMemory };
  ChunkedList<Item> items;  // item k is line linesBefore + k + 1
  // Each item's tokens 7 and 8 with a blank between them and a line feed after, in
  // turn: the end of its output line, as it is written. Kept in blocks of about 1 MiB
  // that each hold whole tails, so that growing never copies what was read (a string
  // that doubled would hold twice the tails for a moment).
  std::vector<std::string> tails;
  std::uint64_t linesBefore = 0;
  End end = End::Complete;
};

// Step 1: reads the item lines of `input` (lines counted on from `linesBefore`) up
// to the first line of fewer than eight tokens, and adds each item's walk to `walks`
// (start and length in seconds at rate Fs). A read failure or memory running out
// ends the items there and is kept in `end`, to be told after the items before it
// are written. Nothing is written; it never throws.
Items readItems(std::FILE* input, std::uint64_t linesBefore, std::uint32_t Fs, MappingWalks& walks);

// Step 2 for a trace read in one pass by the driver while the items are held: the
// trace at `tracePath`, or the open stream `trace` named so. The items hold what
// memory there is, so memory running out is blamed on them ("Out of memory reading
// undo_concat input file:" and `inputPath`), and the trace's messages are the
// driver's. Walked when the trace loads and validates.
enum class TraceWalk { Walked, TraceFailed, ItemsOutOfMemory };
template <typename Walks>
TraceWalk walkTraceHoldingItems(std::FILE* trace, const std::string& tracePath, Walks& walks,
                                std::string_view inputPath) {
  try {
    const bool good = trace != nullptr ? passTraceOrThrow(trace, tracePath, walks) : passTraceFileOrThrow(tracePath, walks);
    return good ? TraceWalk::Walked : TraceWalk::TraceFailed;
  } catch (const std::bad_alloc&) {
    writeFixedMessage("Out of memory reading undo_concat input file:", inputPath);
    return TraceWalk::ItemsOutOfMemory;
  }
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

// Opens undoConcatPath, then creates or empties undoConcatTrimPath, and rewrites the
// one into the other as rewriteSegmentStream does. Refuses, before opening anything
// for writing, an output that is the same file as the input or as `tracePath` (when
// given). Both files are closed before it returns; a failed close of the output is
// a failure.
bool rewriteSegmentFile(const std::string& undoConcatPath, const std::string& undoConcatTrimPath,
                        std::uint32_t Fs, const Trace& trace, const std::string& tracePath = {});

}  // namespace velmark
