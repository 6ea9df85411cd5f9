// The report's summary through the report's own code: the same calls, in the same
// order, as velmark-report --json makes.
#include "report_summary.hpp"

#include <stdexcept>

#include "../report/render.hpp"
#include "trace_access.hpp"

namespace velmark {

std::optional<std::string> reportSummaryFile(const std::string& tracePath, std::uint32_t Fs,
                                             const std::optional<std::string>& itemsPath, const MessageSink& sink) {
  if (itemsPath && Fs == 0) throw std::invalid_argument("velmark::reportSummaryFile: items need a rate above 0");
  const SinkScope scope(sink);
  Trace trace;
  if (!loadValidatedTrace(tracePath, trace)) return std::nullopt;
  report::Report summary;
  summary.tracePath = tracePath;
  if (itemsPath) {
    summary.withItems = true;
    summary.Fs = Fs;
    if (!report::reportItems(*itemsPath, Fs, trace, summary.items)) return std::nullopt;
  }
  summary.summary = report::summarizeTrace(trace);
  report::countItemSpans(trace, summary.summary.frameMs, summary.items);
  return report::summaryJson(summary);
}

}  // namespace velmark
