#pragma once
// The one reader of trace entries, for every driver: it hands each entry to a sink,
// which stores it (loadTrace) or checks and maps it on the spot (the one-pass run).

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "line_reader.hpp"
#include "trace.hpp"
#include "trace_line.hpp"

namespace velmark {

// Plain lines are parsed this many at a time.
constexpr std::size_t kParsedAtOnce = 64;

// Reads the data lines of the stream, up to the first line of fewer than five fields
// or the end, counting lines on from `lineCounter` (64 bits: no file has that many
// lines). Each entry, its line number set, is handed to `sink.take(entry)`, which may
// change it. A sink whose `kEveryField` is false gets entries with col1Value 0 and
// col5Flag false: it needs only what validation and the mapping use. True when a
// read failed. Throws std::bad_alloc when memory runs out.
// A sink may also take two looks at the text, for a caller that explains a trace:
// `sink.otherLine(line, number)` sees each data line that the plain parser left to
// the general one (every line that is not plain numbers, so a header line among
// them), before it is parsed; `sink.dataEnded(reader, lineCounter)` is called once
// reading of entries has ended, with the reader just past the line that ended the
// data (lineCounter its number) or at the end, so that the rest may be read.
template <typename Sink>
bool readEntries(std::FILE* file, Sink& sink, std::int64_t lineCounter) {
  LineReader reader(file);
  PlainLineParser plainParser(Sink::kEveryField);
  TraceEntry parsed[kParsedAtOnce];
  std::string condensed;
  std::string_view line;
  for (;;) {
    // Plain lines are parsed straight from the reader's buffer, which also finds
    // their ends; any other line, or one that runs past the buffer, goes through the
    // reader and the general parser.
    const std::string_view block = reader.buffered();
    const char* const blockEnd = block.data() + block.size();
    std::size_t taken = 0;
    for (;;) {
      std::size_t count = 0;
      taken += plainParser.parse(block.data() + taken, blockEnd, parsed, kParsedAtOnce, count);
      for (std::size_t k = 0; k < count; ++k) {
        parsed[k].lineNumber = ++lineCounter;
        sink.take(parsed[k]);
      }
      if (count < kParsedAtOnce) break;
    }
    reader.skip(taken);

    if (!reader.next(line)) break;
    ++lineCounter;
    if (!line.empty() && line.front() == '#') continue;
    if (reader.partial()) {
      // Too long to hold whole: only what its first five fields' numbers need is kept.
      TraceLineCondenser condenser;
      condenser.feed(line);
      for (std::string_view part; reader.more(part);) condenser.feed(part);
      if (reader.failed()) break;
      condensed = condenser.line();
      line = condensed;
    }
    if constexpr (requires { sink.otherLine(line, lineCounter); }) sink.otherLine(line, lineCounter);
    TraceEntry entry;
    if (!parseTraceLine(line, entry)) break;
    entry.lineNumber = lineCounter;
    sink.take(entry);
  }
  if constexpr (requires { sink.dataEnded(reader, lineCounter); }) {
    if (!reader.failed()) sink.dataEnded(reader, lineCounter);
  }
  return reader.failed();
}

}  // namespace velmark
