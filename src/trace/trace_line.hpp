#pragma once
// Reading one data line of a JBM trace file into a TraceEntry (all but lineNumber).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "byte_scan.hpp"
#include "digits.hpp"
#include "numbers.hpp"
#include "entry.hpp"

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
// The 16 bytes before `line` must be readable (what they hold does not matter).
inline PlainLine readPlainTraceLine(const char* line, const char* end, TraceEntry& entry);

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

namespace plain_line {

constexpr std::ptrdiff_t kWindow = 64;
// Every load below lies within the window, the 16 bytes after it and the 16 before.
constexpr std::ptrdiff_t kRoom = kWindow + 16;

// The position of the lowest set bit of `bits`, which is not 0 (every search below
// has a mark to find: the line feed or a ';' in the window); std::countr_zero would
// test for 0 first.
[[gnu::always_inline]] inline int lowestBit(std::uint64_t bits) { return __builtin_ctzll(bits); }

// Where the number of a field that starts at `position` has its digits: past blanks
// and a sign, as the number readers skip them.
struct Digits {
  int begin;
  int stop;
  bool negative;
};

[[gnu::always_inline]] inline Digits digitsAt(const char* line, std::uint64_t nonDigits, int position) {
  const std::uint64_t from = ~std::uint64_t{0} << position;
  // Mostly a digit comes first: the digits' end then follows from the marks alone.
  if ((nonDigits & (std::uint64_t{1} << position)) == 0) [[likely]] {
    return {position, lowestBit(nonDigits & from), false};
  }
  while (line[position] == ' ' || line[position] == '\t') ++position;
  const bool negative = line[position] == '-';
  position += static_cast<int>(negative || line[position] == '+');
  // The field's ';' is a non-digit inside the window, so a stop is always found.
  return {position, lowestBit(nonDigits & (~std::uint64_t{0} << position)), negative};
}

// Where a data line's numbers lie: what the line's shape decides.
struct Places {
  int feed;    // the line feed's position, or -1 when it lies past the window
  int field5;  // where field 5 begins
  int content;  // with a line feed in the window: the line's length without its line end
  Digits rtpTs, rcvTime;
  // playTime: where its digits end, how many there are without the '.', how many
  // follow the '.', its sign.
  int playTimeStop, playTimeDigits, fractionDigits;
  bool playTimeNegative;
};

// Finds the places of the line whose first 64 bytes are `window`; false when the line
// is rarer. Fields 2 to 4 and the fourth ';' must lie in the window.
[[gnu::always_inline]] inline bool place(const char* line, const Bytes64& window, Places& places) {
  std::uint64_t semicolons = window.equalTo(';');
  const std::uint64_t feeds = window.equalTo('\n');
  places.feed = -1;
  if (feeds != 0) {
    places.feed = lowestBit(feeds);
    semicolons &= (std::uint64_t{1} << places.feed) - 1;
  }
  // Field k + 1 starts after the k-th ';': a number never holds one.
  int ends[4];
  for (int& at : ends) {
    if (semicolons == 0) return false;
    at = lowestBit(semicolons);
    semicolons &= semicolons - 1;
  }
  places.field5 = ends[3] + 1;
  places.content = 0;
  if (places.feed >= 0) {
    places.content = places.feed - static_cast<int>(line[places.feed - 1] == '\r');
    // Text after the last ';' is a field only when it is not empty.
    if (places.field5 >= places.content) return false;
  }
  const std::uint64_t nonDigits = window.nonDigits();
  // Sixteen digits stay below 2^63, nine below 2^31: neither saturates.
  places.rtpTs = digitsAt(line, nonDigits, ends[0] + 1);
  places.rcvTime = digitsAt(line, nonDigits, ends[1] + 1);
  const int rtpTsDigits = places.rtpTs.stop - places.rtpTs.begin;
  const int rcvTimeDigits = places.rcvTime.stop - places.rcvTime.begin;
  if (rtpTsDigits < 1 || rtpTsDigits > 16 || rcvTimeDigits < 1 || rcvTimeDigits > 9) return false;
  // Field 4: digits with an optional fraction, at most 15 in all, so that the value is
  // an integer below 2^53 over an exact power of ten: one division is then correctly
  // rounded, as the general reader's result is. An exponent takes the general reader.
  const Digits integer = digitsAt(line, nonDigits, ends[2] + 1);
  const int integerDigits = integer.stop - integer.begin;
  const int fractionBegin = integer.stop + static_cast<int>(line[integer.stop] == '.');
  const int stop = lowestBit(nonDigits & (~std::uint64_t{0} << fractionBegin));
  places.fractionDigits = stop - fractionBegin;
  // A '.' without digits after it ends the number's digits as well.
  places.playTimeStop = places.fractionDigits > 0 ? stop : integer.stop;
  places.playTimeDigits = integerDigits + places.fractionDigits;
  places.playTimeNegative = integer.negative;
  return integerDigits >= 1 && places.playTimeDigits <= 15 && (line[stop] | 0x20) != 'e';
}

// The integer whose digits lie at `digits`.
[[gnu::always_inline]] inline std::int64_t integerAt(const char* line, const Digits& digits) {
  const auto magnitude = static_cast<std::int64_t>(digitsValue(line + digits.begin, digits.stop - digits.begin));
  return digits.negative ? -magnitude : magnitude;
}

}  // namespace plain_line

