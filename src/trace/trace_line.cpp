#include "trace_line.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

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

}  // namespace velmark
