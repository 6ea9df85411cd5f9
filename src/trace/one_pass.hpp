#pragma once
// One item mapped while the trace is read by the driver: nothing is stored per entry.

#include <cstdint>
#include <cstdio>
#include <string>

namespace velmark {

enum class OnePassOutcome {
  TraceFailed,    // the trace could not be opened, read or validated
  MappingFailed,  // the trace is good; the item could not be mapped
  Mapped,
};

// Reads the trace at `path` once through the driver, walking the mapping of the item
// (start and length in seconds) as it goes, and gives what loadTrace, validateTrace
// and mapItemPosition give in turn, with exactly their messages in their order. On
// TraceFailed the summary line ("Failed to parse jbmTraceFile: " or "Failed to
// validate jbmTraceFile: " and the path) is written too. Memory does not grow with
// the trace.
OnePassOutcome mapItemInOnePass(const std::string& path, double itemStart, double itemLength,
                                double& startSeconds, double& lengthSeconds);

// The same from an open stream, read but not closed, with `linesBefore` lines of the
// file before its position.
OnePassOutcome mapItemInOnePassFromStream(std::FILE* file, const std::string& path, double itemStart,
                                          double itemLength, double& startSeconds, double& lengthSeconds,
                                          std::int64_t linesBefore = 0);

}  // namespace velmark
