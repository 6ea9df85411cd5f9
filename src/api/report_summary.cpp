// The report's summary through the report's own code (src/summary): what
// velmark-report --json writes for one trace, under the default limits, as a struct
// or as that document.
#include "report_summary.hpp"

#include "../summary/report.hpp"
#include "../summary/report_json.hpp"
#include "../trace/diagnostics.hpp"
#include "trace_access.hpp"

namespace velmark {

namespace {

SummaryDistribution distributionOf(const summary::Distribution& d) {
  return {d.count, d.min, d.mean, d.p50, d.p95, d.p99, d.max};
}

ReportSummary summaryOf(const summary::Report& r) {
  const summary::TraceSummary& s = r.summary;
  ReportSummary out;
  out.trace = r.tracePath;
  out.verdict = r.verdict.word();
  out.errors = r.verdict.errors;
  out.warnings = r.verdict.warnings;
  out.notes = r.verdict.notes;
  for (const summary::Finding& f : r.findings) {
    out.findings.push_back({f.id, summary::severityName(f.severity), f.line, f.item, f.message, f.hint});
  }
  out.frames = s.frames;
  out.timestamped = s.timestamped;
  out.concealed = s.concealed;
  out.rtpWraps = s.wraps;
  out.sentMs = s.sentMs;
  out.playedMs = s.playedMs;
  out.stretch = s.stretch;
  out.frameMs = s.frameMs;
  out.dropped = s.dropped;
  out.inserted = s.inserted;
  out.delayMs = distributionOf(s.delay);
  out.offsetMs = distributionOf(s.offset);
  const summary::JitterBufferFigures& jb = s.jitterBuffer;
  out.jitterBuffer = {jb.accelerated,   jb.stretched,     jb.removedMs,     jb.addedMs,
                      jb.removedPercent, jb.addedPercent, jb.expandMs,      jb.expandPercent,
                      jb.clockDriftPpm, jb.clockDriftUncertaintyPpm, jb.jitterFrames, jb.jitterMs,
                      jb.jitterMeanMs,  jb.jitterMaxMs};
  out.withItems = r.withItems;
  out.fs = r.withItems ? r.Fs : 0;
  for (const summary::ItemReport& item : r.items) {
    SummaryItem one;
    one.line = item.lineNumber;
    one.token7 = item.first;
    one.token8 = item.second;
    one.sentStart = item.start;
    one.sentLength = item.length;
    one.mapped = item.mapped;
    if (item.mapped) {
      const summary::LengthChange change = summary::lengthChange(item, r.Fs);
      one.mappedStart = item.samples.start;
      one.mappedLength = item.samples.length;
      one.changeMs = change.ms;
      one.changePercent = change.percent;
    } else {
      one.failure = item.failure;
    }
    one.concealed = item.concealed;
    one.dropped = item.dropped;
    one.delayMinMs = item.delayMin;
    one.delayMaxMs = item.delayMax;
    out.items.push_back(std::move(one));
  }
  return out;
}

// velmark's own messages about a trace that fails, one at a time, as velmark-report
// passes them on.
void passOn(const std::string& messages) {
  std::string_view rest = messages;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
    emitDiagnostic(rest.substr(0, length));
    rest.remove_prefix(length);
  }
}

// The report of the trace that `build(options)` makes, after the items are read;
// empty when they cannot be, or the trace fails.
template <typename Build>
std::optional<summary::Report> reportOf(std::uint32_t Fs, const std::optional<std::string>& itemsPath,
                                        const Build& build) {
  std::optional<summary::ItemsFile> items;
  if (itemsPath) {
    items.emplace();
    if (!summary::readItemsFile(*itemsPath, Fs, *items)) return std::nullopt;
  }
  summary::Report built = build(summary::ReportOptions{Fs, items ? &*items : nullptr, {}});
  if (!built.traceValid) {
    passOn(built.traceMessages);
    return std::nullopt;
  }
  return built;
}

// Runs `call` with the sink installed, after the check of its arguments; memory
// running out is told as a failure to summarize the trace named `name`.
template <typename Result, typename Call>
std::optional<Result> summarizing(const std::string& name, std::uint32_t Fs, const std::optional<std::string>& itemsPath,
                                  const MessageSink& sink, const Call& call) {
  if (itemsPath && Fs == 0) {
    const SinkScope scope(sink, ErrorCode::invalidArgument);
    writeFixedMessage("No summary: items need a rate above 0");
    return std::nullopt;
  }
  const SinkScope scope(sink, ErrorCode::invalidTrace);
  return failingOnMemory("Out of memory summarizing jbmTraceFile: ", name, std::optional<Result>(), call);
}

}  // namespace

std::optional<ReportSummary> reportSummary(const TraceData& trace, std::uint32_t Fs,
                                           const std::optional<std::string>& itemsPath, const MessageSink& sink) {
  const TraceData::State& state = TraceDataAccess::state(trace);
  return summarizing<ReportSummary>(state.path, Fs, itemsPath, sink, [&]() -> std::optional<ReportSummary> {
    const auto built = reportOf(Fs, itemsPath, [&](const summary::ReportOptions& options) {
      return summary::buildReport(state.trace, state.text, state.path, options);
    });
    if (!built) return std::nullopt;
    return summaryOf(*built);
  });
}

std::optional<ReportSummary> reportSummary(const std::string& tracePath, std::uint32_t Fs,
                                           const std::optional<std::string>& itemsPath, const MessageSink& sink) {
  return summarizing<ReportSummary>(tracePath, Fs, itemsPath, sink, [&]() -> std::optional<ReportSummary> {
    const auto built = reportOf(Fs, itemsPath, [&](const summary::ReportOptions& options) {
      return summary::buildReport(tracePath, options);
    });
    if (!built) return std::nullopt;
    return summaryOf(*built);
  });
}

std::optional<std::string> reportSummaryFile(const std::string& tracePath, std::uint32_t Fs,
                                             const std::optional<std::string>& itemsPath, const MessageSink& sink) {
  return summarizing<std::string>(tracePath, Fs, itemsPath, sink, [&]() -> std::optional<std::string> {
    const auto built = reportOf(Fs, itemsPath, [&](const summary::ReportOptions& options) {
      return summary::buildReport(tracePath, options);
    });
    if (!built) return std::nullopt;
    return summary::reportJson(*built);
  });
}

}  // namespace velmark
