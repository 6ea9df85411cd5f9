#include "condition_run.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "api/trace_access.hpp"
#include "batch/rewrite.hpp"
#include "cut/audio_file.hpp"
#include "cut/cut_run.hpp"
#include "platform/folders.hpp"
#include "programs/system_reason.hpp"
#include "programs/whole_file.hpp"
#include "report/render.hpp"
#include "json/json.hpp"
#include "summary/report.hpp"
#include "trace/diagnostics.hpp"
#include "trace/mapping.hpp"

namespace velmark::run {
namespace {

std::string number(double value) { return jsonNumber(value); }
// To the microsecond: the page needs no more, and stays small.
std::string rounded(double value) { return number(std::round(value * 1000.0) / 1000.0); }

// Every occurrence of `from` in `text` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again. An empty `from` leaves the text as it is, since it would match at every position
  // without end.
  for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The folder of its own has a name made up for this run: messages name it as the
// condition's, so that they are the same in every run. The cut's options are the
// conditions file's columns here.
std::string shownPaths(const std::string& text, const std::string& folder, const std::string& shownFolder) {
  return replaced(replaced(replaced(text, folder + "/", shownFolder + "/"), folder, shownFolder), cut::kRawNeedsOption,
                  "raw PCM needs the format column");
}

// What velmark-run says after velmark's messages when the items are not mapped: the
// check's finding on the first item that velmark cannot map, with the unit of the
// start that velmark gives bare, then its findings above a note on the whole trace
// and segmentation file, which tell why (data that ends early, the rate meant);
// empty when the check finds no such item.
std::string mapContext(const summary::Report& r) {
  const auto failed = std::find_if(r.findings.begin(), r.findings.end(),
                                   [](const summary::Finding& f) { return f.id == "item-failed"; });
  if (failed == r.findings.end() || failed->item == 0 || failed->item > r.items.size()) return {};
  std::string line = "velmark-run: " + failed->message;
  const summary::ItemReport& item = r.items[failed->item - 1];
  if (const std::string_view prefix = kInvalidStartMessage; item.failure.starts_with(prefix)) {
    std::string_view start = std::string_view(item.failure).substr(prefix.size());
    start = start.substr(0, start.find(';'));
    line += " (velmark's start position " + std::string(start) + " is in seconds: sample " + number(item.start) +
            " at " + std::to_string(r.Fs) + " Hz)";
  }
  for (const summary::Finding& f : r.findings) {
    if (f.item == 0 && f.severity != summary::Severity::Note) line += ". " + f.message;
  }
  return line + "\n";
}

// The cut's result for item `k`; null when it has none.
const cut::ItemResult* cutResult(const cut::CutOutcome* cutOutcome, std::size_t k) {
  // The results may be fewer than the items, so the index is checked as well. The pointer leads
  // into the outcome and is good only as long as that lives unchanged.
  return cutOutcome != nullptr && k < cutOutcome->results.size() ? &cutOutcome->results[k] : nullptr;
}

// The messages as a JSON array of lines.
std::string messageArray(const std::string& messages) {
  std::string out = "[";
  for (std::size_t from = 0; from < messages.size();) {
    std::size_t end = messages.find('\n', from);
    if (end == std::string::npos) end = messages.size();
    out += (out.size() > 1 ? ", " : "") + jsonString(messages.substr(from, end - from));
    from = end + 1;
  }
  return out + "]";
}

// The delay's distribution at every 5 %, from the report's CDF columns (each column's
// upper edge): enough to draw the curves of many conditions over each other.
std::string delayCdf(const summary::Report& r) {
  // Gives 21 delays: the minimum, the 19 steps from 5 % to 95 %, and the maximum. Without delays,
  // columns or finite limits there is no curve, and the entry says null.
  const summary::Distribution& d = r.summary.delay;
  if (d.count == 0 || r.delayColumns.empty() || !std::isfinite(d.min) || !std::isfinite(d.max)) return "null";
  // The columns divide the range from minimum to maximum evenly.
  const double width = (d.max - d.min) / static_cast<double>(r.delayColumns.size());
  std::string out = "[";
  out += rounded(d.min);
  // `below` counts the delays in the columns before `c`. Both only grow, as each step wants more
  // than the last, so one pass over the columns serves all steps. With 40 delays from 0 to 100 ms
  // in 10 columns, the first two holding 8 and 4, step 4 wants 8 and gives the edge at 10 ms; step
  // 5 wants 10, moves on one column and gives 20 ms.
  std::uint64_t below = 0;
  std::size_t c = 0;
  for (int step = 1; step < 20; ++step) {
    const double wanted = static_cast<double>(d.count) * step / 20.0;
    while (c < r.delayColumns.size() && static_cast<double>(below + r.delayColumns[c]) < wanted) below += r.delayColumns[c++];
    // The limit keeps rounding, or a `c` past the last column, from giving a delay above the
    // maximum.
    out += ", " + rounded(std::min(d.max, d.min + static_cast<double>(c + 1) * width));
  }
  return out + ", " + rounded(d.max) + "]";
}

// A finding in words, as a row of the page says it: "id (item N): message".
std::string findingWords(const std::string& id, std::uint64_t item, const std::string& message) {
  return id + (item == 0 ? "" : " (item " + std::to_string(item) + ")") + ": " + message;
}

// How bad a note of the check is, to pick the worst: a note of the whole trace before
// one of an item (concealment before delay, an item's concealment before its length
// change), then by its figure (the concealed share, the change's size).
std::pair<int, double> noteWeight(const summary::Report& r, const summary::Finding& f) {
  static const char* const order[] = {"trace-concealment", "trace-delay", "item-concealment", "item-length-change"};
  int kind = 0;
  while (kind < 4 && f.id != order[kind]) ++kind;
  double figure = 0;
  if (f.item >= 1 && f.item <= r.items.size()) {
    const summary::ItemReport& item = r.items[f.item - 1];
    const std::uint64_t played = item.frames + item.concealed;
    figure = kind == 2 ? (played == 0 ? 0.0 : static_cast<double>(item.concealed) / static_cast<double>(played))
             : item.mapped ? std::abs(summary::lengthChange(item, r.Fs).ms)
                           : 0.0;
  }
  return {-kind, figure};
}

// What a condition's entry is made from; as it stands for a condition that has no
// results: failed, with nothing of its steps.
struct EntryParts {
  Verdict verdict = Verdict::Failed;
  std::string line;
  std::string messages;
  const summary::Report* report = nullptr;
  const cut::CutOutcome* cut = nullptr;
  bool checked = false;
  bool cutDone = false;
  std::vector<bool> flagged;  // each of the report's items
  std::string folder;         // the folder the steps wrote into, and as messages name it
  std::string shownFolder;
  const summary::Limits* limits = nullptr;  // what the check judged by; null: none ran
};

// The entry of summary.json and condition.json: one line of JSON.
std::string entryJson(const Condition& c, const EntryParts& p) {
  const summary::Report* r = p.report;
  const cut::CutOutcome* cutOutcome = p.cut;
  const std::size_t itemCount = r ? r->items.size() : 0;
  const auto flaggedCount = static_cast<std::uint64_t>(std::count(p.flagged.begin(), p.flagged.end(), true));
  const bool figures = r && r->traceValid;
  const summary::TraceSummary& s = figures ? r->summary : summary::TraceSummary{};
  const auto figure = [&](const std::string& text) { return figures ? text : std::string("null"); };
  std::string e = "{\"label\": " + jsonString(c.label) + ", \"verdict\": \"" + verdictName(p.verdict) +
                  "\", \"line\": \"" + p.line + "\"";
  e += ", \"check\": " + (r ? jsonString(r->verdict.word()) : std::string("null"));
  e += std::string(", \"report_html\": ") + (p.checked ? "true" : "false") + ", \"cut_json\": " + (p.cutDone ? "true" : "false");
  e += ", \"frames\": " + figure(std::to_string(s.frames));
  e += ", \"concealed_percent\": " +
       figure(rounded(s.frames == 0 ? 0.0 : 100.0 * static_cast<double>(s.concealed) / static_cast<double>(s.frames)));
  e += ", \"drops\": " + figure(std::to_string(s.dropped));
  // A ratio of two durations: to the millionth, as velmark-report's text gives it.
  e += ", \"stretch\": " + figure(std::isfinite(s.stretch) ? number(std::round(s.stretch * 1e6) / 1e6) : "null");
  e += ", \"delay_p50_ms\": " + figure(rounded(s.delay.p50)) + ", \"delay_p95_ms\": " + figure(rounded(s.delay.p95)) +
       ", \"delay_p99_ms\": " + figure(rounded(s.delay.p99));
  // What a jitter-buffer evaluation compares: time-scaling by direction, the delay's
  // mean and maximum, the clock drift and the network's RFC 3550 jitter.
  const summary::JitterBufferFigures& jb = s.jitterBuffer;
  e += ", \"delay_mean_ms\": " + figure(rounded(s.delay.mean)) + ", \"delay_max_ms\": " + figure(rounded(s.delay.max)) +
       ", \"accelerated\": " + figure(std::to_string(jb.accelerated)) + ", \"removed_ms\": " +
       figure(rounded(jb.removedMs)) + ", \"stretched\": " + figure(std::to_string(jb.stretched)) +
       ", \"added_ms\": " + figure(rounded(jb.addedMs)) + ", \"expand_percent\": " + figure(rounded(jb.expandPercent)) +
       ", \"clock_drift_ppm\": " + figure(rounded(jb.clockDriftPpm)) + ", \"clock_drift_uncertainty_ppm\": " +
       figure(rounded(jb.clockDriftUncertaintyPpm)) + ", \"jitter_ms\": " + figure(rounded(jb.jitterMs)) +
       ", \"jitter_max_ms\": " + figure(rounded(jb.jitterMaxMs));
  e += ", \"items_ok\": " + std::to_string(itemCount - flaggedCount) + ", \"items_flagged\": " + std::to_string(flaggedCount);
  const std::optional<double> offset = cutOutcome ? cutOutcome->verdict.offsetMs : std::nullopt;
  e += ", \"decoded_offset_ms\": " + (offset ? rounded(*offset) : std::string("null"));
  // The item whose length changed the most, with its sign.
  std::optional<double> largest;
  for (std::size_t k = 0; k < itemCount; ++k) {
    if (!r->items[k].mapped) continue;
    const double change = summary::lengthChange(r->items[k], c.Fs).ms;
    if (!largest || std::abs(change) > std::abs(*largest)) largest = change;
  }
  e += ", \"largest_length_change_ms\": " + (largest ? rounded(*largest) : std::string("null"));
  // The limits the figures were judged by, for the page to shade them by.
  if (p.limits != nullptr) {
    e += ", \"limits\": {\"concealed_percent\": " + number(p.limits->traceConcealmentPercent) +
         ", \"delay_p99_ms\": " + number(p.limits->delayP99Ms) + ", \"length_change_ms\": " +
         number(p.limits->lengthChangeMs) + "}";
  } else {
    e += ", \"limits\": null";
  }
  // Why, in words: the first error (then warning) finding of the check or the cut; for
  // a step that failed without one, its first message, else its line.
  static const std::vector<summary::Finding> none;
  const std::vector<summary::Finding>& checkFindings = r ? r->findings : none;
  std::string why;
  const auto firstOf = [&](summary::Severity severity) {
    for (const summary::Finding& f : checkFindings) {
      if (f.severity == severity) return findingWords(f.id, f.item, f.message);
    }
    return std::string();
  };
  std::uint64_t notes = 0;
  const summary::Finding* worstNote = nullptr;
  for (const summary::Finding& f : checkFindings) {
    if (f.severity != summary::Severity::Note) continue;
    ++notes;
    if (worstNote == nullptr || noteWeight(*r, f) > noteWeight(*r, *worstNote)) worstNote = &f;
  }
  std::string findings;
  std::string cutWhy;   // a finding of the whole cut says more than one of an item
  std::string itemWhy;
  for (const summary::Finding& f : checkFindings) {
    findings += std::string(findings.empty() ? "" : ", ") + "{\"from\": \"check\", \"id\": " + jsonString(f.id) +
                ", \"severity\": \"" + summary::severityName(f.severity) + "\", \"item\": " +
                (f.item == 0 ? "null" : std::to_string(f.item)) + ", \"message\": " + jsonString(f.message) + "}";
  }
  for (std::size_t k = 0; cutOutcome && k < cutOutcome->results.size(); ++k) {
    const cut::ItemResult& result = cutOutcome->results[k];
    if (!cut::failsRun(result.status)) continue;
    const std::string message = !result.message.empty()                          ? result.message
                                : result.status == cut::ItemStatus::Misaligned ? "its content is found at a lag beyond the tolerance"
                                                                               : "its sent content is not where the trace puts it";
    const std::string shown = shownPaths(message, p.folder, p.shownFolder);
    findings += std::string(findings.empty() ? "" : ", ") + "{\"from\": \"cut\", \"id\": \"item-" +
                cut::statusName(result.status) + "\", \"severity\": \"error\", \"item\": " + std::to_string(k + 1) +
                ", \"message\": " + jsonString(shown) + "}";
    if (itemWhy.empty()) itemWhy = findingWords(std::string("item-") + cut::statusName(result.status), k + 1, shown);
  }
  for (std::size_t k = 0; cutOutcome && k < cutOutcome->verdict.findings.size(); ++k) {
    const cut::RunFinding& f = cutOutcome->verdict.findings[k];
    findings += std::string(findings.empty() ? "" : ", ") + "{\"from\": \"cut\", \"id\": " + jsonString(f.id) +
                ", \"severity\": \"error\", \"item\": null, \"message\": " + jsonString(f.message) + "}";
    if (cutWhy.empty()) cutWhy = findingWords(f.id, 0, f.message);
  }
  if (p.verdict != Verdict::Ok) {
    why = firstOf(summary::Severity::Error);
    if (why.empty()) why = cutWhy;
    if (why.empty()) why = itemWhy;
    if (why.empty()) why = firstOf(summary::Severity::Warning);
    if (why.empty()) why = p.messages.substr(0, p.messages.find('\n'));
    if (why.empty()) why = p.line;
  }
  e += ", \"why\": " + (why.empty() ? std::string("null") : jsonString(why));
  e += ", \"notes\": " + std::to_string(notes) + ", \"worst_note\": " +
       (worstNote ? jsonString(findingWords(worstNote->id, worstNote->item, worstNote->message)) : std::string("null"));
  e += ", \"messages\": " + messageArray(p.messages);
  e += ", \"findings\": [" + findings;
  e += "], \"items\": [";
  for (std::size_t k = 0; k < itemCount; ++k) {
    const summary::ItemReport& item = r->items[k];
    const cut::ItemResult* result = cutResult(cutOutcome, k);
    e += std::string(k == 0 ? "" : ", ") + "{\"out\": " + jsonString(item.second) + ", \"length_change_ms\": " +
         (item.mapped ? rounded((static_cast<double>(item.samples.length) - item.length) * 1000.0 / c.Fs) : "null") +
         ", \"cut\": " + (result == nullptr ? std::string("null") : jsonString(cut::statusName(result->status))) +
         ", \"flagged\": " + (p.flagged[k] ? "true" : "false") + "}";
  }
  e += "], \"delay_cdf_ms\": " + (figures ? delayCdf(*r) : std::string("null")) + "}";
  return e;
}

}  // namespace

// These words are stored in the entries and compared by readEntryHead, so entries already written
// stop being readable if one of them changes.
const char* verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::Warnings: return "warnings";
    case Verdict::Errors: return "errors";
    case Verdict::Failed: return "failed";
  }
  return "";
}

