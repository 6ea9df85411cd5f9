#include "report.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "trace/diagnostics.hpp"
#include "trace/driver.hpp"
#include "trace/samples.hpp"
#include "trace/steps.hpp"

namespace velmark::summary {
namespace {

std::string fixed(double value, int decimals) { return formatFixed(value, decimals).c_str(); }
std::string count(std::uint64_t n) { return std::to_string(n); }

// Where play-out time jumped by more than the limit with nothing played.
struct PlayoutGaps {
  std::uint64_t count = 0;
  std::uint64_t firstLine = 0;  // the line after the first jump...
  double firstFrom = 0.0, firstTo = 0.0;  // ...and the play-out times on either side
  std::uint64_t largestLine = 0;
  double largest = 0.0;
};

// Everything the report gathers from each entry of a validated trace.
struct Gatherer {
  MappingWalks& walks;
  Summarizer& summarizer;
  std::optional<ItemSpans>& spans;
  double gapLimitMs;
  bool walking = true;
  PlayoutGaps gaps = {};
  bool played = false;
  double lastPlay = 0.0;
  // Play-out steps in whole ms, from 1 to 1024 ms: the most common is the frame's.
  std::vector<std::uint64_t> playSteps = std::vector<std::uint64_t>(1025, 0);

  bool step(const TraceEntry& entry) {
    if (walking) walking = walks.step(entry);
    summarizer.step(entry);
    if (spans) spans->step(entry);
    if (played) {
      const double step = entry.playTime - lastPlay;
      if (step >= 0.5 && step < 1024.5) ++playSteps[static_cast<std::size_t>(step + 0.5)];
      if (step > gapLimitMs) {
        if (gaps.count++ == 0) {
          gaps.firstLine = static_cast<std::uint64_t>(entry.lineNumber);
          gaps.firstFrom = lastPlay;
          gaps.firstTo = entry.playTime;
        }
        if (step > gaps.largest) {
          gaps.largest = step;
          gaps.largestLine = static_cast<std::uint64_t>(entry.lineNumber);
        }
      }
    }
    played = true;
    lastPlay = entry.playTime;
    return true;
  }
  // The most common play-out step in whole ms; 0 without one.
  std::int64_t playStepMs() const {
    std::size_t best = 0;
    for (std::size_t ms = 1; ms < playSteps.size(); ++ms) {
      if (playSteps[ms] > playSteps[best]) best = ms;
    }
    return static_cast<std::int64_t>(best);
  }
};

// One pass over the file: the entries to the gatherer, the text to its looks.
struct FilePass {
  Gatherer& entries;
  TraceText& text;
  void seen(const TraceEntry& entry) { text.seen(entry); }
  bool step(const TraceEntry& entry) { return entries.step(entry); }
  void otherLine(std::string_view line, std::int64_t number) { text.otherLine(line, number); }
  void dataEnded(LineReader& reader, std::int64_t lineCounter) { text.dataEnded(reader, lineCounter); }
};

// The messages as one sentence list: each line without its line end, joined by "; ".
std::string oneLine(const std::string& messages) {
  std::string out;
  std::size_t from = 0;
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

// The sent time that the trace covers ends a frame after its last timestamp.
double traceEndMs(const TraceSummary& s) { return s.lastMs + static_cast<double>(s.frameMs); }

// How far concatenated items may end from the trace's end and still fill it: 4 % of
// the trace (the nearest two common rates, 44100 and 48000 Hz, lie 8 % apart), and
// at least two frames (a trace whose last frames were lost ends that much early).
double fillToleranceMs(const TraceSummary& s) {
  return std::max(2.0 * static_cast<double>(s.frameMs), 0.04 * (traceEndMs(s) - s.firstMs));
}

// Whether the items, read at rate `rate`, fill the trace as concatenated items do:
// every sent span lies within its timestamps and the last ends at its end, both
// within the fill tolerance. `end` receives the latest end in ms.
bool itemsFill(const Report& r, std::uint32_t rate, double& end) {
  const double tolerance = fillToleranceMs(r.summary);
  const double traceEnd = traceEndMs(r.summary);
  end = -std::numeric_limits<double>::infinity();
  for (const ItemReport& item : r.items) {
    const double begin = item.start / rate * 1000.0;
    const double finish = (item.start + item.length) / rate * 1000.0;
    if (!std::isfinite(begin) || !std::isfinite(finish)) return false;
    end = std::max(end, std::max(begin, finish));
    if (std::min(begin, finish) < r.summary.firstMs - tolerance || std::max(begin, finish) > traceEnd + tolerance) {
      return false;
    }
  }
  return !r.items.empty() && end >= traceEnd - tolerance;
}

// The common rate at which the items fill the trace when they do not at the given
// one (they run past it, or end far before it); 0 when there is none. Of several, the
// one whose items end nearest the trace's end.
std::uint32_t suspectedRate(const Report& r) {
  double end = 0;
  if (r.items.empty() || r.summary.timestamped == 0 || itemsFill(r, r.Fs, end)) return 0;
  std::uint32_t best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const std::uint32_t rate : kCommonRates) {
    if (rate == r.Fs || !itemsFill(r, rate, end)) continue;
    const double distance = std::abs(traceEndMs(r.summary) - end);
    if (distance < bestDistance) {
      best = rate;
      bestDistance = distance;
    }
  }
  return best;
}

// A number of seconds with one decimal, or as many more (up to six) as it takes to
// tell it from `other`.
std::string secondsApart(double ms, double otherMs) {
  int decimals = 1;
  while (decimals < 6 && fixed(ms / 1000.0, decimals) == fixed(otherMs / 1000.0, decimals)) ++decimals;
  return fixed(ms / 1000.0, decimals);
}

// The audio rate whose samples per ms the timestamp step is, times the play-out step:
// timestamps written in samples. 0 when there is none. (No step in ms is 8 or more
// times the play-out step, so a wider list of rates costs nothing here.)
std::uint32_t timestampRate(std::int64_t frameMs, std::int64_t playStepMs) {
  if (frameMs <= 0 || playStepMs <= 0) return 0;
  for (const std::uint32_t rate : {8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
    const double inSamples = static_cast<double>(rate) / 1000.0 * static_cast<double>(playStepMs);
    if (std::abs(static_cast<double>(frameMs) - inSamples) <= 0.02 * inSamples) return rate;
  }
  return 0;
}

void findTraceFaults(Report& r, const Gatherer& gatherer, const Limits& limits) {
  const TraceSummary& s = r.summary;
  if (const std::uint32_t rate = timestampRate(s.frameMs, gatherer.playStepMs())) {
    const std::string perMs = formatGeneral(rate / 1000.0).c_str();
    add(r, "trace-timestamp-units", 0, 0,
        "The timestamps step by " + count(static_cast<std::uint64_t>(s.frameMs)) + " per frame where play-out steps by " +
            count(static_cast<std::uint64_t>(gatherer.playStepMs())) + " ms: " + perMs +
            " times as far, the samples per ms at " + count(rate) + " Hz; the timestamps are in samples, not ms.",
        "Write the trace's timestamps in ms (divided by " + perMs + "): velmark maps every position through them.");
  }
  if (gatherer.gaps.count > 0) {
    const PlayoutGaps& g = gatherer.gaps;
    std::string message = "Play-out time jumps by " + fixed(g.firstTo - g.firstFrom, 3) + " ms at line " +
                          count(g.firstLine) + " (from " + fixed(g.firstFrom, 3) + " to " + fixed(g.firstTo, 3) +
                          " ms) with nothing played, more than the limit of " + fixed(limits.playoutGapMs, 3) + " ms";
    if (g.count > 1) {
      message += " (" + count(g.count) + " such jumps, the largest " + fixed(g.largest, 3) + " ms at line " +
                 count(g.largestLine) + ")";
    }
    add(r, "trace-playout-gap", g.firstLine, 0, message + ": lines are missing from the trace.",
        "Take the trace as the decoder wrote it, every frame played; raise the limit with --limit "
        "playout-gap-ms=VALUE.");
  }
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
  const JitterBufferFigures& jb = s.jitterBuffer;
  // Timestamps in samples make a steep slope of their own, which that finding names.
  const bool inSamples = !r.findings.empty() && r.findings.back().id == "trace-timestamp-units";
  if (!inSamples && std::abs(jb.clockDriftPpm) - jb.clockDriftUncertaintyPpm > limits.clockDriftPpm) {
    add(r, "trace-clock-drift", 0, 0,
        "The receive times drift from the timestamps by " + fixed(jb.clockDriftPpm, 1) + " ppm (+-" +
            fixed(jb.clockDriftUncertaintyPpm, 1) + "), above the limit of " + fixed(limits.clockDriftPpm, 1) +
            " ppm: the sender's and the receiver's clocks run apart.",
        "The jitter buffer must make up for the drift by time-scaling; raise the limit with --limit "
        "clock-drift-ppm=VALUE.");
  }
}

// A token of someone else's file, quoted in a message: at most 40 bytes of it.
std::string quotedToken(const std::string& token) {
  return "'" + (token.size() <= 40 ? token : token.substr(0, 37) + "...") + "'";
}

void findItemFaults(Report& r, const ItemsFile& file, const TraceText& text, const Limits& limits,
                    std::uint64_t framesAfterItems) {
  const TraceSummary& s = r.summary;
  const double frame = static_cast<double>(s.frameMs);
  if (file.linesAfter > 0) {
    add(r, "segmentation-data-after-end", file.endLine, 0,
        count(file.linesAfter) + " item line" + (file.linesAfter == 1 ? "" : "s") + " follow line " +
            count(file.endLine) + ", which has fewer than eight fields and ends the items; velmark maps none of them.",
        "Remove the short or blank line " + count(file.endLine) + " from the segmentation file.");
  }
  // An empty file, or one of something else (velmark maps nothing and succeeds): not
  // said when item lines follow a short first line, which the finding above tells.
  if (file.items.empty() && file.linesAfter == 0) {
    add(r, "segmentation-no-items", 0, 0,
        "The segmentation file holds no item line (a line of eight fields or more): velmark maps nothing.",
        "Give the segmentation file of the concatenated signal, one line per item.");
  }
  // A trace whose data ends early says nothing about the rate.
  const std::uint32_t rate = text.linesAfter > 0 ? 0 : suspectedRate(r);
  if (rate != 0) {
    double end = 0;
    itemsFill(r, r.Fs, end);
    add(r, "fs-suspect", 0, 0,
        end > traceEndMs(s)
            ? "The items do not fit the trace at " + count(r.Fs) + " Hz but do at " + count(rate) + " Hz: was " +
                  count(rate) + " meant?"
            : "The items end at " + fixed(end / 1000.0, 3) + " s at " + count(r.Fs) + " Hz, far before the trace (" +
                  fixed(traceEndMs(s) / 1000.0, 3) + " s), but fill it at " + count(rate) + " Hz: was " +
                  count(rate) + " meant?",
        "Give the rate the segmentation file was made at with --fs.");
  }
  // Items of a shorter condition: the trace plays on normally well past them. (A
  // rate that fills the trace, timestamps in samples and a short line that ended the
  // items say it better, each in a finding of its own.)
  const bool timestampsInSamples =
      std::any_of(r.findings.begin(), r.findings.end(), [](const Finding& f) { return f.id == "trace-timestamp-units"; });
  if (rate == 0 && file.linesAfter == 0 && !timestampsInSamples && !r.items.empty() && s.timestamped > 0) {
    const double afterMs = static_cast<double>(framesAfterItems) * frame;
    const double traceMs = traceEndMs(s) - s.firstMs;
    if (afterMs > 2.0 * frame && afterMs > limits.traceAfterItemsPercent / 100.0 * traceMs) {
      double end = -std::numeric_limits<double>::infinity();
      for (const ItemReport& item : r.items) end = std::max(end, item.endMs);
      add(r, "segmentation-ends-early", 0, 0,
          "The items end at " + fixed(end / 1000.0, 3) + " s, and the trace plays on normally for " +
              fixed(afterMs / 1000.0, 3) + " s more (" + count(framesAfterItems) + " frames with a timestamp, " +
              fixed(100.0 * afterMs / traceMs, 1) + " % of the trace): the items cover only part of it.",
          "Check that the segmentation file is this condition's; a file of a shorter condition maps its items, but "
          "not all of the trace; raise the limit with --limit trace-after-items-percent=VALUE.");
    }
  }
  bool lateStart = false;
  if (rate == 0 && s.timestamped > 0 && s.firstMs >= limits.lateStartMs) {
    std::uint64_t before = 0;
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
    if (k > 0) {
      const ItemReport& before = r.items[k - 1];
      // In samples, as the file gives them: back-to-back items meet exactly, where
      // their ends in ms may round past the next start.
      if (item.start < before.start) {
        add(r, "item-out-of-order", item.lineNumber, number,
            "Item " + count(number) + " starts before the item before it (line " + count(before.lineNumber) + ").",
            "List the items in the order of their starts.");
      } else if (item.start < before.start + before.length) {
        add(r, "item-overlap", item.lineNumber, number,
            "Item " + count(number) + " starts " + fixed((before.start + before.length - item.start) / r.Fs * 1000.0, 3) +
                " ms before the item before it (line " + count(before.lineNumber) + ") ends.",
            "Check the starts and lengths in the segmentation file.");
      }
    }
    if (!item.garbledStart.empty() || !item.garbledLength.empty()) {
      std::string what;
      if (!item.garbledStart.empty()) {
        what = "its start (token 4) is " + quotedToken(item.garbledStart) + ", read as " + formatGeneral(item.start).c_str();
      }
      if (!item.garbledLength.empty()) {
        what += std::string(what.empty() ? "" : ", and ") + "its length (token 6) is " +
                quotedToken(item.garbledLength) + ", read as " + formatGeneral(item.length).c_str();
      }
      add(r, "item-field-garbled", item.lineNumber, number,
          "Line " + count(item.lineNumber) + " is no clean item line: " + what +
              " (the number its text begins with, 0 without one); velmark maps the item from that.",
          "Write the item's start and length in samples as plain numbers.");
    }
    if (!(item.length > 0)) {
      add(r, "item-empty", item.lineNumber, number,
          "Item " + count(number) + "'s length (token 6 of line " + count(item.lineNumber) + ") is " +
              fixed(item.length, 0) + " samples: it holds no audio.",
          "Give the item's length in samples.");
    }
    if (!item.mapped) {
      add(r, "item-failed", item.lineNumber, number,
          s.timestamped == 0 ? "item " + count(number) + " starts at " + fixed(item.beginMs / 1000.0, 1) +
                                   " s; the trace has no frame with a timestamp"
                             : "item " + count(number) + " starts at " + secondsApart(item.beginMs, s.lastMs) +
                                   " s; the trace ends at " + secondsApart(s.lastMs, item.beginMs) + " s",
          "velmark cannot map it (" + item.failure + "); check the item's start and the rate given with --fs.");
      continue;
    }
    if (!(item.length > 0)) continue;
    const double sentMs = item.length / r.Fs * 1000.0;
    const double mappedMs = static_cast<double>(item.samples.length) / r.Fs * 1000.0;
    const double changeMs = mappedMs - sentMs;
    if (rate == 0 && item.beginMs < s.firstMs - limits.playoutGapMs) {
      // Under a late start the trace's finding says it for all of them.
      if (!lateStart) {
        add(r, "item-starts-before-trace", item.lineNumber, number,
            "Item " + count(number) + " starts at " + fixed(item.beginMs, 3) + " ms, before the first timestamp (" +
                fixed(s.firstMs, 0) + " ms): its start is extrapolated.",
            "Check that the trace covers the whole of the concatenated signal.");
      }
    } else if (rate == 0 && item.endMs > s.lastMs + frame + limits.playoutGapMs) {
      add(r, "item-past-trace-end", item.lineNumber, number,
          "Item " + count(number) + " ends at " + fixed(item.endMs, 3) + " ms, past the trace's last frame (" +
              fixed(s.lastMs, 0) + " ms): its end is clamped to the last frame played.",
          "Check that the trace covers the whole of the concatenated signal.");
    } else if (rate == 0 && item.betweenFrames && item.endMs - item.beginMs >= frame) {
      // As long as a frame or more and still between two timestamped frames: it lies in
      // a run of frames that the network or the buffer lost, which is the condition's.
      add(r, "item-lost", item.lineNumber, number,
          "Item " + count(number) + " (" + fixed(item.endMs - item.beginMs, 3) + " ms) lies wholly within " +
              fixed(item.aroundMs, 0) + " ms of sent time without a timestamped frame, so nothing of it was played; "
              "its mapped length is " + fixed(item.lengthSeconds * 1000.0, 3) + " ms.",
          "The condition lost the item; listen to what was played in its place.");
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
  for (Finding& f : r.findings) {
    if (f.severity == Severity::Note && std::find(rules.failOn.begin(), rules.failOn.end(), f.id) != rules.failOn.end()) {
      f.severity = Severity::Warning;
    }
  }
  r.verdict = verdictOf(r.findings);
}

}  // namespace

Verdict overallVerdict(const std::vector<Report>& reports) {
  Verdict all;
  for (const Report& r : reports) all += r.verdict;
  return all;
}

namespace {

// The report of the trace that `pass(gatherer, text, wraps)` hands over: each entry
// of the validated trace to the gatherer, what its text says to `text`, the count of
// wrap-arounds to `wraps`; true when the trace is valid, else false with velmark's
// messages written.
template <typename Pass>
Report build(const std::string& tracePath, const ReportOptions& options, const Pass& pass) {
  const ItemsFile* items = options.items;
  const std::uint32_t Fs = options.Fs;
  const Limits& limits = options.rules.limits;
  Report r;
  r.tracePath = tracePath;
  r.withItems = items != nullptr;
  r.Fs = Fs;
  if (items != nullptr) r.items = items->items;
  MappingWalks walks;
  for (const ItemReport& item : r.items) walks.add(samplesToSeconds(item.start, Fs), samplesToSeconds(item.length, Fs));
  Summarizer summarizer;
  std::optional<ItemSpans> spans;
  if (items != nullptr) spans.emplace(r.items);
  Gatherer gatherer{walks, summarizer, spans, limits.playoutGapMs};
  TraceText text;
  std::int64_t wraps = 0;
  {
    const DiagnosticSink keep = [&r](FailureKind kind, std::string_view message) {
      r.traceMessages += message;
      if (kind != FailureKind::continued) r.traceFailure = kind;
    };
    const DiagnosticScope scope(keep);
    r.traceValid = pass(gatherer, text, wraps);
  }
  if (text.headerLine != 0) {
    add(r, "trace-header-without-hash", text.headerLine, 0,
        "Line " + count(text.headerLine) + ", the trace's first data line, is a header: velmark reads it as a "
            "frame or as the end of the data.",
        "Start the header line with # so that it is a comment.");
  }
  if (text.linesAfter > 0) {
    add(r, "trace-data-after-end", text.endLine, 0,
        count(text.linesAfter) + " data line" + (text.linesAfter == 1 ? "" : "s") + " follow line " +
            count(text.endLine) + ", which has fewer than five fields and ends the data; velmark reads none of them.",
        "Remove the blank or short line " + count(text.endLine) + " from the trace.");
  }
  if (text.cutLine.cut) {
    const LineLook& cut = text.cutLine;
    const std::string where = "The file ends inside line " + count(cut.number) + ", " + count(cut.bytes) +
                              (cut.bytes == 1 ? " byte" : " bytes") + " with ";
    if (cut.fields < 5) {
      add(r, "trace-last-line-cut", cut.number, 0,
          where + std::to_string(cut.fields) + " of a frame line's five fields and no line end: the trace was cut short.",
          "Copy the trace again, whole; velmark reads none of line " + count(cut.number) + ".");
    } else {
      add(r, "trace-last-line-cut", cut.number, 0,
          where + "a frame line's five fields but no line end: the trace was cut short, maybe inside a field's digits.",
          "Copy the trace again, whole; velmark reads line " + count(cut.number) + " as a frame as it stands.");
    }
  }
  if (!r.traceValid) {
    add(r, "trace-invalid", 0, 0, oneLine(r.traceMessages),
        "Fix the trace: velmark refuses it with these messages.");
    r.items.clear();
    judge(r, options.rules);
    return r;
  }
  r.summary = summarizer.finish(wraps);
  r.timeline = summarizer.timeline();
  r.delayColumns = summarizer.delayColumns();
  if (items != nullptr) {
    spans->finish(r.summary.frameMs);
    for (std::size_t k = 0; k < r.items.size(); ++k) {
      ItemReport& item = r.items[k];
      std::string message;
      const DiagnosticSink keep = [&message](FailureKind, std::string_view text) { message += text; };
      const DiagnosticScope scope(keep);
      item.mapped = walks.finish(k, item.startSeconds, item.lengthSeconds) &&
                    backToSamples(Fs, item.startSeconds, item.lengthSeconds, item.samples);
      if (!item.mapped) item.failure = oneLine(message);
    }
  }
  findTraceFaults(r, gatherer, limits);
  if (items != nullptr) findItemFaults(r, *items, text, limits, spans->framesAfterItems());
  // Trace findings first, then by item, each group in the order of its checks.
  std::stable_sort(r.findings.begin(), r.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.item < b.item; });
  judge(r, options.rules);
  return r;
}

}  // namespace

Report buildReport(const std::string& tracePath, const ReportOptions& options) {
  return build(tracePath, options, [&](Gatherer& gatherer, TraceText& text, std::int64_t& wraps) {
    FilePass pass{gatherer, text};
    return passTraceFile(tracePath, pass, &wraps);
  });
}

Report buildReport(const Trace& trace, const TraceText& text, const std::string& tracePath,
                   const ReportOptions& options) {
  return build(tracePath, options, [&](Gatherer& gatherer, TraceText& looks, std::int64_t& wraps) {
    for (const TraceEntry& entry : trace.entries) gatherer.step(entry);
    looks = text;
    wraps = trace.wraps;
    return true;
  });
}

Report buildReport(const TraceText& text, const std::string& messages, FailureKind failure,
                   const std::string& tracePath, const ReportOptions& options) {
  return build(tracePath, options, [&](Gatherer&, TraceText& looks, std::int64_t&) {
    emitDiagnostic(failure, messages);
    looks = text;
    return false;
  });
}

}  // namespace velmark::summary
