#pragma once
// The JBM trace: one record per played frame, read from the decoder's trace file.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace velmark {

// One data line of a JBM trace file.
struct TraceEntry {
  std::int32_t lineNumber = 0;  // 1-based file line it came from; comment lines count
  std::uint32_t col1Value = 0;  // field 1, kept but never used
  std::int64_t rtpTs = 0;       // field 2, ms; -1 marks a frame without timestamp; unwrapped by validateTrace
  std::int32_t rcvTime = 0;     // field 3, ms; negative exempts the entry from the receive-time check
  bool col5Flag = false;        // field 5 is a non-zero integer; kept but never used
  double playTime = 0.0;        // field 4, ms
};

// The entries of one trace file in file order. Chunked storage: growing it never
// copies what was read, so reading a long trace needs no more than the entries.
struct Trace {
  std::deque<TraceEntry> entries;

  // Set by a successful validateTrace when the usable entries (rtpTs not -1, playTime
  // not negative) have strictly rising timestamps: their positions, so that the
  // mapping can search instead of walk. Empty and unset otherwise; an owner who
  // changes the entries afterwards must reset it.
  std::vector<std::uint32_t> usable;
  bool indexed = false;
};

// Reads the trace file at `path` into `trace` (empty on entry). Writes its own
// diagnostic and returns false when the file cannot be opened or read, or holds at
// most two entries. The file is closed before it returns.
bool loadTrace(const std::string& path, Trace& trace);

// As loadTrace, from an open stream that is read but not closed; `path` names it in
// messages.
bool loadTraceFromStream(std::FILE* file, const std::string& path, Trace& trace);

// Checks the entries in order (play-out times rise strictly, no frame played before
// it was received, timestamps rise allowing 32-bit wrap-around) and rewrites each
// rtpTs other than -1 into its unwrapped value. At the first failing entry it writes
// one message and returns false; earlier entries are then already rewritten.
bool validateTrace(Trace& trace);

}  // namespace velmark
