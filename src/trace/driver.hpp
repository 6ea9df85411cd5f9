#pragma once
// The one driver of a trace: it reads the file once with the one reader
// (entry_reader.hpp), validates each entry (TraceValidator) and hands it on to one
// observer (the mapping walks, a stored trace, the report's gathering), and it alone
// writes the reading's and the validation's messages, in their one order. Every
// caller (velmark's two modes, the library's stored trace, velmark-report) goes
// through here, so they all tell the same story.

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

// Opens the trace file; null, with "Failed to open jbmTraceFile: " and the path
// written, when it cannot be opened. A caller that opens it by another path than
// its messages show (velmark-run: from the conditions file's folder) gives the
// shown one as `shown`.
FilePtr openTraceFile(const std::string& path, const std::string& shown = {});

// Whether a reading that ended so loaded a trace: false, with "Failed to read
// jbmTraceFile: " and the path or "jbmTraceFile not valid, contains too few entries"
// written, when a read failed or at most two entries were read.
bool traceLoaded(bool readFailed, std::uint64_t entries, const std::string& path);

// The messages of a trace whose reading ran out of memory; false.
bool traceOutOfMemory(const std::string& path);

namespace detail {

// Each entry is counted, validated while the trace is valid so far, and handed to
// the observer while it still wants entries. An observer may also take:
//   kKeepsAllFields   fields 1 and 5 are read for it (they decide nothing else);
//   seen(entry)       every entry read, before its validation;
//   otherLine, dataEnded   the looks at the text that readEntries offers.
template <typename Observer>
struct ObservingSink {
  Observer& observer;
  std::uint64_t count = 0;
  TraceValidator validator{};
  bool valid = true;
  bool observing = true;

  void take(TraceEntry& entry, std::string_view line) {
    ++count;
    if constexpr (requires { Observer::kKeepsAllFields; }) readKeptOnlyFields(line, entry);
    if constexpr (requires { observer.seen(entry); }) observer.seen(entry);
    if (!valid) return;
    if (!validator.step(entry)) [[unlikely]] {
      valid = false;
      return;
    }
    if (observing && !observer.step(entry)) observing = false;
  }
  void otherLine(std::string_view line, std::int64_t number) {
    if constexpr (requires { observer.otherLine(line, number); }) observer.otherLine(line, number);
  }
  void dataEnded(LineReader& reader, std::int64_t lineCounter) {
    if constexpr (requires { observer.dataEnded(reader, lineCounter); }) observer.dataEnded(reader, lineCounter);
  }
};

}  // namespace detail

// Reads the trace from an open stream (read, not closed; `linesBefore` lines of the
// file come before its position) once, validating each entry and handing it, its
// rtpTs unwrapped, to `observer.step(entry)` until that returns false. True when the
// trace loads and validates. Otherwise false, with the reading's messages (a read
// failure or too few entries) or, when it loaded, the first validation failure's,
// then the summary line ("Failed to parse jbmTraceFile: " or "Failed to validate
// jbmTraceFile: " and the path). `wraps`, when given, receives the number of 32-bit
// wrap-arounds unwrapped. Memory does not grow with the trace (but for what the
// observer keeps); when it runs out, throws std::bad_alloc.
template <typename Observer>
bool passTraceOrThrow(std::FILE* file, const std::string& path, Observer& observer, std::int64_t linesBefore = 0,
                      std::int64_t* wraps = nullptr) {
  detail::ObservingSink<Observer> sink{observer};
  const bool readFailed = readEntries(file, sink, linesBefore);
  if (!traceLoaded(readFailed, sink.count, path)) {
    writeFixedMessage(FailureKind::continued, "Failed to parse jbmTraceFile: ", path);
    return false;
  }
  if (!sink.valid) {
    emitDiagnostic(FailureKind::invalidTrace, sink.validator.failure());
    writeFixedMessage(FailureKind::continued, "Failed to validate jbmTraceFile: ", path);
    return false;
  }
  if (wraps != nullptr) *wraps = sink.validator.wraps();
  return true;
}

// The same on the file at `path`, opened and closed here.
template <typename Observer>
bool passTraceFileOrThrow(const std::string& path, Observer& observer, std::int64_t* wraps = nullptr,
                          const std::string& shown = {}) {
  const std::string& name = shown.empty() ? path : shown;
  const FilePtr file = openTraceFile(path, name);
  if (!file) {
    writeFixedMessage(FailureKind::continued, "Failed to parse jbmTraceFile: ", name);
    return false;
  }
  return passTraceOrThrow(file.get(), name, observer, 0, wraps);
}

// Both, with memory running out told as a failure to read the trace.
template <typename Observer>
bool passTrace(std::FILE* file, const std::string& path, Observer& observer, std::int64_t linesBefore = 0,
               std::int64_t* wraps = nullptr) {
  try {
    return passTraceOrThrow(file, path, observer, linesBefore, wraps);
  } catch (const std::bad_alloc&) {
    return traceOutOfMemory(path);
  }
}

template <typename Observer>
bool passTraceFile(const std::string& path, Observer& observer, std::int64_t* wraps = nullptr,
                   const std::string& shown = {}) {
  try {
    return passTraceFileOrThrow(path, observer, wraps, shown);
  } catch (const std::bad_alloc&) {
    return traceOutOfMemory(shown.empty() ? path : shown);
  }
}

}  // namespace velmark
