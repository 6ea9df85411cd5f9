#include "trace_text.hpp"

#include <algorithm>

namespace velmark::summary {
namespace {

// A header line names its fields: one of them begins with a letter.
bool looksLikeHeader(std::string_view line) {
  bool fieldStart = true;
  int field = 0;
  for (const char c : line) {
    if (c == ';') {
      fieldStart = true;
      if (++field == 5) break;
      continue;
    }
    if (fieldStart && (c == ' ' || c == '\t')) continue;
    if (fieldStart && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return true;
    fieldStart = false;
  }
  return false;
}

bool isBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// How many ';'-separated fields a trace line has, up to five, as the reader counts
// them: the text after the last ';' is a field when it is not empty.
int fieldsUpToFive(std::string_view line) {
  int fields = 0;
  std::size_t from = 0;
  while (fields < 5) {
    const std::size_t semicolon = line.find(';', from);
    if (semicolon == std::string_view::npos) return fields + (from < line.size() ? 1 : 0);
    ++fields;
    from = semicolon + 1;
  }
  return fields;
}

LineLook lookAt(std::string_view line, std::uint64_t number) {
  LineLook look{number, line.size(), fieldsUpToFive(line), false};
  // Five fields do not make it whole: the cut may lie inside the fifth, or any other
  // field's digits, and the writer of a trace ends every line it writes.
  look.cut = !line.empty() && line.front() != '#' && !isBlank(line);
  return look;
}

}  // namespace

void TraceText::otherLine(std::string_view line, std::int64_t number) {
  if (!seenData && looksLikeHeader(line)) headerLine = static_cast<std::uint64_t>(number);
  seenData = true;
  lastOther = lookAt(line, static_cast<std::uint64_t>(number));
}

void TraceText::dataEnded(LineReader& reader, std::int64_t lineCounter) {
  // The line that ended the data may be the file's last, cut short.
  if (reader.unterminated() && lastOther.number == static_cast<std::uint64_t>(lineCounter)) cutLine = lastOther;
  std::uint64_t number = static_cast<std::uint64_t>(lineCounter);
  for (std::string_view line; reader.next(line);) {
    ++number;
    if (reader.unterminated() && !reader.partial()) cutLine = lookAt(line, number);
    if (line.empty() || line.front() == '#' || isBlank(line)) continue;
    ++linesAfter;
  }
  if (linesAfter > 0) endLine = static_cast<std::uint64_t>(lineCounter);
}

}  // namespace velmark::summary
