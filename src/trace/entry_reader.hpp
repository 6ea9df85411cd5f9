#pragma once
// The one reader of trace entries, for every driver: it hands each entry to a sink,
// which stores it (loadTrace) or checks and maps it on the spot (the one-pass run).

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "line_reader.hpp"
#include "entry.hpp"
#include "trace_line.hpp"

namespace velmark {

// Reads the data lines of the stream, up to the first line of fewer than five fields
// or the end, counting lines on from `lineCounter` (64 bits: no file has that many
// lines). Each entry, its line number set, is handed to `sink.take(entry, line)` with
// the line's text without its line end (cut down when too long to be held whole); the
// sink may change the entry. Entries come with col1Value 0 and col5Flag false, or
// with them read: a sink that keeps them reads them from the line
// (readKeptOnlyFields). True when a read failed. Throws std::bad_alloc when memory
// runs out.
// A sink may also take two looks at the text, for a caller that explains a trace:
// `sink.otherLine(line, number)` sees each data line that the plain reader left to
// the general parser (every line that is not plain numbers, so a header line among
// them), before it is parsed; `sink.dataEnded(reader, lineCounter)` is called once
// reading of entries has ended, with the reader just past the line that ended the
// data (lineCounter its number) or at the end, so that the rest may be read.
template <typename Sink>
bool readEntries(std::FILE* file, Sink& sink, std::int64_t lineCounter) {
  LineReader reader(file);
  PlainLineReader plainLines;
  std::string condensed;
  std::string_view line;
  for (;;) {
    // Nearly every line is read straight from the reader's buffer; any other line, or
    // one that runs past the buffer, goes through the reader and the general parser.
    const std::string_view block = reader.buffered();
    const char* at = block.data();
    const char* const blockEnd = at + block.size();
    // The plain reader sets the fields it reads; the rest stay as a sink left them.
    TraceEntry entry;
    for (;;) {
      const PlainLine plain = plainLines.read(at, blockEnd, entry);
      if (plain.kind == PlainLine::Kind::Other) break;
      ++lineCounter;
      if (plain.kind == PlainLine::Kind::Entry) {
        entry.lineNumber = lineCounter;
        sink.take(entry, std::string_view(at, plain.content));
      }
      at += plain.length;
    }
    reader.skip(static_cast<std::size_t>(at - block.data()));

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
    TraceEntry parsed;
    if (!parseTraceLine(line, parsed)) break;
    parsed.lineNumber = lineCounter;
    sink.take(parsed, line);
  }
  if constexpr (requires { sink.dataEnded(reader, lineCounter); }) {
    if (!reader.failed()) sink.dataEnded(reader, lineCounter);
  }
  return reader.failed();
}

}  // namespace velmark