std::string openedPath(const std::string& from, const std::string& written) {
  if (from.empty() || written.empty()) return written;
  const auto path = [](const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); };
  const std::u8string joined = (path(from) / path(written)).generic_u8string();
  return std::string(joined.begin(), joined.end());
}

ConditionOutcome runCondition(const Condition& c, const std::string& from, const StepOptions& options,
                              const Folder& folder, const std::string& shownFolder) {
  ConditionOutcome outcome;
  std::string messages;
  const DiagnosticSink keep = [&messages](FailureKind, std::string_view text) { messages += text; };
  const DiagnosticScope scope(keep);
  // What velmark-run writes itself; a failure of it is a failure of writing.
  const auto write = [&](const std::string& name, std::string_view text) {
    int error = 0;
    if (programs::writeNewFile(folder, name, text, error)) return true;
    messages += "velmark-run: cannot write " + shownFolder + "/" + name + ": " + programs::systemReason(error) + "\n";
    outcome.writeFailed = true;
    return false;
  };

  // Each input is read once, for every step: the trace stored (about 40 bytes a
  // frame) with what its text says, the items held; each step's messages about them
  // are those of its own read, told where the step tells them.
  summary::TraceText traceText;
  std::string traceMessages;
  FailureKind traceFailure = FailureKind::continued;
  std::optional<TraceData> trace;
  summary::ItemsFile items;
  std::string itemsMessages;
  bool itemsRead = false;
  try {
    const DiagnosticSink keepTrace = [&](FailureKind kind, std::string_view text) {
      traceMessages += text;
      if (kind != FailureKind::continued) traceFailure = kind;
    };
    const DiagnosticScope traceScope(keepTrace);
    trace = readTraceFileAs(openedPath(from, c.trace), c.trace, traceText);
  } catch (const std::bad_alloc&) {
    traceMessages += "velmark-run: out of memory reading the trace\n";
  }
  try {
    const DiagnosticSink keepItems = [&](FailureKind, std::string_view text) { itemsMessages += text; };
    const DiagnosticScope itemsScope(keepItems);
    itemsRead = summary::readItemsFile(openedPath(from, c.items), c.Fs, items, c.items);
  } catch (const std::bad_alloc&) {
    itemsMessages += "velmark-run: out of memory reading the items\n";
  }

  // Map: velmark -file, the library's one batch driver, into a trim file created in
  // the opened folder and kept open for the cut.
  const std::string trimShown = shownFolder + "/trim.txt";
  bool mapped = false;
  int error = 0;
  std::FILE* trim = createInFolder(folder, "trim.txt", 0666 & ~creationMask(), error);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> trimFile(trim, [](std::FILE* f) { return f ? std::fclose(f) : 0; });
  if (trim == nullptr) {
    messages += "velmark-run: cannot create " + trimShown + ": " + programs::systemReason(error) + "\n";
    outcome.writeFailed = true;
  } else {
    BatchEnd end = BatchEnd::TraceFailed;
    if (!trace) {
      messages += traceMessages;
    } else if (!itemsRead) {
      messages += itemsMessages;
      end = BatchEnd::Failed;
    } else {
      try {
        MappingWalks walks(c.Fs);
        Items held;
        for (const summary::ItemReport& item : items.items) {
          addItem(held, walks, item.start, item.length, item.first, item.second);
        }
        end = rewriteItemsInto(held, walks, c.items, trim, trimShown, c.Fs, TraceDataAccess::trace(*trace));
      } catch (const std::bad_alloc&) {
        writeFixedMessage(FailureKind::outOfMemory, "Out of memory reading undo_concat input file:", c.items);
        end = BatchEnd::Failed;
      }
    }
    mapped = end == BatchEnd::Done;
    if (std::ferror(trim)) outcome.writeFailed = true;
    // velmark -file's summary line; the trace's own messages end with theirs.
    if (end == BatchEnd::Failed) writeFixedMessage(FailureKind::continued, "Failed to process undo_concat file!");
  }
  // A failed rewriting leaves the lines before its failure: no half trim file stays.
  // Closed first: Windows removes no file that is open.
  if (trim != nullptr && !mapped) {
    trimFile.reset();
    trim = nullptr;
    removeInFolder(folder, "trim.txt");
  }

  // Check: velmark-report --json (and --html).
  bool checked = false;
  std::optional<summary::Report> r;
  try {
    if (!itemsRead) {
      messages += itemsMessages;
    } else {
      const summary::ReportOptions reportOptions{c.Fs, &items, options.rules};
      r = trace ? summary::buildReport(TraceDataAccess::trace(*trace), traceText, c.trace, reportOptions)
                : summary::buildReport(traceText, traceMessages, traceFailure, c.trace, reportOptions);
      messages += r->traceMessages;
      checked = r->traceValid;
      if (!write("report.json", reportJson(*r)) || (r->traceValid && !write("report.html", report::htmlPage(*r)))) {
        checked = false;
      }
    }
  } catch (const std::bad_alloc&) {
    messages += "velmark-run: out of memory checking the trace\n";
    checked = false;
  }
  if (!mapped && r) messages += mapContext(*r);

  // Cut and verify: velmark-cut --json, into the items folder made in the opened
  // folder and opened without following links.
  const bool cutAsked = !c.decoded.empty();
  bool cutDone = false;
  std::optional<cut::CutOutcome> cutOutcome;
  if (cutAsked && mapped) {
    cut::CutOptions cutOptions;
    cutOptions.trimFile = trimShown;
    cutOptions.trimStream = trim;
    cutOptions.into = shownFolder + "/items";
    if (!c.format.empty()) cutOptions.raw = cut::RawFormat{*cut::rawEncodingNamed(c.format), c.channels == 0 ? 1 : c.channels};
    cutOptions.Fs = c.Fs;
    cutOptions.json = true;
    cutOptions.quiet = true;
    cutOptions.verify = !c.sent.empty();
    cutOptions.sent = c.sent;
    cutOptions.sentOpened = openedPath(from, c.sent);
    cutOptions.sentItems = cutOptions.verify ? c.items : std::string();
    cutOptions.trace = cutOptions.verify ? c.trace : std::string();
    std::vector<cut::SentItem> sentItems;
    for (const summary::ItemReport& item : items.items) sentItems.push_back({item.lineNumber, item.start, item.length});
    cutOptions.heldSentItems = &sentItems;
    cutOptions.heldTrace = &*trace;  // mapped: the trace is good
    // The decoded file is the items' IN, found from the conditions file's folder.
    cutOptions.decoded = c.decoded;
    cutOptions.from = from.empty() ? std::string(".") : from;
    try {
      std::rewind(trim);
      if (!createSubfolder(folder, "items", error) || !openSubfolder(folder, "items", false, cutOptions.intoFolder, error)) {
        messages += "velmark-run: cannot create " + cutOptions.into + ": " + programs::systemReason(error) + "\n";
        outcome.writeFailed = true;
      } else {
        cutOutcome = cut::cutItems(cutOptions);
        messages += cutOutcome->messages;
        outcome.interrupted = cutOutcome->interrupted;
        for (const cut::ItemResult& result : cutOutcome->results) outcome.writeFailed = outcome.writeFailed || result.writeFailed;
        cutDone = !cutOutcome->shown.empty() && write("cut.json", cutOutcome->shown);
      }
    } catch (const std::bad_alloc&) {
      messages += "velmark-run: out of memory cutting the items\n";
    }
  }
  outcome.messages = shownPaths(messages, shownFolder, shownFolder);

  // The judgement: a step that failed, then the check's verdict and the cut's items.
  bool itemFailed = false;
  std::uint64_t misjudged = 0;  // misaligned or mismatched items, and findings of the whole cut
  if (cutOutcome) {
    for (const cut::ItemResult& result : cutOutcome->results) {
      itemFailed = itemFailed || result.status == cut::ItemStatus::Failed;
      misjudged += result.status == cut::ItemStatus::Misaligned || result.status == cut::ItemStatus::Mismatch ? 1 : 0;
    }
    misjudged += cutOutcome->verdict.findings.size();
  }
  const bool failed = !mapped || !checked || (cutAsked && (!cutDone || itemFailed));
  outcome.verdict = failed                                     ? Verdict::Failed
                    : r->verdict.errors > 0 || misjudged > 0 ? Verdict::Errors
                    : r->verdict.warnings > 0                 ? Verdict::Warnings
                                                              : Verdict::Ok;

  // The items: flagged by a finding above a note, or by their cut.
  const std::size_t itemCount = r ? r->items.size() : 0;
  std::vector<bool> flagged(itemCount, false);
  if (r) {
    for (const summary::Finding& f : r->findings) {
      if (f.item >= 1 && f.item <= itemCount && f.severity != summary::Severity::Note) flagged[f.item - 1] = true;
    }
  }
  std::uint64_t flaggedCount = 0;
  for (std::size_t k = 0; k < itemCount; ++k) {
    const cut::ItemResult* result = cutResult(cutOutcome ? &*cutOutcome : nullptr, k);
    if (result != nullptr && result->status != cut::ItemStatus::Ok && result->status != cut::ItemStatus::Unverifiable) {
      flagged[k] = true;
    }
    flaggedCount += flagged[k] ? 1 : 0;
  }

  // Its line: plain words and numbers only, so that it reads back without unescaping.
  std::string line = "check ";
  line += !checked ? "failed" : r->verdict.word();
  line += ", items " + std::to_string(itemCount - flaggedCount) + " ok " + std::to_string(flaggedCount) + " flagged";
  if (!mapped) line += ", map failed";
  if (cutAsked) line += !mapped ? ", not cut" : !cutDone ? ", cut failed" : itemFailed ? ", items failed to cut" : "";
  // The whole cut's findings by their ids (words and dashes).
  for (std::size_t k = 0; cutOutcome && k < cutOutcome->verdict.findings.size(); ++k) {
    line += ", " + cutOutcome->verdict.findings[k].id;
  }
  outcome.line = line;

  outcome.entry = entryJson(c, EntryParts{outcome.verdict, line, outcome.messages, r ? &*r : nullptr,
                                          cutOutcome ? &*cutOutcome : nullptr, checked, cutDone, flagged, shownFolder,
                                          shownFolder, &options.rules.limits});
  return outcome;
}

