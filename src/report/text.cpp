#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "render.hpp"
#include "trace/diagnostics.hpp"

namespace velmark::report {
namespace {

std::string fixed(double value, int decimals) { return formatFixed(value, decimals).c_str(); }

std::string percent(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? "-" : fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 2) + " %";
}

std::string distributionText(const Distribution& d) {
  if (d.count == 0) return "none";
  return "min " + fixed(d.min, 3) + "  mean " + fixed(d.mean, 3) + "  p50 " + fixed(d.p50, 3) + "  p95 " +
         fixed(d.p95, 3) + "  p99 " + fixed(d.p99, 3) + "  max " + fixed(d.max, 3);
}

// Length change of an item in ms and percent.
struct Change {
  double ms;
  double percent;
};
Change lengthChange(const ItemReport& item, std::uint32_t Fs) {
  const double sent = item.length;
  const double mapped = static_cast<double>(item.samples.length);
  return {(mapped - sent) * 1000.0 / Fs, sent != 0 ? (mapped - sent) * 100.0 / sent : std::nan("")};
}

void appendRow(std::string& out, const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += "  ";
    out += cells[i];
    if (i + 1 < cells.size()) out.append(widths[i] > cells[i].size() ? widths[i] - cells[i].size() : 0, ' ');
  }
  out += '\n';
}

std::string jsonDistribution(const Distribution& d) {
  return "{\"count\": " + std::to_string(d.count) + ", \"min\": " + jsonNumber(d.min) +
         ", \"mean\": " + jsonNumber(d.mean) + ", \"p50\": " + jsonNumber(d.p50) +
         ", \"p95\": " + jsonNumber(d.p95) + ", \"p99\": " + jsonNumber(d.p99) +
         ", \"max\": " + jsonNumber(d.max) + "}";
}

// The length of the valid UTF-8 sequence at the start of `text`, 0 when there is none.
std::size_t utf8Sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char limitLow = i == 1 ? low : 0x80;
    const unsigned char limitHigh = i == 1 ? high : 0xBF;
    if (byte(i) < limitLow || byte(i) > limitHigh) return 0;
  }
  return length;
}

// Calls `plain` for each valid UTF-8 sequence and `replaced` for each other byte.
template <typename Plain>
std::string escapeWith(std::string_view text, Plain plain) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8Sequence(text.substr(i));
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
      continue;
    }
    plain(out, text.substr(i, length));
    i += length;
  }
  return out;
}

// U+FFFE and U+FFFF: UTF-8, but no XML character.
bool isNonCharacter(std::string_view sequence) {
  return sequence.size() == 3 && sequence[0] == '\xEF' && sequence[1] == '\xBF' &&
         (sequence[2] == '\xBE' || sequence[2] == '\xBF');
}

std::string samplesAndSeconds(const std::string& samples, double value, std::uint32_t Fs) {
  return samples + " (" + fixed(value / Fs, 3) + " s)";
}

}  // namespace

std::string jsonEscape(std::string_view text, bool keepDelete) {
  return escapeWith(text, [keepDelete](std::string& out, std::string_view sequence) {
    const unsigned char c = static_cast<unsigned char>(sequence[0]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || (c == 0x7F && !keepDelete)) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", c);
      out += code;
    } else {
      out += sequence;
    }
  });
}

std::string markupEscape(std::string_view text) {
  return escapeWith(text, [](std::string& out, std::string_view sequence) {
    const unsigned char c = static_cast<unsigned char>(sequence[0]);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // XML allows no other control character than tab, line feed and carriage return.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F || isNonCharacter(sequence)) {
          out += "\xEF\xBF\xBD";
        } else {
          out += sequence;
        }
    }
  });
}

std::string jsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string terminalEscape(std::string_view text) {
  return escapeWith(text, [](std::string& out, std::string_view sequence) {
    const unsigned char c = static_cast<unsigned char>(sequence[0]);
    // C1 controls are two bytes in UTF-8, from U+0080 to U+009F.
    const bool c1 = c == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0;
    if (c < 0x20 || c == 0x7F || c1) {
      for (const char byte : sequence) {
        char code[8];
        std::snprintf(code, sizeof code, "\\%03o", static_cast<unsigned char>(byte));
        out += code;
      }
    } else {
      out += sequence;
    }
  });
}

