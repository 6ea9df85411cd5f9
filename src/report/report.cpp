/*
 * Turns one trace file into a report of named findings and a verdict. buildReport reads the file
 * once through a Gatherer, which passes the entries on to the item walks, the summarizer and the
 * item spans. After that pass the summary is finished first, because the spans need its frame
 * length; then each item is mapped. findTraceFaults and findItemFaults hold the results against
 * the limits, and judge comes last, since the verdict depends on the final severities. A trace
 * that is refused returns early, with only the findings about the file itself.
 */
#include "report.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "trace/diagnostics.hpp"
#include "trace/line_reader.hpp"
#include "trace/driver.hpp"
#include "trace/samples.hpp"
#include "trace/steps.hpp"

namespace velmark::report {
namespace {

std::string fixed(double value, int decimals) { return formatFixed(value, decimals).c_str(); }
std::string count(std::uint64_t n) { return std::to_string(n); }

// A header line names its fields: one of them begins with a letter.
bool looksLikeHeader(std::string_view line) {
  // True until the field's first character that is not a space or tab, so "1; ts;3" is a header
  // but "12a;3" is not.
  bool fieldStart = true;
  int field = 0;
  for (const char c : line) {
    if (c == ';') {
      fieldStart = true;
      // Only the first five fields count; a letter that starts a later one does not make the line
      // a header.
      if (++field == 5) break;
      continue;
    }
    if (fieldStart && (c == ' ' || c == '\t')) continue;
    if (fieldStart && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return true;
    fieldStart = false;
  }
  return false;
}

// The '\r' makes the blank lines of a file with CRLF line ends count as blank.
bool isBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Everything the report gathers from each entry as the trace is read once.
struct Gatherer {
  // These refer to buildReport's locals, so a Gatherer must not outlive the call that made it.
  MappingWalks& walks;
  Summarizer& summarizer;
  std::optional<ItemSpans>& spans;
  // Drops to false once the walks want no more entries; they are not stepped again after that.
  bool walking = true;
  bool seenData = false;                // a data line was read
  std::uint64_t headerLine = 0;         // the first data line, when it is a header
  std::uint64_t endLine = 0;            // the line that ended the data...
  std::uint64_t linesAfter = 0;         // ...and the data lines after it

  void seen(const TraceEntry&) { seenData = true; }
  // Returns true even when the walks are done, because the summary and the spans still need the
  // remaining entries.
  bool step(const TraceEntry& entry) {
    if (walking) walking = walks.step(entry);
    summarizer.step(entry);
    if (spans) spans->step(entry);
    return true;
  }
  void otherLine(std::string_view line, std::int64_t number) {
    // Only the first data line can be a header, so this test must come before seenData is set.
    // Line numbers start above 0, which leaves 0 to mean that there is no header.
    if (!seenData && looksLikeHeader(line)) headerLine = static_cast<std::uint64_t>(number);
    seenData = true;
  }
  void dataEnded(LineReader& reader, std::int64_t lineCounter) {
    for (std::string_view line; reader.next(line);) {
      // The empty test comes first because front() needs at least one character.
      if (line.empty() || line.front() == '#' || isBlank(line)) continue;
      ++linesAfter;
    }
    // endLine stays 0 when nothing but comments and blank lines follow, so an ordinary blank line
    // at the end of a trace gives no finding.
    if (linesAfter > 0) endLine = static_cast<std::uint64_t>(lineCounter);
  }
};

// The messages as one sentence list: each line without its line end, joined by "; ".
std::string oneLine(const std::string& messages) {
  std::string out;
  std::size_t from = 0;
  // "a\nb\n" becomes "a; b": the line end after b moves `from` to 4, the size, and the loop stops
  // without adding another separator.
  while (from < messages.size()) {
    std::size_t end = messages.find('\n', from);
    if (end == std::string::npos) end = messages.size();
    if (!out.empty()) out += "; ";
    out.append(messages, from, end - from);
    from = end + 1;
  }
  return out;
}

// A finding with its kind's severity.
void add(Report& r, const char* id, std::uint64_t line, std::uint64_t item, std::string message, std::string hint) {
  r.findings.push_back({id, severityOf(id), line, item, std::move(message), std::move(hint)});
}

// The common rates that a segmentation file may have been made at.
constexpr std::uint32_t kCommonRates[] = {8000, 16000, 32000, 44100, 48000};

// Whether the items fit the trace at rate `rate`: every sent span lies within its
// timestamps, give or take a frame; and, with `filling`, the last of them ends in the
// trace's last tenth, as concatenated items do. `end` receives the latest end in ms.
bool itemsFit(const Report& r, std::uint32_t rate, bool filling, double& end) {
  const double frame = static_cast<double>(r.summary.frameMs);
  const double traceEnd = r.summary.lastMs + frame;
  // Starts below any time so that the first item replaces it. After an early return it covers only
  // the items looked at so far, so callers use it only when the result is true.
  end = -std::numeric_limits<double>::infinity();
  for (const ItemReport& item : r.items) {
    // The same samples move with the rate: an item at sample 48000 with length 24000 spans 1000 to
    // 1500 ms at 48000 Hz, but 3000 to 4500 ms at 16000 Hz.
    const double begin = item.start / rate * 1000.0;
    const double finish = (item.start + item.length) / rate * 1000.0;
    if (!std::isfinite(begin) || !std::isfinite(finish)) return false;
    // Taking the larger and the smaller of the two times keeps the test right for a negative
    // length as well.
    end = std::max(end, std::max(begin, finish));
    if (std::min(begin, finish) < r.summary.firstMs - frame || std::max(begin, finish) > traceEnd) return false;
  }
  // With a trace from 0 to 10000 ms, filling asks for an end at 9000 ms or later.
  return !r.items.empty() && (!filling || end >= r.summary.firstMs + 0.9 * (traceEnd - r.summary.firstMs));
}

// The common rate that the items fit and fill when they do not fit at the given one;
// 0 when there is none. Of several, the one whose items end nearest the trace's end.
std::uint32_t suspectedRate(const Report& r) {
  double end = 0;
  // The given rate need not fill the trace: items that lie inside it at r.Fs raise no suspicion,
  // however little of it they cover.
  if (r.items.empty() || r.summary.timestamped == 0 || itemsFit(r, r.Fs, false, end)) return 0;
  std::uint32_t best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const std::uint32_t rate : kCommonRates) {
    if (rate == r.Fs || !itemsFit(r, rate, true, end)) continue;
    // For a trace of 10 s whose last item ends at sample 480000, 48000 Hz gives 10000 ms and
    // distance 0, while 44100 Hz gives about 10884 ms and is already ruled out by itemsFit.
    const double distance = std::abs(r.summary.lastMs + static_cast<double>(r.summary.frameMs) - end);
    if (distance < bestDistance) {
      best = rate;
      bestDistance = distance;
    }
  }
  return best;
}

void findTraceFaults(Report& r, const Limits& limits) {
  const TraceSummary& s = r.summary;
  const double concealedPercent = s.frames == 0 ? 0 : 100.0 * static_cast<double>(s.concealed) / static_cast<double>(s.frames);
  if (concealedPercent > limits.traceConcealmentPercent) {
    add(r, "trace-concealment", 0, 0,
        fixed(concealedPercent, 2) + " % of the frames were concealed (" + count(s.concealed) + " of " +
            count(s.frames) + "), above the limit of " + fixed(limits.traceConcealmentPercent, 2) + " %.",
        "Check the network profile of this condition; raise the limit with --limit trace-concealment-percent=VALUE.");
  }
  if (s.delay.count > 0 && s.delay.p99 > limits.delayP99Ms) {
    add(r, "trace-delay", 0, 0,
        "The jitter-buffer delay's 99th percentile is " + fixed(s.delay.p99, 3) + " ms, above the limit of " +
            fixed(limits.delayP99Ms, 3) + " ms.",
        "Check the receive and play-out times of the trace; raise the limit with --limit delay-p99-ms=VALUE.");
  }
}

// Checks the items in file order, each against the one before it, the trace's span and the limits.
// It needs the finished summary and mapped items. One item can get several findings, but at most
// one from the chain of span and length checks.
void findItemFaults(Report& r, const ItemsFile& file, const Limits& limits) {
  const TraceSummary& s = r.summary;
  const double frame = static_cast<double>(s.frameMs);
  if (file.linesAfter > 0) {
    add(r, "segmentation-data-after-end", file.endLine, 0,
        count(file.linesAfter) + " item line" + (file.linesAfter == 1 ? "" : "s") + " follow line " +
            count(file.endLine) + ", which has fewer than eight fields and ends the items; velmark maps none of them.",
        "Remove the short or blank line " + count(file.endLine) + " from the segmentation file.");
  }
  // A suspected rate silences the checks of trace span and length change below, as a wrong rate
  // would set them off for item after item. Order, overlap, failed mapping and concealment are
  // still reported.
  const std::uint32_t rate = suspectedRate(r);
  if (rate != 0) {
    add(r, "fs-suspect", 0, 0,
        "The items do not fit the trace at " + count(r.Fs) + " Hz but do at " + count(rate) + " Hz: was " +
            count(rate) + " meant?",
        "Give the rate the segmentation file was made at with --fs.");
  }
  bool lateStart = false;
  if (rate == 0 && s.timestamped > 0 && s.firstMs >= limits.lateStartMs) {
    std::uint64_t before = 0;
    // Counts the items that would each be reported as starting before the trace; one finding then
    // stands for all of them.
    for (const ItemReport& item : r.items) before += item.beginMs < s.firstMs ? 1 : 0;
    if (before > 0) {
      lateStart = true;
      add(r, "trace-starts-late", 0, 0,
          "The trace's first timestamp is " + fixed(s.firstMs, 0) + " ms, and " + count(before) + " item" +
              (before == 1 ? " starts" : "s start") + " before it, so their starts are extrapolated.",
          "Check that the trace and the segmentation file belong together and start at the same time.");
    }
  }
  for (std::size_t k = 0; k < r.items.size(); ++k) {
    const ItemReport& item = r.items[k];
    const std::uint64_t number = k + 1;
    // The neighbours are compared as listed. If the item before spans 0 to 1000 ms, a start at 900
    // ms overlaps it by 100 ms, and a negative start is out of order instead.
    if (k > 0) {
      const ItemReport& before = r.items[k - 1];
      if (item.beginMs < before.beginMs) {
        add(r, "item-out-of-order", item.lineNumber, number,
            "Item " + count(number) + " starts before the item before it (line " + count(before.lineNumber) + ").",
            "List the items in the order of their starts.");
      } else if (item.beginMs < before.endMs) {
        add(r, "item-overlap", item.lineNumber, number,
            "Item " + count(number) + " starts " + fixed(before.endMs - item.beginMs, 3) +
                " ms before the item before it (line " + count(before.lineNumber) + ") ends.",
            "Check the starts and lengths in the segmentation file.");
      }
    }
    if (!item.mapped) {
      add(r, "item-failed", item.lineNumber, number, item.failure,
          "Check the item's start and length, and the rate given with --fs.");
      // Without a mapping there are no mapped samples to compare, so the remaining checks do not
      // apply.
      continue;
    }
    // Both lengths are taken at r.Fs, so their difference is what the mapping changed.
    const double sentMs = item.length / r.Fs * 1000.0;
    const double mappedMs = static_cast<double>(item.samples.length) / r.Fs * 1000.0;
    const double changeMs = mappedMs - sentMs;
    if (rate == 0 && item.beginMs < s.firstMs) {
      // Under a late start the trace's finding says it for all of them.
      if (!lateStart) {
        add(r, "item-starts-before-trace", item.lineNumber, number,
            "Item " + count(number) + " starts at " + fixed(item.beginMs, 3) + " ms, before the first timestamp (" +
                fixed(s.firstMs, 0) + " ms): its start is extrapolated.",
            "Check that the trace covers the whole of the concatenated signal.");
      }
    } else if (rate == 0 && item.endMs > s.lastMs + frame) {
      add(r, "item-past-trace-end", item.lineNumber, number,
          "Item " + count(number) + " ends at " + fixed(item.endMs, 3) + " ms, past the trace's last frame (" +
              fixed(s.lastMs, 0) + " ms): its end is clamped to the last frame played.",
          "Check that the trace covers the whole of the concatenated signal.");
    } else if (rate == 0 && item.betweenFrames) {
      add(r, "item-shorter-than-frame", item.lineNumber, number,
          "Item " + count(number) + " starts and ends between the same two timestamped frames, so its end is mapped "
              "through the next segment: mapped length " + fixed(item.lengthSeconds * 1000.0, 3) +
              " ms, straight through its own segment " + fixed(item.straightSeconds * 1000.0, 3) + " ms.",
          "Make items at least one frame long.");
    } else if (rate == 0 &&
               std::abs(changeMs) > std::max(limits.lengthChangePercent / 100.0 * std::abs(sentMs), limits.lengthChangeMs)) {
      add(r, "item-length-change", item.lineNumber, number,
          "Item " + count(number) + " was mapped to " + fixed(mappedMs, 3) + " ms from " + fixed(sentMs, 3) +
              " ms: a change of " + fixed(changeMs, 3) + " ms.",
          "Listen to the item; the limit is the larger of --limit length-change-percent and length-change-ms.");
    }
    // The two counts are disjoint here: 95 frames and 5 concealed ones make 100 played and a share
    // of 5 %. An item with none played gets 0 rather than a division by zero.
    const std::uint64_t played = item.frames + item.concealed;
    const double share = played == 0 ? 0 : 100.0 * static_cast<double>(item.concealed) / static_cast<double>(played);
    if (share > limits.itemConcealmentPercent) {
      add(r, "item-concealment", item.lineNumber, number,
          fixed(share, 2) + " % of item " + count(number) + "'s frames were concealed (" + count(item.concealed) +
              " of " + count(played) + ").",
          "Listen to the item; raise the limit with --limit item-concealment-percent=VALUE.");
    }
  }
}

// The notes that the rules fail on become warnings; then the verdict.
void judge(Report& r, const Rules& rules) {
  // Only notes are raised; errors and warnings keep their severity. This has to precede verdictOf,
  // which would otherwise judge the old severities.
  for (Finding& f : r.findings) {
    if (f.severity == Severity::Note && std::find(rules.failOn.begin(), rules.failOn.end(), f.id) != rules.failOn.end()) {
      f.severity = Severity::Warning;
    }
  }
  r.verdict = verdictOf(r.findings);
}

}  // namespace

// Adds up the verdicts of all reports; with no reports it is a default Verdict.
Verdict overallVerdict(const std::vector<Report>& reports) {
  Verdict all;
  for (const Report& r : reports) all += r.verdict;
  return all;
}

// Reads one trace and returns its complete report, for a valid trace or a refused one. It changes
// nothing in `options`, so calls for several traces can share one ItemsFile.
Report buildReport(const std::string& tracePath, const ReportOptions& options) {
  const ItemsFile* items = options.items;
  const std::uint32_t Fs = options.Fs;
  const Limits& limits = options.rules.limits;
  Report r;
  r.tracePath = tracePath;
  r.withItems = items != nullptr;
  r.Fs = Fs;
  // The report gets its own copy, because the mapping results are written into the items.
  if (items != nullptr) r.items = items->items;
  MappingWalks walks;
  // The walks are added in item order, so that index k in walks.finish below means r.items[k].
  for (const ItemReport& item : r.items) walks.add(samplesToSeconds(item.start, Fs), samplesToSeconds(item.length, Fs));
  Summarizer summarizer;
  std::optional<ItemSpans> spans;
  if (items != nullptr) spans.emplace(r.items);
  Gatherer gatherer{walks, summarizer, spans};
  std::int64_t wraps = 0;
  {
    // While this scope lasts, the trace's messages are collected in the report instead of being
    // printed, which lets the caller choose when to show them.
    const DiagnosticSink keep = [&r](std::string_view message) { r.traceMessages += message; };
    const DiagnosticScope scope(keep);
    r.traceValid = passTraceFile(tracePath, gatherer, &wraps);
  }
  // This and the next check come before the validity test because a header or a short line may be
  // the very reason why the trace is refused.
  if (gatherer.headerLine != 0) {
    add(r, "trace-header-without-hash", gatherer.headerLine, 0,
        "Line " + count(gatherer.headerLine) + ", the trace's first data line, is a header: velmark reads it as a "
            "frame or as the end of the data.",
        "Start the header line with # so that it is a comment.");
  }
  if (gatherer.linesAfter > 0) {
    add(r, "trace-data-after-end", gatherer.endLine, 0,
        count(gatherer.linesAfter) + " data line" + (gatherer.linesAfter == 1 ? "" : "s") + " follow line " +
            count(gatherer.endLine) + ", which has fewer than five fields and ends the data; velmark reads none of them.",
        "Remove the blank or short line " + count(gatherer.endLine) + " from the trace.");
  }
  if (!r.traceValid) {
    add(r, "trace-invalid", 0, 0, oneLine(r.traceMessages),
        "Fix the trace: velmark refuses it with these messages.");
    // The items were never mapped, so they are dropped rather than shown with empty results. The
    // summary and timeline also keep their defaults.
    r.items.clear();
    judge(r, options.rules);
    return r;
  }
  r.summary = summarizer.finish(wraps);
  r.timeline = summarizer.timeline();
  r.delayColumns = summarizer.delayColumns();
  if (items != nullptr) {
    // The frame length is known only now, after the summarizer has seen every step.
    spans->finish(r.summary.frameMs);
    for (std::size_t k = 0; k < r.items.size(); ++k) {
      ItemReport& item = r.items[k];
      std::string message;
      // A sink for each item keeps its messages apart, so that a failure text belongs to that item
      // alone.
      const DiagnosticSink keep = [&message](std::string_view text) { message += text; };
      const DiagnosticScope scope(keep);
      // The conversion to samples runs only when the walk succeeded, since it takes the seconds
      // that the walk wrote.
      item.mapped = walks.finish(k, item.startSeconds, item.lengthSeconds) &&
                    backToSamples(Fs, item.startSeconds, item.lengthSeconds, item.samples);
      if (!item.mapped) item.failure = oneLine(message);
    }
  }
  findTraceFaults(r, limits);
  if (items != nullptr) findItemFaults(r, *items, limits);
  // Trace findings first, then by item, each group in the order of its checks.
  std::stable_sort(r.findings.begin(), r.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.item < b.item; });
  judge(r, options.rules);
  return r;
}

}  // namespace velmark::report