namespace {

// A strict reader of one JSON text (RFC 8259), keeping only the top-level object's
// string members: enough to take a stored entry back, and to refuse one that is
// not whole.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The text is one object, and only blanks after it; no object repeats a key.
  bool wholeObject(std::map<std::string, std::string>& strings) {
    space();
    if (!peek('{') || !object(&strings, 0)) return false;
    space();
    return at_ == text_.size();
  }

 private:
  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++at_;
    return true;
  }
  void space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
  }
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }
  bool digits() {
    const std::size_t from = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > from;
  }
  bool number() {
    take('-');
    if (!take('0') && !digits()) return false;  // no leading zero: "0" or a digit from 1
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }
  bool hex(unsigned& code) {
    code = 0;
    for (int i = 0; i < 4; ++i, ++at_) {
      if (at_ >= text_.size()) return false;
      const char c = text_[at_];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      code = code * 16 + static_cast<unsigned>(digit);
    }
    return true;
  }
  static void utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        const std::size_t length = utf8Sequence(text_.substr(at_));
        if (length == 0) return false;
        out.append(text_.substr(at_, length));
        at_ += length;
        continue;
      }
      if (++at_ >= text_.size()) return false;
      const char e = text_[at_++];
      static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
      if (const std::size_t k = kFrom.find(e); k != std::string_view::npos) {
        out += kTo[k];
        continue;
      }
      unsigned code = 0;
      if (e != 'u' || !hex(code) || (code >= 0xDC00 && code < 0xE000)) return false;
      if (code >= 0xD800 && code < 0xDC00) {
        unsigned low = 0;
        if (!word("\\u") || !hex(low) || low < 0xDC00 || low >= 0xE000) return false;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      }
      utf8(out, code);
    }
    return false;
  }
  bool value(int depth) {
    if (depth > 64) return false;
    std::string ignored;
    if (peek('{')) return object(nullptr, depth + 1);
    if (peek('"')) return string(ignored);
    if (take('[')) {
      space();
      if (take(']')) return true;
      do {
        space();
        if (!value(depth + 1)) return false;
        space();
      } while (take(','));
      return take(']');
    }
    return word("true") || word("false") || word("null") || number();
  }
  bool object(std::map<std::string, std::string>* strings, int depth) {
    take('{');
    std::set<std::string> keys;
    space();
    if (take('}')) return true;
    do {
      space();
      std::string key;
      if (!string(key) || !keys.insert(key).second) return false;
      space();
      if (!take(':')) return false;
      space();
      if (strings != nullptr && peek('"')) {
        if (!string((*strings)[key])) return false;
      } else if (!value(depth)) {
        return false;
      }
      space();
    } while (take(','));
    return take('}');
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

bool readEntry(const std::string& text, std::string& label, Verdict& verdict, std::string& line) {
  std::map<std::string, std::string> strings;
  if (!JsonReader(text).wholeObject(strings)) return false;
  const auto found = [&](const char* key, std::string& value) {
    const auto at = strings.find(key);
    if (at == strings.end()) return false;
    value = at->second;
    return true;
  };
  std::string word;
  if (!found("label", label) || !found("verdict", word) || !found("line", line)) return false;
  for (const Verdict v : {Verdict::Ok, Verdict::Warnings, Verdict::Errors, Verdict::Failed}) {
    if (word == verdictName(v)) {
      verdict = v;
      return true;
    }
  }
  return false;
}

std::string missingEntry(const Condition& c, const std::string& why) {
  // The defaults do the work: verdict Failed, no report and no cut, hence null figures, empty
  // lists and 0 items. `why` becomes the line and has to keep to its plain characters, or
  // readEntryHead refuses the entry.
  EntryParts parts;
  parts.line = why;
  return entryJson(c, parts);
}

}  // namespace velmark::run
