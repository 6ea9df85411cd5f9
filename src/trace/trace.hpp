#pragma once
// The JBM trace stored: one record per played frame, read from the decoder's trace
// file, with its search index.
//
// A newcomer's map of src/trace, in the order a run goes through it:
//   entry.hpp         TraceEntry, the record every step takes (needs nothing else).
//   entry_reader.hpp  readEntries, THE ONE READER: plain lines straight from the
//                     buffer (PlainLineReader, trace_line.hpp; its bit masks from
//                     byte_scan.hpp, the one place for the instruction set), any other
//                     line through LineReader and parseTraceLine.
//   driver.hpp        passTrace, THE ONE DRIVER: reads once, validates each entry,
//                     hands it to one observer, and alone writes the trace's messages.
//   steps.hpp         TraceValidator::step, THE ONE VALIDATION; MappingWalks, THE ONE
//                     WALK (any number of items settled in one pass over the entries).
//   one_pass.hpp      velmark's single-item run: the driver with one item's walk.
//   trace.hpp         the stored trace (the driver with a storing observer) and
//   mapping.hpp       indexTrace / mapItemPosition: a binary search for items mapped
//                     one call at a time, giving exactly what the walk gives.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "chunked_list.hpp"
#include "entry.hpp"

namespace velmark {

// The entries of a trace in file order, with a count and access by position; a
// growing trace never moves what was read.
using TraceEntries = ChunkedList<TraceEntry>;

// The entries of one trace file, and what validation learned about them.
struct Trace {
  TraceEntries entries;

  // Set by indexTrace when the usable entries (rtpTs not -1, playTime not negative)
  // have strictly rising timestamps: their positions, so that the mapping can search
  // instead of walk. Unset otherwise; an owner who changes the entries afterwards
  // must reset it.
  std::vector<std::uint32_t> usable;
  bool indexed = false;
  // Set by a successful validateTrace: how many 32-bit wrap-arounds it unwrapped.
  std::int64_t wraps = 0;
};

// Reads the trace file at `path` into `trace` (empty on entry). Writes its own
// diagnostic and returns false when the file cannot be opened or read, memory runs
// out, or it holds at most two entries. The file is closed before it returns. Lines
// are counted in 64 bits, and a line is never held whole: memory grows with the
// entries, not with the length of a line.
bool loadTrace(const std::string& path, Trace& trace);

// As loadTrace, from an open stream that is read but not closed; `path` names it in
// messages, and `linesBefore` lines of the file come before the stream's position.
bool loadTraceFromStream(std::FILE* file, const std::string& path, Trace& trace, std::int64_t linesBefore = 0);

// Checks the entries in order (play-out times rise strictly, no frame played before
// it was received, timestamps rise allowing 32-bit wrap-around) and rewrites each
// rtpTs other than -1 into its unwrapped value. At the first failing entry it writes
// one message and returns false; earlier entries are then already rewritten.
bool validateTrace(Trace& trace);

// Builds the search index of a validated trace, for a caller that maps many items
// one call at a time: mapItemPosition then takes O(log n) per item instead of a walk.
// Gives the same results; leaves the trace unindexed (walked) where the timestamps
// of its usable entries do not rise strictly, it is too long for 32-bit positions, or
// memory runs out.
void indexTrace(Trace& trace);

// Both run modes start so: the trace read, validated and stored in one pass by the
// one driver (driver.hpp), with its messages and the summary line of a failure
// ("Failed to parse jbmTraceFile: " or "Failed to validate jbmTraceFile: " and the
// path). True when the trace is ready for mapping; `trace` is empty on entry.
bool loadValidatedTrace(const std::string& path, Trace& trace);

// The same from an open stream, read but not closed, with `linesBefore` lines of the
// file before its position.
bool loadValidatedTraceFromStream(std::FILE* file, const std::string& path, Trace& trace,
                                  std::int64_t linesBefore = 0);

}  // namespace velmark
