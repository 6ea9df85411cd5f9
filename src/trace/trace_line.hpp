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

// The same for the plain lines that make up nearly every trace, read straight from
// a block of text that starts with the line: five fields of bare digits ("-" allowed
// before fields 2, 3 and 5, one "." inside field 4), no more than five, then a line
// feed or a carriage return and line feed. Returns the line's length with its line
// end, and then `entry` is exactly what parseTraceLine gives for the line. Returns 0,
// with `entry` unchanged, when the line is not plain, when its numbers are long enough
// to need the general readers, or when its line end is not in the block.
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