namespace {

// "error trace-invalid (line 3, item 2): message" and an indented hint line.
std::string findingText(const Finding& f) {
  std::string where;
  if (f.line != 0) where += "line " + std::to_string(f.line);
  if (f.item != 0) where += (where.empty() ? "item " : ", item ") + std::to_string(f.item);
  return std::string(severityName(f.severity)) + " " + f.id + (where.empty() ? "" : " (" + where + ")") + ": " +
         terminalEscape(f.message) + "\n  hint: " + terminalEscape(f.hint) + "\n";
}

}  // namespace

std::string verdictText(const Verdict& v) {
  return std::string(v.word()) + " (" + std::to_string(v.errors) + (v.errors == 1 ? " error, " : " errors, ") +
         std::to_string(v.warnings) + (v.warnings == 1 ? " warning, " : " warnings, ") + std::to_string(v.notes) +
         (v.notes == 1 ? " note)" : " notes)");
}

std::string traceFiguresText(const Report& report) {
  const TraceSummary& s = report.summary;
  std::string out;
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
  line("stretch", std::isfinite(s.stretch) ? fixed(s.stretch, 6) : "-");
  line("frame duration", std::to_string(s.frameMs) + " ms");
  line("frames dropped", std::to_string(s.dropped));
  line("concealed frames inserted", std::to_string(s.inserted));
  line("jitter-buffer delay (ms)", distributionText(s.delay));
  line("play-out offset (ms)", distributionText(s.offset));
  return out;
}

std::string summaryText(const Report& report) {
  std::string out = "verdict                     " + verdictText(report.verdict) + "\n";
  out += "trace                       " + terminalEscape(report.tracePath) + "\n";
  if (!report.findings.empty()) {
    out += "\nfindings\n";
    for (const Finding& f : report.findings) out += findingText(f);
  }
  if (!report.traceValid) return out;
  out += "\n" + traceFiguresText(report);
  if (!report.withItems) return out;
  out += "\nitems at " + std::to_string(report.Fs) + " Hz\n";
  const std::vector<std::vector<std::string>> rows = itemRows(report);
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) appendRow(out, row, widths);
  return out;
}

std::vector<std::vector<Cell>> comparisonRows(const std::vector<Report>& reports) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::vector<Cell>> rows(1);
  for (const char* name : {"trace", "frames", "concealed %", "dropped", "inserted", "stretch", "delay p50 ms",
                           "delay p95 ms", "delay p99 ms", "errors", "warnings", "notes", "verdict"}) {
    rows[0].push_back({name, none});
  }
  const auto whole = [](std::uint64_t n) { return Cell{std::to_string(n), static_cast<double>(n)}; };
  const auto figure = [](double v, int decimals) { return Cell{std::isfinite(v) ? fixed(v, decimals) : "-", v}; };
  for (const Report& r : reports) {
    const TraceSummary& s = r.summary;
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
    for (const Cell& cell : row) cells.push_back(cell.text);
    appendRow(out, cells, widths);
  }
  for (const Report& r : reports) {
    out += '\n';
    out += summaryText(r);
  }
  return out;
}