// Reads plain lines one after the other (see readPlainTraceLine), remembering where
// the numbers of the last data line it placed were: a line of the same shape (the
// same bytes but for its digits, through its line end or the first 64 bytes) has
// them in the same places. Traces mostly repeat one shape for many lines: against
// placing every line, a single-item run on 5 M frames takes 33 % less time on plain
// lines and 18 % less on lines of 130 bytes, the same on mixed shapes. Where lines
// change shape one after the other, comparing is in vain: after two lines of new
// shapes in a row it stops for a while, longer each time (up to kMostSkipped lines),
// which takes 35 % off the `random` shape and 16 % off `mixed`, for nothing
// measurable on the others (bench/README.md).
class PlainLineReader {
 public:
  // As readPlainTraceLine.
  [[gnu::always_inline]] PlainLine read(const char* line, const char* end, TraceEntry& entry) {
    using namespace plain_line;
    if (end - line < kRoom) return {};
    const Bytes64 window(line);
    Places placed;
    if (skipped_ > 0) {
      // Lines of changing shapes: each is placed, nothing compared or kept.
      --skipped_;
      if (line[0] == '#') return comment(line, end);
      if (!place(line, window, placed)) return {};
      return readAt(line, end, placed, entry);
    }
    const Bytes64 shape = window.shape();
    // A comment line never has the shape of a data line.
    if ((~shape.sameAs(shape_) & compared_) != 0) {
      if (line[0] == '#') return comment(line, end);
      if (!place(line, window, placed)) return {};
      places_ = placed;
      shape_ = shape;
      compared_ = placed.feed >= 0 ? (std::uint64_t{2} << placed.feed) - 1 : ~std::uint64_t{0};
      // A second line in a row of a new shape: the comparisons stop for a while,
      // longer each time.
      if (missed_) {
        backoff_ = backoff_ * 2 + 1 < kMostSkipped ? backoff_ * 2 + 1 : kMostSkipped;
        skipped_ = backoff_;
      }
      missed_ = true;
    } else if (missed_) [[unlikely]] {
      missed_ = false;
      backoff_ = 0;
    }
    return readAt(line, end, places_, entry);
  }

 private:
  // The numbers of the line at `line`, whose places are known.
  [[gnu::always_inline]] static PlainLine readAt(const char* line, const char* end, const plain_line::Places& places,
                                                 TraceEntry& entry) {
    using namespace plain_line;
    std::size_t feed;
    std::size_t content;
    if (places.feed >= 0) [[likely]] {
      feed = static_cast<std::size_t>(places.feed);
      content = static_cast<std::size_t>(places.content);
    } else {
      const char* found = lineFeedIn(line + kWindow, end);
      if (found == nullptr) return {};
      feed = static_cast<std::size_t>(found - line);
      content = feed - static_cast<std::size_t>(line[feed - 1] == '\r');
      // Text after the last ';' is a field only when it is not empty.
      if (static_cast<std::size_t>(places.field5) >= content) return {};
    }
    const std::int64_t rtpTs = integerAt(line, places.rtpTs);
    const std::int64_t rcvTime = integerAt(line, places.rcvTime);
    const std::uint64_t mantissa =
        decimalDigitsValue(line + places.playTimeStop, places.playTimeDigits, places.fractionDigits);
    const double magnitude = static_cast<double>(mantissa) / kExactPowers[places.fractionDigits];
    entry.playTime = places.playTimeNegative ? -magnitude : magnitude;
    entry.rtpTs = rtpTs;
    entry.rcvTime = static_cast<std::int32_t>(rcvTime);
    return {PlainLine::Kind::Entry, feed + 1, content};
  }

  // The first line feed in [from, end), or null.
  static const char* lineFeedIn(const char* from, const char* end) {
    return static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
  }

  static PlainLine comment(const char* line, const char* end) {
    const char* feed = lineFeedIn(line, end);
    if (feed == nullptr) return {};
    return {PlainLine::Kind::Comment, static_cast<std::size_t>(feed - line) + 1, 0};
  }

  plain_line::Places places_{};
  Bytes64 shape_;  // none at first
  std::uint64_t compared_ = ~std::uint64_t{0};  // the bytes of the shape: through the line feed
  static constexpr unsigned kMostSkipped = 256;
  bool missed_ = false;   // the line before had a new shape
  unsigned backoff_ = 0;  // lines to place without comparing after the next new shape
  unsigned skipped_ = 0;  // lines still to place so
};

inline PlainLine readPlainTraceLine(const char* line, const char* end, TraceEntry& entry) {
  return PlainLineReader().read(line, end, entry);
}

}  // namespace velmark
