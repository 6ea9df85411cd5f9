#include "trace_line.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "byte_scan.hpp"
#include "digits.hpp"
#include "numbers.hpp"

namespace velmark {

bool parseTraceLine(std::string_view line, TraceEntry& entry) {
  std::size_t p = 0;  // start of the current field
  // A number never contains a ';', so each field's number is read from the field's
  // start, and the search for the ';' that ends the field goes on from where the
  // number stopped: one pass over the line. Moves p past that ';'.
  const auto nextField = [&](std::size_t from) -> bool {
    // Usually the ';' follows the number at once.
    const std::size_t semicolon = from < line.size() && line[from] == ';' ? from : line.find(';', from);
    if (semicolon == std::string_view::npos) return false;
    p = semicolon + 1;
    return true;
  };

  const auto col1 = readUnsigned32Prefix(line, p);
  if (!nextField(col1.end)) return false;
  const auto rtpTs = readSigned64Prefix(line, p);
  if (!nextField(rtpTs.end)) return false;
  const auto rcvTime = readSigned32Prefix(line, p);
  if (!nextField(rcvTime.end)) return false;
  const auto playTime = readDoublePrefix(line, p);
  if (!nextField(playTime.end)) return false;
  if (p == line.size()) return false;  // four fields and a trailing ';'
  entry.col1Value = col1.value;
  entry.rtpTs = rtpTs.value;
  entry.rcvTime = rcvTime.value;
  entry.playTime = playTime.value;
  entry.col5Flag = readSigned32Prefix(line, p).value != 0;
  return true;
}

void TraceLineCondenser::startField() {
  fieldHasText_ = false;
  number_ = NumberCondenser(field_ == 3 ? NumberCondenser::Kind::Decimal : NumberCondenser::Kind::Integer);
}

void TraceLineCondenser::feed(std::string_view part) {
  while (!part.empty() && field_ < 5) {
    const std::size_t semicolon = part.find(';');
    const std::string_view text = part.substr(0, semicolon);
    if (!text.empty()) {
      fieldHasText_ = true;
      number_.feed(text);
    }
    if (semicolon == std::string_view::npos) return;
    // Every field that ends at a ';' keeps it, so the short line has the same fields.
    if (fieldHasText_) number_.appendTo(line_);
    line_ += ';';
    ++field_;
    startField();
    part.remove_prefix(semicolon + 1);
  }
}

std::string_view TraceLineCondenser::line() {
  // Text after the last ';' is a field only when it is not empty; a condensed field
  // never is.
  if (field_ < 5 && fieldHasText_) number_.appendTo(line_);
  field_ = 5;
  return line_;
}

void readKeptOnlyFields(std::string_view line, TraceEntry& entry) {
  entry.col1Value = readUnsigned32Prefix(line).value;
  std::size_t p = 0;
  for (int field = 1; field < 5 && p != std::string_view::npos; ++field) {
    p = line.find(';', p);
    if (p != std::string_view::npos) ++p;
  }
  entry.col5Flag = p != std::string_view::npos && readSigned32Prefix(line, p).value != 0;
}

namespace {

constexpr std::ptrdiff_t kWindow = 64;
// Every load below lies within the window and the 16 bytes after it.
constexpr std::ptrdiff_t kRoom = kWindow + 16;

// The value of the `count` (1 to 16) digits at `digits`: eight at a time.
[[gnu::always_inline]] inline std::uint64_t digitsValue(const char* digits, int count) {
  if (count <= 8) return valueOfLeadingDigits(loadLittleEndian64(digits), count);
  const int high = count - 8;
  return valueOfLeadingDigits(loadLittleEndian64(digits), high) * 100000000 +
         valueOfLeadingDigits(loadLittleEndian64(digits + high), 8);
}

// Where the number of a field that starts at `position` has its digits: past blanks
// and a sign, as the number readers skip them.
struct Digits {
  int begin;
  int stop;
  bool negative;
};

[[gnu::always_inline]] inline Digits digitsAt(const char* line, std::uint64_t nonDigits, int position) {
  while (line[position] == ' ' || line[position] == '\t') ++position;
  const bool negative = line[position] == '-';
  position += static_cast<int>(negative || line[position] == '+');
  // The field's ';' is a non-digit inside the window, so a stop is always found.
  return {position, std::countr_zero(nonDigits & (~std::uint64_t{0} << position)), negative};
}

// The integer field at `position` of at most `most` digits; false when it has none or more.
template <typename Integer>
[[gnu::always_inline]] inline bool readInteger(const char* line, std::uint64_t nonDigits, int position, int most,
                                               Integer& value) {
  const Digits digits = digitsAt(line, nonDigits, position);
  const int count = digits.stop - digits.begin;
  if (count < 1 || count > most) return false;
  const auto magnitude = static_cast<std::int64_t>(digitsValue(line + digits.begin, count));
  value = static_cast<Integer>(digits.negative ? -magnitude : magnitude);
  return true;
}

}  // namespace

PlainLine readPlainTraceLine(const char* line, const char* end, TraceEntry& entry) {
  if (end - line < kRoom) return {};
  if (line[0] == '#') {
    const char* feed = findByte(line, end, '\n');
    if (feed == nullptr) return {};
    return {PlainLine::Kind::Comment, static_cast<std::size_t>(feed - line) + 1, 0};
  }
  const Bytes64 window(line);
  std::uint64_t semicolons = window.equalTo(';');
  const std::uint64_t feeds = window.equalTo('\n');
  std::size_t feed;
  if (feeds != 0) {
    feed = static_cast<std::size_t>(std::countr_zero(feeds));
    semicolons &= (std::uint64_t{1} << feed) - 1;
  } else {
    const char* found = findByte(line + kWindow, end, '\n');
    if (found == nullptr) return {};
    feed = static_cast<std::size_t>(found - line);
  }
  // Field k + 1 starts after the k-th ';': a number never holds one.
  int ends[4];
  for (int& at : ends) {
    if (semicolons == 0) return {};
    at = std::countr_zero(semicolons);
    semicolons &= semicolons - 1;
  }
  const std::size_t content = feed - static_cast<std::size_t>(feed > 0 && line[feed - 1] == '\r');
  // Text after the last ';' is a field only when it is not empty.
  if (static_cast<std::size_t>(ends[3]) + 1 >= content) return {};

  const std::uint64_t nonDigits = window.nonDigits();
  std::int64_t rtpTs;
  std::int32_t rcvTime;
  // Sixteen digits stay below 2^63, nine below 2^31: neither saturates.
  if (!readInteger(line, nonDigits, ends[0] + 1, 16, rtpTs) || !readInteger(line, nonDigits, ends[1] + 1, 9, rcvTime)) {
    return {};
  }
  // Field 4: digits with an optional fraction, at most 15 in all, so that the value is
  // an integer below 2^53 over an exact power of ten: one division is then correctly
  // rounded, as the general reader's result is. An exponent takes the general reader.
  const Digits integer = digitsAt(line, nonDigits, ends[2] + 1);
  const int integerDigits = integer.stop - integer.begin;
  const int fractionBegin = integer.stop + static_cast<int>(line[integer.stop] == '.');
  const int stop = std::countr_zero(nonDigits & (~std::uint64_t{0} << fractionBegin));
  const int fractionDigits = stop - fractionBegin;
  if (integerDigits < 1 || integerDigits + fractionDigits > 15 || (line[stop] | 0x20) == 'e') return {};
  std::uint64_t mantissa = digitsValue(line + integer.begin, integerDigits);
  if (fractionDigits > 0) {
    mantissa = mantissa * kPowersOfTen[fractionDigits] + digitsValue(line + fractionBegin, fractionDigits);
  }
  const double magnitude = static_cast<double>(mantissa) / kExactPowers[fractionDigits];
  entry.rtpTs = rtpTs;
  entry.rcvTime = rcvTime;
  entry.playTime = integer.negative ? -magnitude : magnitude;
  return {PlainLine::Kind::Entry, feed + 1, content};
}

}  // namespace velmark
