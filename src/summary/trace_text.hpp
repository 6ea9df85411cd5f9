#pragma once
// What a trace file's text says beyond its frames: a header line read as data, data
// lines after the line that ended the data, a last line cut short. Gathered by the
// one driver's text hooks as the file is read, kept beside a stored trace read from
// a file, and judged with the rest of the report (report.cpp).

#include <cstdint>
#include <string_view>

#include "trace/entry.hpp"
#include "trace/line_reader.hpp"

namespace velmark::summary {

// A line of the trace that is no plain frame line, as far as the findings need it.
struct LineLook {
  std::uint64_t number = 0;
  std::uint64_t bytes = 0;
  int fields = 0;
  bool cut = false;  // no comment or blank line: a file that ends inside it was cut short
};

// The hooks of an observer of passTrace (trace/driver.hpp) that look at the text.
struct TraceText {
  bool seenData = false;         // a data line was read
  std::uint64_t headerLine = 0;  // the first data line, when it is a header
  std::uint64_t endLine = 0;     // the line that ended the data...
  std::uint64_t linesAfter = 0;  // ...and the data lines after it
  LineLook lastOther = {};       // the last line read as no plain frame line
  LineLook cutLine = {};         // the file's last line, when the file ends inside it

  void seen(const TraceEntry&) { seenData = true; }
  void otherLine(std::string_view line, std::int64_t number);
  // Reads the rest of the file.
  void dataEnded(LineReader& reader, std::int64_t lineCounter);
};

}  // namespace velmark::summary
