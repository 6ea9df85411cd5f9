#pragma once
// One pass over a trace for any observer of its entries: reading, counting and
// validation exactly as the one-pass run does them, each validated entry handed on.

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "diagnostics.hpp"
#include "entry_reader.hpp"
#include "line_reader.hpp"
#include "steps.hpp"

namespace velmark {

namespace detail {

// Each entry is counted, validated while the trace is valid so far, and handed to
// the observer while it still wants entries. Fields 1 and 5 decide nothing here. An
// observer that takes them also sees every entry read, before its validation
// (`seen`), and the looks at the text that readEntries offers.
template <typename Observer>
struct ObservingSink {
  Observer& observer;
  std::uint64_t count = 0;
  TraceValidator validator{};
  bool valid = true;
  bool observing = true;

  void take(TraceEntry& entry, std::string_view) {
    ++count;
    if constexpr (requires { observer.seen(entry); }) observer.seen(entry);
    if (!valid) return;
    valid = validator.step(entry);
    if (valid && observing) observing = observer.step(entry);
  }
  void otherLine(std::string_view line, std::int64_t number) {
    if constexpr (requires { observer.otherLine(line, number); }) observer.otherLine(line, number);
  }
  void dataEnded(LineReader& reader, std::int64_t lineCounter) {
    if constexpr (requires { observer.dataEnded(reader, lineCounter); }) observer.dataEnded(reader, lineCounter);
  }
};

}  // namespace detail

// The messages of a trace whose reading ran out of memory; false.
inline bool traceOutOfMemory(const std::string& path) {
  writeFixedMessage("Out of memory reading jbmTraceFile: ", path);
  writeFixedMessage("Failed to parse jbmTraceFile: ", path);
  return false;
}

// Reads the trace from an open stream (read, not closed; `linesBefore` lines of the
// file come before its position) once, validating each entry and handing it, after
// validateTrace's rewriting, to `observer.step(entry)` until that returns false. True
// when the trace loads and validates. Otherwise false, with exactly the messages that
// loadTrace and validateTrace would write, in their order (a read failure or too few
// entries before the first validation failure, which is held back until reading has
// ended), and the summary line ("Failed to parse jbmTraceFile: " or "Failed to
// validate jbmTraceFile: " and the path). `wraps`, when given, receives the number of
// 32-bit wrap-arounds unwrapped. Memory does not grow with the trace; when it runs
// out all the same, throws std::bad_alloc.
template <typename Observer>
bool observeTraceStreamInOnePassOrThrow(std::FILE* file, const std::string& path, Observer& observer,
                                        std::int64_t linesBefore = 0, std::int64_t* wraps = nullptr) {
  detail::ObservingSink<Observer> sink{observer};
  const bool readFailed = readEntries(file, sink, linesBefore);
  // In the order of loading, then validating.
  if (readFailed || sink.count <= 2) {
    if (readFailed) {
      writeFixedMessage("Failed to read jbmTraceFile: ", path);
    } else {
      writeFixedMessage("jbmTraceFile not valid, contains too few entries");
    }
    writeFixedMessage("Failed to parse jbmTraceFile: ", path);
    return false;
  }
  if (!sink.valid) {
    emitDiagnostic(sink.validator.failure());
    writeFixedMessage("Failed to validate jbmTraceFile: ", path);
    return false;
  }
  if (wraps != nullptr) *wraps = sink.validator.wraps();
  return true;
}

// The same, with memory running out told as a failure to read the trace.
template <typename Observer>
bool observeTraceStreamInOnePass(std::FILE* file, const std::string& path, Observer& observer,
                                 std::int64_t linesBefore = 0, std::int64_t* wraps = nullptr) {
  try {
    return observeTraceStreamInOnePassOrThrow(file, path, observer, linesBefore, wraps);
  } catch (const std::bad_alloc&) {
    return traceOutOfMemory(path);
  }
}

}  // namespace velmark
