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

// Reads the data lines of the stream, up to the first line of fewer than five fields
// or the end, counting lines on from `lineCounter` (64 bits: no file has that many
// lines). Each entry is filled in `sink.slot()`, a TraceEntry the sink lends, and
// handed over by `sink.commit()`; the sink may lend the same slot again after that.
// True when a read failed. Throws std::bad_alloc when memory runs out.
template <typename Sink>
bool readEntries(std::FILE* file, Sink& sink, std::int64_t lineCounter) {
  LineReader reader(file);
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
      TraceEntry& slot = sink.slot();
      const std::size_t length = parsePlainTraceLine(block.data() + taken, blockEnd, slot);
      if (length == 0) break;
      taken += length;
      slot.lineNumber = ++lineCounter;
      sink.commit();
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
    TraceEntry& slot = sink.slot();
    if (!parseTraceLine(line, slot)) break;
    slot.lineNumber = lineCounter;
    sink.commit();
  }
  return reader.failed();
}

}  // namespace velmark
