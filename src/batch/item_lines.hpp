#pragma once
// The one reader of segmentation (undo_concat) files, for every program: item lines
// split at runs of spaces and tabs, the first line of fewer than eight tokens ending
// them.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "../trace/line_reader.hpp"

namespace velmark {

// One item line of a segmentation file: its start and length in samples (tokens 4
// and 6, read as doubles) and the two tokens copied into the output line (7 and 8).
struct ItemLine {
  std::uint64_t lineNumber = 0;  // 1-based
  double start = 0.0;
  double length = 0.0;
  std::string_view first;   // valid during the call that hands the line out
  std::string_view second;
  std::string_view startText;   // tokens 4 and 6 as the line holds them, for a checker
  std::string_view lengthText;  // of text that is no number (a line too long to be held whole: cut down)
};

// Reads the item lines of a stream in file order, one per call, until the first line
// of fewer than eight space/tab-separated tokens (the end of the input included) or
// a failed read. Lines are counted on from `linesBefore`; memory does not grow with a
// line's length, but for tokens 7 and 8. The stream is borrowed.
class ItemLineReader {
 public:
  ItemLineReader(std::FILE* input, std::uint64_t linesBefore);

  // The next item line, its tokens valid until the next call; false when the items
  // have ended, failed() then telling whether a read failed (nothing is written about
  // it). Throws std::bad_alloc when memory runs out.
  bool next(ItemLine& line);
  bool failed() const { return failed_; }
  // Once the items have ended: the item lines in the rest of the input, which velmark
  // never reads (a checker tells of them), read on to its end.
  std::uint64_t itemLinesAfter();

 private:
  LineReader reader_;
  std::string condensed_;  // a line too long to hold whole, cut down to its tokens
  std::uint64_t lineNumber_;
  bool failed_ = false;
};

// How reading item lines ended.
enum class ItemLinesEnd {
  Complete,    // at the first line of fewer than eight tokens, or the end of the input
  Stopped,     // the handler returned false
  ReadFailed,  // the input could not be read; nothing is written about it
};

// The same, handing each line to `item` until it returns false.
ItemLinesEnd readItemLines(std::FILE* input, std::uint64_t linesBefore,
                           const std::function<bool(const ItemLine&)>& item);

// Whether the line (without its line end) holds at least eight space/tab-separated
// tokens: an item line, as readItemLines splits it.
bool isItemLine(std::string_view line);

}  // namespace velmark
