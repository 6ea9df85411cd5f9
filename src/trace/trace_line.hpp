#pragma once
// Reading one data line of a JBM trace file into a TraceEntry (all but lineNumber).

#include <cstddef>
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

// The same for the lines that make up nearly every trace, read straight from a block
// of text that starts with the line: five fields, each a number (blanks and a sign
// before it, one "." inside field 4) and any text after it, then any further fields
// and the line end, all within 64 characters. Returns the line's length with its line
// end, and then `entry` is exactly what parseTraceLine gives for the line. Returns 0,
// with `entry` unchanged, for anything rarer (an exponent, a field without a number,
// other white space, a negative field 1, numbers long enough to need the general
// readers, a longer line) or when the line end is not in the block.
std::size_t parsePlainTraceLine(const char* begin, const char* end, TraceEntry& entry);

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
