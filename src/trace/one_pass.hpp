#pragma once
// Mapping one item while the trace is read: nothing is stored per entry.

#include <cstdint>
#include <cstdio>
#include <string>

namespace velmark {

class MappingWalks;

// Reads the trace at `path` once, validating each entry and stepping `walks` with it
// (after validateTrace's rewriting) as it goes, storing nothing per entry. True when
// the trace loads and validates: `walks` then holds every item's result. Otherwise
// false, with exactly the messages that loadTrace and validateTrace would write, in
// their order (a read failure or too few entries before the first validation
// failure, which is held back until reading has ended), and the summary line
// ("Failed to parse jbmTraceFile: " or "Failed to validate jbmTraceFile: " and the
// path). Memory does not grow with the trace.
bool walkTraceInOnePass(const std::string& path, MappingWalks& walks);

// As walkTraceInOnePass, for a caller that holds what crowds memory out (the items of
// a batch): memory running out is left to it, as std::bad_alloc, with nothing written.
bool walkTraceInOnePassOrThrow(const std::string& path, MappingWalks& walks);

// The same from an open stream, read but not closed, with `linesBefore` lines of the
// file before its position.
bool walkTraceStreamInOnePass(std::FILE* file, const std::string& path, MappingWalks& walks,
                              std::int64_t linesBefore = 0);

enum class OnePassOutcome {
  TraceFailed,    // the trace could not be opened, read or validated
  MappingFailed,  // the trace is good; the item could not be mapped
  Mapped,
};

// Reads the trace at `path` once, validating each entry and walking the mapping of
// the item (start and length in seconds) as it goes, and gives what loadTrace,
// validateTrace and mapItemPosition give in turn, with exactly their messages in
// their order: a read failure or too few entries before the first validation
// failure, which is held back until reading has ended, before the mapping's failure.
// On TraceFailed the summary line ("Failed to parse jbmTraceFile: " or "Failed to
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
