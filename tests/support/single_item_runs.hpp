#pragma once
// A single-item mapping run both ways, stored trace and one pass, on an open stream,
// for tests that the two agree on everything they show.

#include <cstdio>
#include <string>

#include "test_support.hpp"
#include "trace/mapping.hpp"
#include "trace/one_pass.hpp"
#include "trace/trace.hpp"

namespace velmark::testing {

struct SingleItemRun {
  OnePassOutcome outcome = OnePassOutcome::TraceFailed;
  std::string err;  // all that went to standard error
  double start = -7.0;
  double length = -7.0;
};

// loadTraceFromStream and validateTrace on the stream, named mem.txt, each failure
// followed by its summary line as the entry point writes it. True when `trace` holds
// the validated trace, indexed (where it can be).
inline bool loadStoredTrace(std::FILE* file, Trace& trace) {
  if (!loadTraceFromStream(file, "mem.txt", trace)) {
    std::fputs("Failed to parse jbmTraceFile: mem.txt\n", stderr);
    return false;
  }
  if (!validateTrace(trace)) {
    std::fputs("Failed to validate jbmTraceFile: mem.txt\n", stderr);
    return false;
  }
  indexTrace(trace);
  return true;
}

// loadStoredTrace, then mapItemPosition.
inline SingleItemRun storedRun(std::FILE* file, double itemStart, double itemLength) {
  SingleItemRun run;
  run.err = captureStderr([&] {
    Trace trace;
    if (loadStoredTrace(file, trace)) {
      run.outcome = mapItemPosition(trace, run.start, run.length, itemStart, itemLength) ? OnePassOutcome::Mapped
                                                                                       : OnePassOutcome::MappingFailed;
    }
  });
  return run;
}

inline SingleItemRun onePassRun(std::FILE* file, double itemStart, double itemLength) {
  SingleItemRun run;
  run.err = captureStderr(
      [&] { run.outcome = mapItemInOnePassFromStream(file, "mem.txt", itemStart, itemLength, run.start, run.length); });
  return run;
}

// True when both runs showed the same: outcome, messages and, bit for bit, results.
inline bool sameRun(const SingleItemRun& a, const SingleItemRun& b) {
  return a.outcome == b.outcome && a.err == b.err && std::memcmp(&a.start, &b.start, sizeof(double)) == 0 &&
         std::memcmp(&a.length, &b.length, sizeof(double)) == 0;
}

}  // namespace velmark::testing
