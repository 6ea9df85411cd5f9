#pragma once
// A JBM trace read and validated, ready for mapping: the records and how to read them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "export.hpp"
#include "messages.hpp"

namespace velmark {

// One played frame: one data line of the trace, its timestamp unwrapped.
struct TraceFrame {
  std::int64_t lineNumber = 0;  // 1-based file line it came from; comment lines count
  std::uint32_t col1Value = 0;  // field 1, kept but never used
  std::int64_t rtpTs = 0;       // field 2, ms, unwrapped past 32-bit wrap-arounds; -1: no timestamp
  std::int32_t rcvTime = 0;     // field 3, ms; negative: not known
  double playTime = 0.0;        // field 4, ms
  bool col5Flag = false;        // field 5 is a non-zero integer; kept but never used
};

// A validated trace. It only ever holds what reading and validation made of its file,
// so every operation may rely on it; it cannot be changed, only moved or dropped
// (a trace moved from may only be assigned to or destroyed). Threads may share one.
class VELMARK_API TraceData {
 public:
  TraceData(TraceData&&) noexcept;
  TraceData& operator=(TraceData&&) noexcept;
  ~TraceData();

  // The number of frames.
  std::size_t size() const;
  // Frame i, counted from 0 in file order (i below size()).
  TraceFrame frame(std::size_t i) const;
  // The name the trace was read under, as its messages show it.
  const std::string& path() const;
  // How many 32-bit wrap-arounds of the timestamp validation unwrapped.
  std::int64_t wraps() const;

  // Each frame's field in file order, in one piece of memory: laid out on the first
  // call of any of the three (the frames are stored whole), then kept while the trace
  // lives. Safe to call from several threads. Throws std::bad_alloc.
  std::span<const std::int64_t> rtpTs() const;
  std::span<const std::int32_t> rcvTime() const;
  std::span<const double> playTime() const;

  struct State;

 private:
  explicit TraceData(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  friend struct TraceDataAccess;
};

// Reads the trace file at `path` and validates it, as velmark does before it maps
// anything. Empty on failure, with velmark's messages for it (the reader's or the
// validator's, then "Failed to parse jbmTraceFile: " or "Failed to validate
// jbmTraceFile: " and the path) sent to `sink`, with the code cannotOpen, readError,
// invalidTrace or outOfMemory.
VELMARK_API std::optional<TraceData> readTraceFile(const std::string& path, const MessageSink& sink = {});

// The same from an open stream, read from its position to the data's end and not
// closed; `name` stands for it in messages, and `linesBefore` lines of its file come
// before its position (line numbers count on from there).
VELMARK_API std::optional<TraceData> readTraceStream(std::FILE* stream, const std::string& name,
                                                     std::uint64_t linesBefore = 0, const MessageSink& sink = {});

// A trace made from its three columns (entry k of each is frame k), validated as a
// file of these entries alone would be: too few entries (at most two) or the first
// entry that fails validation gives velmark's message for it, with the entry's
// number (k + 1) where a file's message has a line number, sent to `sink`; there is
// no file, so no "Failed to ..." summary line follows. The frames' col1Value and
// col5Flag are 0 and false, their lineNumber k + 1, and path() is empty. The columns
// are of one size and the play times are numbers, not NaN: otherwise the call fails
// with one message, "No trace made: ..." (invalidArgument). Empty on failure, with
// the code invalidTrace or, when memory runs out ("Out of memory building the
// trace"), outOfMemory.
VELMARK_API std::optional<TraceData> traceFromColumns(std::span<const std::int64_t> rtpTs,
                                                      std::span<const std::int32_t> rcvTime,
                                                      std::span<const double> playTime, const MessageSink& sink = {});

}  // namespace velmark
