#pragma once
// One data line of a JBM trace file: the record that the reader makes and every
// observer of a trace (validation, the mapping walk, a stored trace, the report)
// takes. It needs nothing else of the trace code.

#include <cstdint>

namespace velmark {

struct TraceEntry {
  std::int64_t lineNumber = 0;  // 1-based file line it came from; comment lines count
  std::int64_t rtpTs = 0;       // field 2, ms; -1 marks a frame without timestamp; unwrapped by validation
  double playTime = 0.0;        // field 4, ms
  std::uint32_t col1Value = 0;  // field 1, kept only in a stored trace; never used
  std::int32_t rcvTime = 0;     // field 3, ms; negative exempts the entry from the receive-time check
  bool col5Flag = false;        // field 5 is a non-zero integer; kept as col1Value is
};

// Whether the mapping uses an entry: one with a timestamp and a play-out time not
// below zero.
inline bool isUsableEntry(const TraceEntry& entry) { return entry.rtpTs != -1 && !(entry.playTime < 0.0); }

// An entry's position on the sent timeline, in seconds.
inline double entryPositionSeconds(const TraceEntry& entry) { return static_cast<double>(entry.rtpTs) / 1000.0; }

}  // namespace velmark
