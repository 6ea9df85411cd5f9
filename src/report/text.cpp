/*
 * Turns finished reports into plain strings: the terminal text of one trace or of several, table
 * rows as cells, and the JSON that wraps several traces. comparisonText puts a verdict and a table
 * built by comparisonRows above the full summaryText of each report, and summaryText in turn draws
 * on traceFiguresText and itemRows. Tables are made in two passes, first the widest cell of each
 * column and then appendRow with those widths. The functions share no state and write nothing
 * themselves. Figures that are not finite mostly read "-", and text taken from traces and items
 * goes through terminalEscape.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "render.hpp"
#include "json/json.hpp"
#include "trace/diagnostics.hpp"

namespace velmark::report {
namespace {

// A value that rounds to zero reads "0.000", never "-0.000".
std::string fixed(double value, int decimals) {
  std::string text = formatFixed(value, decimals).c_str();
  // With 3 decimals, -0.0004 formats as "-0.000": only zeros and the point follow the sign, so the
  // sign goes. "-0.001" holds a 1 and keeps it, and so does any text with letters.
  if (text.starts_with('-') && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  return text;
}

// Gives 1 of 8 as "12.50 %". A whole of 0 has no share and reads "-", which also avoids the
// division.
std::string percent(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? "-" : fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 2) + " %";
}

// An empty set has NaN in every figure, so the count is tested before any of them is formatted.
std::string distributionText(const Distribution& d) {
  if (d.count == 0) return "none";
  return "min " + fixed(d.min, 3) + "  mean " + fixed(d.mean, 3) + "  p50 " + fixed(d.p50, 3) + "  p95 " +
         fixed(d.p95, 3) + "  p99 " + fixed(d.p99, 3) + "  max " + fixed(d.max, 3);
}

// Needs a width for each cell but the last, which is not padded, so that lines end without
// trailing blanks.
void appendRow(std::string& out, const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += "  ";
    out += cells[i];
    // The sizes are unsigned: without the comparison, a cell wider than its column would wrap
    // round to a huge padding.
    if (i + 1 < cells.size()) out.append(widths[i] > cells[i].size() ? widths[i] - cells[i].size() : 0, ' ');
  }
  out += '\n';
}

// The caller formats the sample count and passes the same quantity as a number for the seconds:
// "8000", 8000 and an Fs of 16000 give "8000 (0.500 s)".
std::string samplesAndSeconds(const std::string& samples, double value, std::uint32_t Fs) {
  return samples + " (" + fixed(value / Fs, 3) + " s)";
}

}  // namespace

namespace {

// "error trace-invalid (line 3, item 2): message" and an indented hint line.
std::string findingText(const Finding& f) {
  // A line or item of 0 means the finding has no such place; with neither, the parentheses are
  // left out as well.
  std::string where;
  if (f.line != 0) where += "line " + std::to_string(f.line);
  if (f.item != 0) where += (where.empty() ? "item " : ", item ") + std::to_string(f.item);
  return std::string(severityName(f.severity)) + " " + f.id + (where.empty() ? "" : " (" + where + ")") + ": " +
         terminalEscape(f.message) + "\n  hint: " + terminalEscape(f.hint) + "\n";
}

}  // namespace

// The singular is used for exactly 1, so zero reads "0 errors".
std::string verdictText(const Verdict& v) {
  return std::string(v.word()) + " (" + std::to_string(v.errors) + (v.errors == 1 ? " error, " : " errors, ") +
         std::to_string(v.warnings) + (v.warnings == 1 ? " warning, " : " warnings, ") + std::to_string(v.notes) +
         (v.notes == 1 ? " note)" : " notes)");
}

std::string traceFiguresText(const Report& report) {
  const TraceSummary& s = report.summary;
  std::string out;
  // Values start at column 28: "frames played" has 13 characters and gets 15 blanks. A name of 28
  // or more still gets one blank, so it never runs into its value.
  const auto line = [&out](const std::string& name, const std::string& value) {
    out += name;
    out.append(name.size() < 28 ? 28 - name.size() : 1, ' ');
    out += value + '\n';
  };
  line("frames played", std::to_string(s.frames));
  line("frames with a timestamp", std::to_string(s.timestamped) + " (" + percent(s.timestamped, s.frames) + ")");
  line("concealed frames", std::to_string(s.concealed) + " (" + percent(s.concealed, s.frames) + ")");
  line("RTP wraps", std::to_string(s.wraps));
  line("sent duration", fixed(s.sentMs / 1000.0, 3) + " s");
  line("played duration", fixed(s.playedMs / 1000.0, 3) + " s");
  // NaN when the sent duration is 0, for instance with a single timestamped frame.
  line("stretch", std::isfinite(s.stretch) ? fixed(s.stretch, 6) : "-");
  line("frame duration", std::to_string(s.frameMs) + " ms");
  line("frames dropped", std::to_string(s.dropped));
  line("concealed frames inserted", std::to_string(s.inserted));
  const JitterBufferFigures& jb = s.jitterBuffer;
  // Takes a figure that is already a percentage, unlike the percent function above, which its
  // parameter hides here.
  const auto ofPlayout = [](double percent) { return std::isfinite(percent) ? fixed(percent, 2) + " %" : "-"; };
  line("accelerated steps", std::to_string(jb.accelerated) + " (" + fixed(jb.removedMs, 3) + " ms removed, " +
                                ofPlayout(jb.removedPercent) + " of play-out)");
  line("stretched steps", std::to_string(jb.stretched) + " (" + fixed(jb.addedMs, 3) + " ms added, " +
                              ofPlayout(jb.addedPercent) + " of play-out)");
  line("concealment (expand)", fixed(jb.expandMs, 3) + " ms (" + ofPlayout(jb.expandPercent) + " of play-out)");
  line("jitter-buffer delay (ms)", distributionText(s.delay));
  line("play-out offset (ms)", distributionText(s.offset));
  // The uncertainty is tested separately from the drift, so a known drift can stand before "+- -".
  line("clock drift", std::isfinite(jb.clockDriftPpm)
                          ? fixed(jb.clockDriftPpm, 1) + " ppm +- " +
                                (std::isfinite(jb.clockDriftUncertaintyPpm) ? fixed(jb.clockDriftUncertaintyPpm, 1) : "-")
                          : "-");
  // The last jitter value decides for all three: the mean and maximum are printed without a test
  // of their own.
  line("RFC 3550 jitter (ms)", std::isfinite(jb.jitterMs) ? "last " + fixed(jb.jitterMs, 3) + "  mean " +
                                                                  fixed(jb.jitterMeanMs, 3) + "  max " +
                                                                  fixed(jb.jitterMaxMs, 3) + "  (played frames only)"
                                                            : "none");
  return out;
}

std::string summaryText(const Report& report) {
  // The blanks in these two literals match the value column of traceFiguresText, 28 characters in;
  // a change of that column has to be made here and in comparisonText too.
  std::string out = "verdict                     " + verdictText(report.verdict) + "\n";
  out += "trace                       " + terminalEscape(report.tracePath) + "\n";
  if (!report.findings.empty()) {
    out += "\nfindings\n";
    for (const Finding& f : report.findings) out += findingText(f);
  }
  // The findings come before this return, so a trace that is not valid still shows why, but no
  // figures.
  if (!report.traceValid) return out;
  out += '\n';
  out += traceFiguresText(report);
  if (!report.withItems) return out;
  out += "\nitems at " + std::to_string(report.Fs) + " Hz\n";
  const std::vector<std::vector<std::string>> rows = itemRows(report);
  // The header row is there even without items, so rows[0] exists. Its length sizes the widths,
  // hence no row may have more cells than it.
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) appendRow(out, row, widths);
  return out;
}

// One header row, then one row per report in the given order, valid or not. Each cell carries its
// text and its number, NaN where the cell is only words; the 13 values below must keep the order
// of the names.
std::vector<std::vector<Cell>> comparisonRows(const std::vector<Report>& reports) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::vector<Cell>> rows(1);
  for (const char* name : {"trace", "frames", "concealed %", "dropped", "inserted", "stretch", "delay p50 ms",
                           "delay p95 ms", "delay p99 ms", "errors", "warnings", "notes", "verdict"}) {
    rows[0].push_back({name, none});
  }
  const auto whole = [](std::uint64_t n) { return Cell{std::to_string(n), static_cast<double>(n)}; };
  // The text becomes "-" for a value that is not finite, while the cell's number keeps that value.
  const auto figure = [](double v, int decimals) { return Cell{std::isfinite(v) ? fixed(v, decimals) : "-", v}; };
  for (const Report& r : reports) {
    const TraceSummary& s = r.summary;
    // Without frames the share counts as 0 and reads "0.00", where percent would give "-".
    const double concealed =
        s.frames == 0 ? 0 : 100.0 * static_cast<double>(s.concealed) / static_cast<double>(s.frames);
    rows.push_back({{terminalEscape(r.tracePath), none}, whole(s.frames), figure(concealed, 2), whole(s.dropped),
                    whole(s.inserted), figure(s.stretch, 6), figure(s.delay.p50, 3), figure(s.delay.p95, 3),
                    figure(s.delay.p99, 3), whole(r.verdict.errors), whole(r.verdict.warnings), whole(r.verdict.notes),
                    {r.verdict.word(), none}});
  }
  return rows;
}

std::string comparisonText(const std::vector<Report>& reports) {
  std::string out = "verdict                     " + verdictText(overallVerdict(reports)) + " over " +
                    std::to_string(reports.size()) + " traces\n\ntraces compared\n";
  const auto rows = comparisonRows(reports);
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].text.size());
  }
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    // appendRow takes plain strings, so the numbers beside the texts are dropped here.
    for (const Cell& cell : row) cells.push_back(cell.text);
    appendRow(out, cells, widths);
  }
  for (const Report& r : reports) {
    out += '\n';
    out += summaryText(r);
  }
  return out;
}

// The header and each row have 12 cells: five of the item as sent, four of its mapping, three of
// its concealment, drops and delay.
std::vector<std::vector<std::string>> itemRows(const Report& report) {
  std::vector<std::vector<std::string>> rows = {{"line", "IN", "OUT", "sent start", "sent length",
                                                 "mapped start", "mapped length", "change ms", "change %",
                                                 "concealed", "dropped", "delay ms"}};
  for (const ItemReport& item : report.items) {
    std::vector<std::string> row = {std::to_string(item.lineNumber), terminalEscape(item.first),
                                    terminalEscape(item.second),
                                    samplesAndSeconds(fixed(item.start, 0), item.start, report.Fs),
                                    samplesAndSeconds(fixed(item.length, 0), item.length, report.Fs)};
    if (item.mapped) {
      const LengthChange change = lengthChange(item, report.Fs);
      row.push_back(samplesAndSeconds(std::to_string(item.samples.start), static_cast<double>(item.samples.start), report.Fs));
      row.push_back(samplesAndSeconds(std::to_string(item.samples.length), static_cast<double>(item.samples.length), report.Fs));
      row.push_back(fixed(change.ms, 3));
      row.push_back(std::isfinite(change.percent) ? fixed(change.percent, 2) : "-");
    } else {
      // The failure takes the "mapped start" cell and three empty ones fill the rest of the
      // mapping, so the later cells stay under their headings.
      row.insert(row.end(), {"failed: " + terminalEscape(item.failure), "", "", ""});
    }
    row.push_back(std::to_string(item.concealed));
    row.push_back(std::to_string(item.dropped));
    // A NaN minimum stands for an item without any delay; the maximum is then not looked at.
    row.push_back(std::isnan(item.delayMin) ? "-" : fixed(item.delayMin, 3) + " .. " + fixed(item.delayMax, 3));
    rows.push_back(std::move(row));
  }
  return rows;
}

// The counts and the verdict at the top are those of all reports together; each trace's own
// document follows as an element of the array. No reports leave an empty array, which is still
// valid JSON.
std::string reportsJson(const std::vector<Report>& reports) {
  const Verdict v = overallVerdict(reports);
  std::string out = "{\"verdict\": \"" + std::string(v.word()) + "\", \"errors\": " + std::to_string(v.errors) +
                    ", \"warnings\": " + std::to_string(v.warnings) + ", \"notes\": " + std::to_string(v.notes) +
                    ", \"traces\": [\n";
  for (std::size_t i = 0; i < reports.size(); ++i) {
    if (i > 0) out += ",\n";
    std::string one = reportJson(reports[i]);
    one.pop_back();  // its line end: the list's separator follows
    out += one;
  }
  return out + "\n]}\n";
}

}  // namespace velmark::report
