#pragma once
// The one reader of segmentation (undo_concat) files, for every program: item lines
// split at runs of spaces and tabs, the first line of fewer than eight tokens ending
// them.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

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

// Whether the line (without its line end) holds at least eight space/tab-separated
// tokens: an item line, as readItemLines splits it.
bool isItemLine(std::string_view line);

}  // namespace velmark
