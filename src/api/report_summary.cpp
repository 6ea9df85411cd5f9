// The report's summary through the report's own code (src/summary): what
// velmark-report --json writes for one trace, under the default limits, as a struct
// or as that document.
#include "report_summary.hpp"

#include <cstdint>
#include <string_view>

#include "../json/json.hpp"
#include "../summary/report.hpp"
#include "../trace/diagnostics.hpp"
#include "summary_document.hpp"
#include "trace_access.hpp"

namespace velmark {

namespace {

SummaryDistribution distributionOf(const summary::Distribution& d) {
  // Filled by position, so the order must follow the fields of SummaryDistribution; two swapped
  // doubles would still compile.
  return {d.count, d.min, d.mean, d.p50, d.p95, d.p99, d.max};
}

// The document's fields as JSON: those of the document itself one to a line, those
// of an object inside it (a finding, an item, a distribution) on one line.
class JsonFields {
 public:
  // The writer keeps a reference to the string, which must outlive it; top only selects the
  // separator between fields.
  JsonFields(std::string& out, bool top) : out_(out), top_(top) {}

  void text(std::string_view name, const std::string& value) { start(name) += jsonString(value); }
  template <typename Integer>
  void count(std::string_view name, Integer value) {
    start(name) += std::to_string(value);
  }
  // Zero stands for none: a value of 0 is written as null, a value of 3 as 3.
  void countOrNone(std::string_view name, std::uint64_t value) {
    start(name) += value == 0 ? "null" : std::to_string(value);
  }
  void measure(std::string_view name, double value) { start(name) += jsonNumber(value); }
  void flag(std::string_view name, bool value) { start(name) += value ? "true" : "false"; }
  template <typename Walk>
  void object(std::string_view name, const Walk& walk) {
    start(name) += '{';
    // A new writer begins with first_ true, so the inner object's first field gets no comma, while
    // the shared string keeps the text in order.
    JsonFields inner(out_, false);
    walk(inner);
    out_ += '}';
  }
  template <typename Element, typename Walk>
  void list(std::string_view name, const std::vector<Element>& elements, const Walk& walk) {
    // Each element becomes an object on its own line, indented by four spaces, and the closing
    // bracket goes on a line indented by two. An empty vector gives [] with no line break.
    start(name) += '[';
    for (std::size_t k = 0; k < elements.size(); ++k) {
      out_ += k == 0 ? "\n    {" : ",\n    {";
      JsonFields inner(out_, false);
      walk(inner, elements[k]);
      out_ += '}';
    }
    out_ += elements.empty() ? "]" : "\n  ]";
  }

 private:
  // Writes the separator, the quoted name and the colon, then returns the output so that the
  // caller appends the value. The name is not passed through jsonString, so it must hold nothing
  // that JSON would need escaped.
  std::string& start(std::string_view name) {
    if (!first_) out_ += top_ ? ",\n  " : ", ";
    first_ = false;
    out_ += '"';
    out_ += name;
    return out_ += "\": ";
  }

  std::string& out_;
  bool top_;
  bool first_ = true;
};

}  // namespace

// Copies the report's figures into a struct that owns its strings and vectors, so the result can
// be kept after the report is gone. Both the struct results and the JSON document pass through
// here, which keeps their values the same.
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
  // Also filled by position, in the field order of SummaryJitterBuffer. Nearly all of these are
  // doubles, so a change of order there has to be repeated here by hand.
  out.jitterBuffer = {jb.accelerated,   jb.stretched,     jb.removedMs,     jb.addedMs,
                      jb.removedPercent, jb.addedPercent, jb.expandMs,      jb.expandPercent,
                      jb.clockDriftPpm, jb.clockDriftUncertaintyPpm, jb.jitterFrames, jb.jitterMs,
                      jb.jitterMeanMs,  jb.jitterMaxMs};
  out.withItems = r.withItems;
  // A rate given without items is not reported: Fs 16000 with no items file gives fs 0.
  out.fs = r.withItems ? r.Fs : 0;
  for (const summary::ItemReport& item : r.items) {
    SummaryItem one;
    one.line = item.lineNumber;
    one.token7 = item.first;
    one.token8 = item.second;
    one.sentStart = item.start;
    one.sentLength = item.length;
    one.mapped = item.mapped;
    // The mapped position and the length change are taken only when the mapping succeeded;
    // otherwise the zeros that SummaryItem starts with remain and the failure text is filled in.
    if (item.mapped) {
      const summary::LengthChange change = summary::lengthChange(item, r.Fs);
      one.mappedStart = item.samples.start;
      one.mappedLength = item.samples.length;
      one.changeMs = change.ms;
      one.changePercent = change.percent;
    } else {
      one.failure = item.failure;
    }
    // Copied for unmapped items too, since these describe the sent span, which exists whether or
    // not it could be mapped.
    one.concealed = item.concealed;
    one.dropped = item.dropped;
    one.delayMinMs = item.delayMin;
    one.delayMaxMs = item.delayMax;
    out.items.push_back(std::move(one));
  }
  return out;
}

