#pragma once
// Rewriting an undo_concat segmentation file into astrip command lines.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "../trace/trace.hpp"

namespace velmark {

// One item line of a segmentation file: its start and length in samples (tokens 4
// and 6, read as doubles) and the two tokens copied into the output line (7 and 8).
struct ItemLine {
  std::uint64_t lineNumber = 0;  // 1-based
  double start = 0.0;
  double length = 0.0;
  std::string_view first;   // valid during the call that hands the line out
  std::string_view second;
};

// How reading item lines ended.
enum class ItemLinesEnd {
  Complete,    // at the first line of fewer than eight tokens, or the end of the input
  Stopped,     // the handler returned false
  ReadFailed,  // the input could not be read; nothing is written about it
};

// Reads the item lines of `input` in file order and hands each to `item`, until the
// first line of fewer than eight space/tab-separated tokens (the end of the input
// included), until `item` returns false, or until a read fails. Lines are counted on
// from `linesBefore`; memory does not grow with a line's length, but for tokens 7 and
// 8. Throws std::bad_alloc when memory runs out.
ItemLinesEnd readItemLines(std::FILE* input, std::uint64_t linesBefore,
                           const std::function<bool(const ItemLine&)>& item);

// Reads item lines from `input` and writes one "astrip -sample -start %llu -n %llu
// %s %s" line per item to `output`, the item mapped through the validated trace (one
// search per item where indexTrace built its index, a walk otherwise).
// Stops with success at the first line of fewer than eight space/tab-separated
// tokens (the end of the input included). Fails, with its diagnostic written, when
// an item cannot be mapped or written or the input cannot be read; the output then
// holds the complete lines of the earlier items. The streams are borrowed; the
// output is flushed. The paths only name the streams in messages.
// Lines are counted in 64 bits, on from `linesBefore` lines of the input before the
// stream's position. Memory does not grow with a line's length, but for tokens 7 and
// 8, which are held whole; when it runs out, that is a failure with its diagnostic.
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
