// The report's summary through the report's own code: what velmark-report --json
// writes for one trace, under the default limits.
#include "report_summary.hpp"

#include "../summary/report_json.hpp"
#include "../summary/report.hpp"
#include "../trace/diagnostics.hpp"
#include "trace_access.hpp"

namespace velmark {

namespace {

std::optional<std::string> summaryOf(const std::string& tracePath, std::uint32_t Fs,
                                     const std::optional<std::string>& itemsPath) {
  std::optional<summary::ItemsFile> items;
  if (itemsPath) {
    items.emplace();
    if (!summary::readItemsFile(*itemsPath, Fs, *items)) return std::nullopt;
  }
  const summary::Report built = summary::buildReport(tracePath, {Fs, items ? &*items : nullptr, {}});
  if (!built.traceValid) {
    // velmark's own messages, one at a time, as velmark-report passes them on.
    std::string_view rest = built.traceMessages;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
      emitDiagnostic(rest.substr(0, length));
      rest.remove_prefix(length);
    }
    return std::nullopt;
  }
  return summary::reportJson(built);
}

}  // namespace

std::optional<std::string> reportSummaryFile(const std::string& tracePath, std::uint32_t Fs,
                                             const std::optional<std::string>& itemsPath, const MessageSink& sink) {
  if (itemsPath && Fs == 0) {
    const SinkScope scope(sink, ErrorCode::invalidArgument);
    writeFixedMessage("No summary: items need a rate above 0");
    return std::nullopt;
  }
  const SinkScope scope(sink, ErrorCode::invalidTrace);
  return failingOnMemory("Out of memory summarizing jbmTraceFile: ", tracePath, std::optional<std::string>(),
                         [&] { return summaryOf(tracePath, Fs, itemsPath); });
}

}  // namespace velmark