std::vector<std::vector<std::string>> itemRows(const Report& report) {
  std::vector<std::vector<std::string>> rows = {{"line", "token 7", "token 8", "sent start", "sent length",
                                                 "mapped start", "mapped length", "change ms", "change %",
                                                 "concealed", "dropped", "delay ms"}};
  for (const ItemReport& item : report.items) {
    std::vector<std::string> row = {std::to_string(item.lineNumber), terminalEscape(item.first),
                                    terminalEscape(item.second),
                                    samplesAndSeconds(fixed(item.start, 0), item.start, report.Fs),
                                    samplesAndSeconds(fixed(item.length, 0), item.length, report.Fs)};
    if (item.mapped) {
      const Change change = lengthChange(item, report.Fs);
      row.push_back(samplesAndSeconds(std::to_string(item.samples.start), static_cast<double>(item.samples.start), report.Fs));
      row.push_back(samplesAndSeconds(std::to_string(item.samples.length), static_cast<double>(item.samples.length), report.Fs));
      row.push_back(fixed(change.ms, 3));
      row.push_back(std::isfinite(change.percent) ? fixed(change.percent, 2) : "-");
    } else {
      row.insert(row.end(), {"failed: " + terminalEscape(item.failure), "", "", ""});
    }
    row.push_back(std::to_string(item.concealed));
    row.push_back(std::to_string(item.dropped));
    row.push_back(std::isnan(item.delayMin) ? "-" : fixed(item.delayMin, 3) + " .. " + fixed(item.delayMax, 3));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string reportJson(const Report& report) {
  const TraceSummary& s = report.summary;
  const Verdict& v = report.verdict;
  std::string out = "{\n";
  out += "  \"trace\": \"" + jsonEscape(report.tracePath) + "\",\n";
  out += "  \"verdict\": \"" + std::string(v.word()) + "\",\n";
  out += "  \"errors\": " + std::to_string(v.errors) + ",\n  \"warnings\": " + std::to_string(v.warnings) +
         ",\n  \"notes\": " + std::to_string(v.notes) + ",\n";
  out += "  \"findings\": [";
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    const Finding& f = report.findings[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"id\": \"" + f.id + "\", \"severity\": \"" + severityName(f.severity) + "\", \"line\": " +
           (f.line == 0 ? "null" : std::to_string(f.line)) + ", \"item\": " +
           (f.item == 0 ? "null" : std::to_string(f.item)) + ", \"message\": \"" + jsonEscape(f.message) +
           "\", \"hint\": \"" + jsonEscape(f.hint) + "\"}";
  }
  out += report.findings.empty() ? "],\n" : "\n  ],\n";
  out += "  \"valid\": " + std::string(report.traceValid ? "true" : "false");
  if (!report.traceValid) return out + "\n}\n";
  out += ",\n  \"frames\": " + std::to_string(s.frames) + ",\n";
  out += "  \"timestamped\": " + std::to_string(s.timestamped) + ",\n";
  out += "  \"concealed\": " + std::to_string(s.concealed) + ",\n";
  out += "  \"rtp_wraps\": " + std::to_string(s.wraps) + ",\n";
  out += "  \"sent_ms\": " + jsonNumber(s.sentMs) + ",\n";
  out += "  \"played_ms\": " + jsonNumber(s.playedMs) + ",\n";
  out += "  \"stretch\": " + jsonNumber(s.stretch) + ",\n";
  out += "  \"frame_ms\": " + std::to_string(s.frameMs) + ",\n";
  out += "  \"dropped\": " + std::to_string(s.dropped) + ",\n";
  out += "  \"inserted\": " + std::to_string(s.inserted) + ",\n";
  out += "  \"delay_ms\": " + jsonDistribution(s.delay) + ",\n";
  out += "  \"offset_ms\": " + jsonDistribution(s.offset);
  if (report.withItems) {
    out += ",\n  \"fs\": " + std::to_string(report.Fs) + ",\n  \"items\": [";
    for (std::size_t i = 0; i < report.items.size(); ++i) {
      const ItemReport& item = report.items[i];
      out += i == 0 ? "\n" : ",\n";
      out += "    {\"line\": " + std::to_string(item.lineNumber) + ", \"token7\": \"" + jsonEscape(item.first) +
             "\", \"token8\": \"" + jsonEscape(item.second) + "\", \"sent_start\": " + jsonNumber(item.start) +
             ", \"sent_length\": " + jsonNumber(item.length) + ", ";
      if (item.mapped) {
        const Change change = lengthChange(item, report.Fs);
        out += "\"mapped_start\": " + std::to_string(item.samples.start) + ", \"mapped_length\": " +
               std::to_string(item.samples.length) + ", \"change_ms\": " + jsonNumber(change.ms) +
               ", \"change_percent\": " + jsonNumber(change.percent) + ", ";
      } else {
        out += "\"failure\": \"" + jsonEscape(item.failure) + "\", ";
      }
      out += "\"concealed\": " + std::to_string(item.concealed) + ", \"dropped\": " + std::to_string(item.dropped) +
             ", \"delay_min_ms\": " + jsonNumber(item.delayMin) + ", \"delay_max_ms\": " +
             jsonNumber(item.delayMax) + "}";
    }
    out += report.items.empty() ? "]" : "\n  ]";
  }
  out += "\n}\n";
  return out;
}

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
