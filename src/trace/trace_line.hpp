#pragma once
// Reading one data line of a JBM trace file into a TraceEntry (all but lineNumber).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "numbers.hpp"
#include "trace.hpp"

namespace velmark {

// Reads the first five ';'-separated fields of a data line (without its line end)
// into `entry`: integer, integer, integer, decimal, integer, each read as the number
// readers read text. False, and `entry` unchanged, when the line has fewer than five
// fields. Every ';' ends a field, and the text after the last one is a field only
// when it is not empty.
bool parseTraceLine(std::string_view line, TraceEntry& entry);

// Fields 1 and 5 of a data line that parseTraceLine takes, into col1Value and
// col5Flag: only a stored trace keeps them, so the reading for the mapping leaves
// them out.
void readKeptOnlyFields(std::string_view line, TraceEntry& entry);

// What readPlainTraceLine found at the start of a block.
struct PlainLine {
  enum class Kind { Other, Comment, Entry };
  Kind kind = Kind::Other;  // Other: left to the line reader and parseTraceLine
  std::size_t length = 0;   // with its line end
  std::size_t content = 0;  // without it
};

// Reads the line at `line`, in a block that ends at `end`, when it is one of those
// that make up nearly every trace, whatever its length: a comment line, or a data
// line whose fields 2, 3 and 4 each hold a number (blanks and a sign before it, one
// "." inside field 4, at most 16, 9 and 15 digits, no exponent) followed by any text,
// all within the first 64 bytes, with a fifth field after them; whatever follows is
// only searched for the line end. For a data line it sets rtpTs, rcvTime and
// playTime exactly as parseTraceLine does, and nothing else. Other when the line is
// rarer, its line end is not in the block, or it starts in the block's last 80 bytes.
PlainLine readPlainTraceLine(const char* line, const char* end, TraceEntry& entry);

// Cuts a data line that is too long to be held whole, fed in parts without its line
// end, down to a short line that parseTraceLine reads to the same entry, or finds
// short of fields as well: its first five fields, each cut down to what decides its
// number (NumberCondenser). Memory stays constant however long the line is.
class TraceLineCondenser {
 public:
  void feed(std::string_view part);
  // The short line, once the last part has been fed; valid while the condenser lives.
  std::string_view line();

 private:
  void startField();

  int field_ = 0;  // the field being read, from 0; 5 once the fifth has ended
  bool fieldHasText_ = false;
  NumberCondenser number_;
  std::string line_;
};

}  // namespace velmark
