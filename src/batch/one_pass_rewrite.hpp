#pragma once
// Batch mode's rewriting with every item settled in one pass over the trace: the
// item lines are read first, then the trace is read, validated and walked once for
// all of them, storing nothing per frame; then the items are written in order.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "../trace/line_reader.hpp"

namespace velmark {

class MappingWalks;

enum class OnePassRewrite {
  TraceFailed,  // the trace could not be opened, read or validated (its messages written)
  ItemsFailed,  // the trace is good; the rewriting failed (its message written)
  Done,         // every item was written and the output closed
};

// Reads the item lines of `input` (null when it could not be opened), then calls
// `walkTrace` to give every item's walk the whole trace (true when the trace loads
// and validates), then `openOutput` for the output, which it writes and closes.
// What is written, to the output and to standard error, is what loadTrace,
// validateTrace and rewriteSegmentFile give in that order, byte for byte, and
// whatever the item lines or their reading hold: a failure while reading the items
// is told at its place among them. Memory grows with the number of items and the
// length of their copied tokens, not with the trace. A `walkTrace` that lets
// std::bad_alloc out has memory running out blamed on the items, which hold it:
// "Out of memory reading undo_concat input file:" and the path, the output untouched.
OnePassRewrite rewriteInOnePass(std::FILE* input, const std::string& inputPath, std::uint32_t Fs,
                                const std::function<bool(MappingWalks&)>& walkTrace,
                                const std::function<FilePtr(std::FILE* input)>& openOutput,
                                const std::string& outputPath);

}  // namespace velmark
