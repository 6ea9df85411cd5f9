#pragma once
// One trace's report as a value: its summary, its items, the pictures' figures and
// its findings, built in one pass over the trace file or from a stored trace. The
// library's summary and every program's report come from here.
//
// In src/summary: buildReport (below, in report.cpp) hands each validated entry of
// the one driver (trace/driver.hpp) to the parts that gather it: summary.hpp (the
// figures, the exact percentiles, the pictures' bins), items.hpp (each item's span,
// the items read through the one segmentation reader) and the mapping walks; the
// text hooks go to trace_text.hpp. findings.hpp judges them (ids, severities,
// limits, the verdict). The report's JSON document is the library's value written
// out (api/summary_document.hpp). Nothing here prints: velmark's messages are kept
// in the report or go to the caller's sink (trace/diagnostics.hpp).

#include <cstdint>
#include <string>
#include <vector>

#include "findings.hpp"
#include "items.hpp"
#include "summary.hpp"
#include "trace/diagnostics.hpp"
#include "trace_text.hpp"

namespace velmark::summary {

struct Report {
  std::string tracePath;
  // False when the trace cannot be read or validated: `traceMessages` then holds
  // velmark's messages (what velmark writes to standard error, line ends included),
  // and only the findings say more; `traceFailure` is their failure's kind.
  bool traceValid = false;
  std::string traceMessages;
  FailureKind traceFailure = FailureKind::continued;
  TraceSummary summary;
  bool withItems = false;
  std::uint32_t Fs = 0;
  std::vector<ItemReport> items;
  std::vector<Finding> findings;
  Verdict verdict;
  TimelineBins timeline;                   // the figures of the timeline picture
  std::vector<std::uint64_t> delayColumns;  // the delay histogram of the CDF picture
};

// What a report is built from beside its trace: the items (none when null; read at
// rate Fs) and the rules that judge them.
struct ReportOptions {
  std::uint32_t Fs = 0;
  const ItemsFile* items = nullptr;
  Rules rules;
};

// Reads the trace at `tracePath` once and builds its report: the summary, the items
// mapped through the same walk as velmark -file, the findings under the options'
// rules (a note that they fail on comes out as a warning) and the verdict. Writes
// nothing: velmark's messages about a trace that fails are kept in the report
// (traceMessages) and in its trace-invalid finding.
Report buildReport(const std::string& tracePath, const ReportOptions& options);

// The same from a stored trace that validation has accepted (timestamps unwrapped),
// with what its file's text said (empty for a trace that had no file), named
// `tracePath`: the report that one pass over that file gives.
Report buildReport(const Trace& trace, const TraceText& text, const std::string& tracePath,
                   const ReportOptions& options);

// The report of a trace that one read of its file refused (velmark-run reads each
// trace once for every step): velmark's `messages` about it, their failure's kind
// and what the file's text said, named `tracePath`: the report that a pass over that
// file gives.
Report buildReport(const TraceText& text, const std::string& messages, FailureKind failure,
                   const std::string& tracePath, const ReportOptions& options);

// The verdict of several reports: their counts summed, so that its word is the worst.
Verdict overallVerdict(const std::vector<Report>& reports);

}  // namespace velmark::summary