std::string reportJson(const summary::Report& report) {
  // The opening brace and the first indent are written here because the field writer puts a
  // separator only before the second and later fields.
  std::string out = "{\n  ";
  JsonFields fields(out, true);
  walkSummary(summaryOf(report), report.traceValid, fields);
  return out += "\n}\n";
}

namespace {

// velmark's own messages about a trace that fails, one at a time, as velmark-report
// passes them on, each of the failure's kind.
void passOn(const std::string& messages, FailureKind kind) {
  std::string_view rest = messages;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // The line end stays with its message, and a tail without one is passed on as it is: "a\nb"
    // goes out as "a\n" and then "b".
    const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
    emitDiagnostic(kind, rest.substr(0, length));
    rest.remove_prefix(length);
  }
}

// The report of the trace that `build(options)` makes, after the items are read;
// empty when they cannot be, or the trace fails.
template <typename Build>
std::optional<summary::Report> reportOf(std::uint32_t Fs, const std::optional<std::string>& itemsPath,
                                        const Build& build) {
  // Declared outside the branch because the options hold only a pointer to it, which must stay
  // valid while build runs.
  std::optional<summary::ItemsFile> items;
  if (itemsPath) {
    items.emplace();
    // Read before build is called, so an unreadable items file ends the call without a pass over
    // the trace file.
    if (!summary::readItemsFile(*itemsPath, Fs, *items)) return std::nullopt;
  }
  summary::Report built = build(summary::ReportOptions{Fs, items ? &*items : nullptr, {}});
  // A failed trace still comes back as a report, carrying its messages and the kind of failure;
  // they reach the sink only by being passed on here.
  if (!built.traceValid) {
    passOn(built.traceMessages, built.traceFailure);
    return std::nullopt;
  }
  return built;
}

// Runs `call` with the sink installed, after the check of its arguments; memory
// running out is told as a failure to summarize the trace named `name`.
template <typename Result, typename Call>
std::optional<Result> summarizing(const std::string& name, std::uint32_t Fs, const std::optional<std::string>& itemsPath,
                                  const MessageSink& sink, const Call& call) {
  // Installed ahead of the argument check, so that the message of a refused call goes to the
  // caller's sink as well.
  const SinkScope scope(sink);
  if (itemsPath && Fs == 0) {
    writeFixedMessage(FailureKind::invalidArgument, "No summary: items need a rate above 0");
    return std::nullopt;
  }
  return failingOnMemory("Out of memory summarizing jbmTraceFile: ", name, std::optional<Result>(), call);
}

}  // namespace

std::optional<ReportSummary> reportSummary(const TraceData& trace, std::uint32_t Fs,
                                           const std::optional<std::string>& itemsPath, const MessageSink& sink) {
  const TraceData::State& state = TraceDataAccess::state(trace);
  // The lambda captures by reference, which holds because it runs before summarizing returns.
  return summarizing<ReportSummary>(state.path, Fs, itemsPath, sink, [&]() -> std::optional<ReportSummary> {
    const auto built = reportOf(Fs, itemsPath, [&](const summary::ReportOptions& options) {
      return summary::buildReport(state.trace, state.text, state.path, options);
    });
    if (!built) return std::nullopt;
    // Converted inside the guarded call, so memory running out while the struct is built is
    // reported like any other shortage.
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
    // Takes the report rather than a ReportSummary, because walkSummary also needs traceValid,
    // which the struct does not carry.
    return reportJson(*built);
  });
}

}  // namespace velmark
