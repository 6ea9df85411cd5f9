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

// The same for the lines that make up nearly every trace, read straight from a block
// of text: five fields, each a number (blanks and a sign before it, one "." inside
// field 4) and any text after it, then any further fields and the line end, all
// within 64 characters. It remembers the shape of the lines it read (where their
// digits are, and every other character as it is): a line of the shape of the one
// before is read in the same places at once, and blocks may be given one after the
// other.
class PlainLineParser {
 public:
  // With `everyField` false, for a reader that needs only what validation and the
  // mapping use: it gives the same rtpTs, rcvTime and playTime, with col1Value 0 and
  // col5Flag false, and takes every line that the full parser takes, and also those
  // whose fields 1 and 5 would need the general readers.
  explicit PlainLineParser(bool everyField = true) : everyField_(everyField) {}

  // Reads the plain lines that follow each other at `begin`, up to `capacity` of
  // them, into entries[0] to entries[count - 1], each exactly what parseTraceLine gives
  // for its line, and returns the length of those lines with their line ends. Stops
  // at anything rarer (an exponent, a field without a number, other white space, a
  // negative field 1, numbers long enough to need the general readers, a longer line,
  // a comment) or where a line end is not in the block. The 16 bytes before `begin`
  // must be readable as well (what they hold does not matter).
  std::size_t parse(const char* begin, const char* end, TraceEntry* entries, std::size_t capacity,
                    std::size_t& count);

  // Where a plain line's numbers are, packed in 16 bytes that are copied at once: for
  // each, where its digits end and how many there are; which are negative; the
  // line's length with its line end (0: not a plain line).
  struct alignas(16) Places {
    std::uint8_t bytes[16];
  };

 private:
  template <bool kEveryField>
  std::size_t parseLines(const char* begin, const char* end, TraceEntry* entries, std::size_t capacity,
                         std::size_t& count);

  bool everyField_;
  // For each line length, the shapes of the last two lines of that length read in
  // full (each digit as '0'; all zero: none yet), with their places; and the line
  // before, by its length and which of the two it had.
  struct Shape {
    alignas(16) unsigned char characters[64];
    Places places;
  };
  Shape shapes_[64][2] = {};
  std::uint8_t older_[64] = {};  // which of the two to replace next
  int lastLength_ = 0;  // 0: none
  int lastWay_ = 0;
  // Lines of changing shapes stop the comparisons for a while, longer each time.
  unsigned batchesToSkip_ = 0;
  unsigned backoff_ = 0;
};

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
