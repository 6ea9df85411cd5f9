#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "render.hpp"
#include "trace/diagnostics.hpp"

namespace velmark::report {
namespace {

constexpr int kColumns = 1000;  // pixel columns of a plot: the envelope's resolution
constexpr int kLeft = 70;       // room for the value axis
constexpr int kPlotHeight = 180;
constexpr int kWidth = kLeft + kColumns + 20;

std::string num(double value, int decimals = 1) { return formatFixed(value, decimals).c_str(); }

// Appends one SVG path command with its numbers.
void appendCommand(std::string& d, char command, std::initializer_list<double> values) {
  d += command;
  bool firstValue = true;
  for (const double value : values) {
    if (!firstValue) d += ' ';
    d += num(value);
    firstValue = false;
  }
}

// Least and greatest value per pixel column.
struct Envelope {
  std::vector<double> low = std::vector<double>(kColumns, std::numeric_limits<double>::infinity());
  std::vector<double> high = std::vector<double>(kColumns, -std::numeric_limits<double>::infinity());
  void add(int column, double value) {
    if (std::isnan(value)) return;
    low[column] = std::min(low[column], value);
    high[column] = std::max(high[column], value);
  }
  bool empty(int column) const { return low[column] > high[column]; }
};

// What the pictures draw of the trace, gathered in one pass: per column of sent time
// the envelopes and the marks, and the delay histogram for the CDF.
struct Timeline {
  Envelope delay;
  Envelope offset;
  std::vector<bool> concealed = std::vector<bool>(kColumns, false);
  std::vector<bool> dropped = std::vector<bool>(kColumns, false);
  double firstMs = 0.0;
  double spanMs = 0.0;  // sent time the columns cover
  // Frames per column of delay, from delayLow to delayHigh.
  std::vector<std::uint64_t> delayCounts = std::vector<std::uint64_t>(kColumns, 0);
  double delayLow = 0.0;
  double delayHigh = 1.0;
};

// The column of an offset from the left edge; truncation is floor here, as the
// offset is not negative when it is converted.
int column(double offset, double scale) {
  const double c = offset * scale;
  return c > 0 ? (c < kColumns ? static_cast<int>(c) : kColumns - 1) : 0;
}

Timeline timelineOf(const Report& report, const Trace& trace) {
  Timeline t;
  const Distribution& d = report.summary.delay;
  if (d.count > 0 && std::isfinite(d.min) && std::isfinite(d.max)) {
    t.delayLow = d.min;
    t.delayHigh = d.max;
  }
  if (t.delayHigh - t.delayLow < 1e-9) {
    t.delayLow -= 1;
    t.delayHigh += 1;
  }
  const TraceEntry* first = nullptr;
  for (const TraceEntry& entry : trace.entries) {
    if (entry.rtpTs != -1) {
      first = &entry;
      break;
    }
  }
  if (first == nullptr) return t;
  t.firstMs = static_cast<double>(first->rtpTs);
  t.spanMs = report.summary.sentMs;
  const double timeScale = t.spanMs > 0 ? kColumns / t.spanMs : 0.0;
  const double delayScale = kColumns / (t.delayHigh - t.delayLow);
  const double base = first->playTime - static_cast<double>(first->rtpTs);
  const std::int64_t frameMs = report.summary.frameMs;
  std::int64_t last = -1;
  std::uint64_t concealedRun = 0;
  // The column in hand keeps its extremes in locals: timestamps mostly rise, so a
  // column's frames mostly come together.
  int c = 0;
  const double inf = std::numeric_limits<double>::infinity();
  double delayLow = inf, delayHigh = -inf, offsetLow = inf, offsetHigh = -inf;
  const auto flush = [&] {
    t.delay.low[c] = std::min(t.delay.low[c], delayLow);
    t.delay.high[c] = std::max(t.delay.high[c], delayHigh);
    t.offset.low[c] = std::min(t.offset.low[c], offsetLow);
    t.offset.high[c] = std::max(t.offset.high[c], offsetHigh);
    delayLow = offsetLow = inf;
    delayHigh = offsetHigh = -inf;
  };
  for (const TraceEntry& entry : trace.entries) {
    if (entry.rtpTs == -1) {
      ++concealedRun;
      t.concealed[c] = true;
      continue;
    }
    const int now = column(static_cast<double>(entry.rtpTs) - t.firstMs, timeScale);
    if (now != c) {
      flush();
      c = now;
    }
    const std::int64_t step = entry.rtpTs - last;
    if (last != -1 && (step != frameMs || concealedRun != 0) && classifyGap(step, frameMs, concealedRun).dropped > 0) {
      t.dropped[c] = true;
    }
    concealedRun = 0;
    last = entry.rtpTs;
    if (entry.rcvTime >= 0) {
      const double delay = entry.playTime - entry.rcvTime;  // never NaN: rcvTime is finite
      delayLow = std::min(delayLow, delay);
      delayHigh = std::max(delayHigh, delay);
      ++t.delayCounts[column(delay - t.delayLow, delayScale)];
    }
    const double offset = entry.playTime - static_cast<double>(entry.rtpTs) - base;
    if (!std::isnan(offset)) {
      offsetLow = std::min(offsetLow, offset);
      offsetHigh = std::max(offsetHigh, offset);
    }
  }
  flush();
  return t;
}

// A step of 1, 2 or 5 times a power of ten that gives about `count` ticks over `span`.
double tickStep(double span, int count) {
  if (!(span > 0) || !std::isfinite(span)) return 1.0;
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= raw) return factor * power;
  }
  return 10.0 * power;
}

// The ticks from `low` to `high`: multiples of tickStep, at most a few dozen, each
// with its label, written with as many decimals as the step needs ("0", never "-0").
struct Tick {
  double value;
  std::string label;
};
std::vector<Tick> ticks(double low, double high, int count) {
  std::vector<Tick> values;
  const double step = tickStep(high - low, count);
  if (!std::isfinite(low) || !std::isfinite(high)) return values;
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  const double first = std::ceil(low / step);
  for (int k = 0; k <= 4 * count; ++k) {
    const double v = (first + k) * step;
    if (v > high + step * 1e-9) break;
    values.push_back({v == 0 ? 0.0 : v, formatFixed(v == 0 ? 0.0 : v, decimals).c_str()});
  }
  return values;
}

// A linear scale from [low, high] onto [from, to] (pixels).
struct Scale {
  double low, high, from, to;
  double operator()(double value) const {
    if (!(high > low)) return (from + to) / 2;
    return from + (value - low) / (high - low) * (to - from);
  }
};

// The finite range of an envelope, widened a little so that a flat line shows.
Scale valueScale(const Envelope& e, double top, double bottom) {
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (int c = 0; c < kColumns; ++c) {
    if (e.empty(c)) continue;
    if (std::isfinite(e.low[c])) low = std::min(low, e.low[c]);
    if (std::isfinite(e.high[c])) high = std::max(high, e.high[c]);
  }
  if (low > high) low = high = 0;
  if (high - low < 1e-9) {
    low -= 1;
    high += 1;
  }
  const double pad = (high - low) * 0.05;
  return {low - pad, high + pad, bottom, top};
}

// The attributes that let the page's script read the pointer's place on the x axis.
std::string readoutAxis(const Scale& x, const char* unit) {
  return " data-x0=\"" + num(x.from) + "\" data-x1=\"" + num(x.to) + "\" data-v0=\"" +
         std::string(formatGeneral(x.low).c_str()) + "\" data-v1=\"" + formatGeneral(x.high).c_str() +
         "\" data-unit=\"" + unit + "\"";
}

std::string text(double x, double y, const std::string& content, const char* anchor = "middle",
                 const char* extra = "") {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" + content +
         "</text>\n";
}

// Frame, ticks and labels of a plot area.
std::string axes(const Scale& x, const Scale& y, const std::string& xLabel, const std::string& yLabel) {
  std::string out = "<g class=\"axes\" font-size=\"11\" fill=\"#333\">\n";
  out += "<rect x=\"" + num(x.from) + "\" y=\"" + num(y.to) + "\" width=\"" + num(x.to - x.from) + "\" height=\"" +
         num(y.from - y.to) + "\" fill=\"none\" stroke=\"#999\"/>\n";
  for (const auto& [v, label] : ticks(x.low, x.high, 10)) {
    const double px = x(v);
    out += "<line x1=\"" + num(px) + "\" y1=\"" + num(y.from) + "\" x2=\"" + num(px) + "\" y2=\"" + num(y.from + 4) +
           "\" stroke=\"#999\"/>\n" + text(px, y.from + 15, label);
  }
  for (const auto& [v, label] : ticks(y.low, y.high, 5)) {
    const double py = y(v);
    out += "<line x1=\"" + num(x.from - 4) + "\" y1=\"" + num(py) + "\" x2=\"" + num(x.to) + "\" y2=\"" + num(py) +
           "\" stroke=\"#eee\"/>\n" + text(x.from - 6, py + 4, label, "end");
  }
  out += text((x.from + x.to) / 2, y.from + 30, markupEscape(xLabel));
  out += text(14, (y.from + y.to) / 2, markupEscape(yLabel), "middle",
              (" transform=\"rotate(-90 14 " + num((y.from + y.to) / 2) + ")\"").c_str());
  return out + "</g>\n";
}

// The envelope as one vertical stroke per column, so that no spike is lost, joined
// column to column through the middle of each stroke.
std::string envelopePath(const Envelope& e, const Scale& y, const char* colour) {
  std::string strokes;
  std::string line;
  for (int c = 0; c < kColumns; ++c) {
    if (e.empty(c)) continue;
    const double low = y(std::max(y.low, std::min(y.high, e.low[c])));
    const double high = y(std::max(y.low, std::min(y.high, e.high[c])));
    appendCommand(strokes, 'M', {kLeft + c + 0.5, low + 0.75});
    appendCommand(strokes, 'V', {high - 0.75});
    appendCommand(line, line.empty() ? 'M' : 'L', {kLeft + c + 0.5, (low + high) / 2});
  }
  return "<path d=\"" + strokes + "\" stroke=\"" + colour + "\" stroke-width=\"1.5\" fill=\"none\"/>\n<path d=\"" + line +
         "\" stroke=\"" + colour + "\" stroke-width=\"1\" stroke-opacity=\"0.6\" fill=\"none\"/>\n";
}

std::string marks(const std::vector<bool>& on, double y, double height, const char* colour) {
  std::string d;
  for (int c = 0; c < kColumns; ++c) {
    if (!on[c]) continue;
    appendCommand(d, 'M', {kLeft + c + 0.5, y});
    appendCommand(d, 'v', {height});
  }
  return "<path d=\"" + d + "\" stroke=\"" + colour + "\" stroke-width=\"1\"/>\n";
}

const char* kDelayColour = "#1f77b4";
const char* kOffsetColour = "#2ca02c";
const char* kConcealColour = "#ff7f0e";
const char* kDropColour = "#d62728";

std::string legendEntry(double x, double y, const char* colour, const std::string& label) {
  return "<rect x=\"" + num(x) + "\" y=\"" + num(y - 9) + "\" width=\"12\" height=\"10\" fill=\"" + colour + "\"/>" +
         text(x + 16, y, label, "start");
}

// Picture (a) inside an <svg> of the given id: two panels over the sent timeline.
std::string timelinePicture(const Report& report, const Timeline& t) {
  const double top1 = 40;
  const double top2 = top1 + kPlotHeight + 50;
  const double bottom = top2 + kPlotHeight;
  const Scale x{0, t.spanMs / 1000.0, kLeft, kLeft + kColumns};
  const Scale yDelay = valueScale(t.delay, top1, top1 + kPlotHeight);
  const Scale yOffset = valueScale(t.offset, top2, top2 + kPlotHeight);
  const double height = bottom + 60;
  std::string out = "<svg id=\"plot-timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                    "\" height=\"" + num(height, 0) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
                    num(height, 0) + "\" font-family=\"sans-serif\"" + readoutAxis(x, "s") + ">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  out += "<text x=\"" + std::to_string(kLeft) + "\" y=\"20\" font-size=\"14\">Jitter-buffer delay and play-out offset over the sent timeline: " +
         markupEscape(report.tracePath) + "</text>\n";
  out += axes(x, yDelay, "sent time since the first timestamp (s)", "delay (ms)");
  out += axes(x, yOffset, "sent time since the first timestamp (s)", "offset (ms)");
  out += "<g class=\"data\">\n";
  out += envelopePath(t.delay, yDelay, kDelayColour);
  out += envelopePath(t.offset, yOffset, kOffsetColour);
  out += marks(t.concealed, top2 + kPlotHeight - 10, 10, kConcealColour);
  out += marks(t.dropped, top2 + kPlotHeight - 20, 10, kDropColour);
  if (report.withItems) {
    for (const ItemReport& item : report.items) {
      const double begin = item.start / report.Fs - t.firstMs / 1000.0;
      const double end = begin + item.length / report.Fs;
      const double x0 = std::max<double>(kLeft, std::min<double>(kLeft + kColumns, x(begin)));
      const double x1 = std::max<double>(kLeft, std::min<double>(kLeft + kColumns, x(end)));
      out += "<rect x=\"" + num(x0) + "\" y=\"" + num(top1 - 8) + "\" width=\"" + num(std::max(1.0, x1 - x0)) +
             "\" height=\"6\" fill=\"" + (item.mapped ? "#9467bd" : "#999") + "\"><title>line " +
             std::to_string(item.lineNumber) + ": " + markupEscape(item.second) + "</title></rect>\n";
    }
  }
  out += "</g>\n<g class=\"legend\" font-size=\"11\">\n";
  const double ly = bottom + 50;
  out += legendEntry(kLeft, ly, kDelayColour, "jitter-buffer delay (playTime - rcvTime)");
  out += legendEntry(kLeft + 290, ly, kOffsetColour, "play-out offset (playTime - rtpTs, from its first value)");
  out += legendEntry(kLeft + 640, ly, kConcealColour, "concealment");
  out += legendEntry(kLeft + 750, ly, kDropColour, "dropped frames");
  if (report.withItems) out += legendEntry(kLeft + 870, ly, "#9467bd", "items");
  return out + "</g>\n</svg>\n";
}

// Picture (b): the share of frames with at most a given delay.
std::string delayCdfPicture(const Report& report, const Timeline& t) {
  const Distribution& d = report.summary.delay;
  const double top = 40;
  const double bottom = top + kPlotHeight;
  const Scale x{t.delayLow, t.delayHigh, kLeft, kLeft + kColumns};
  std::string out = "<svg id=\"plot-cdf\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                    "\" height=\"" + num(bottom + 45, 0) + "\" font-family=\"sans-serif\"" + readoutAxis(x, "ms") + ">\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n"
                    "<text x=\"" + std::to_string(kLeft) + "\" y=\"20\" font-size=\"14\">Distribution of the jitter-buffer delay (CDF)</text>\n";
  const Scale y{0, 1, bottom, top};
  out += axes(x, y, "jitter-buffer delay (ms)", "share of frames");
  out += "<g class=\"data\">\n";
  if (d.count > 0) {
    std::string path;
    appendCommand(path, 'M', {kLeft, bottom});
    std::uint64_t below = 0;
    for (int c = 0; c < kColumns; ++c) {
      below += t.delayCounts[c];
      appendCommand(path, 'V', {y(static_cast<double>(below) / static_cast<double>(d.count))});
      appendCommand(path, 'H', {static_cast<double>(kLeft + c + 1)});
    }
    out += "<path d=\"" + path + "\" stroke=\"" + kDelayColour + "\" stroke-width=\"2\" fill=\"none\"/>\n";
  }
  return out + "</g>\n</svg>\n";
}

// Picture (c): each item on the sent and on the play-out timeline, joined.
std::string itemsPicture(const Report& report) {
  const double sentY = 60;
  const double playY = 200;
  // Each timeline from its earliest start, both over the same length of time, so that
  // a stretched item is wider below and a moved one leans.
  const double inf = std::numeric_limits<double>::infinity();
  double sentBegin = inf, sentEnd = -inf, playBegin = inf, playEnd = -inf;
  for (const ItemReport& item : report.items) {
    sentBegin = std::min(sentBegin, item.start / report.Fs);
    sentEnd = std::max(sentEnd, (item.start + std::max(0.0, item.length)) / report.Fs);
    if (item.mapped) {
      playBegin = std::min(playBegin, static_cast<double>(item.samples.start) / report.Fs);
      playEnd = std::max(playEnd, static_cast<double>(item.samples.start + item.samples.length) / report.Fs);
    }
  }
  if (!std::isfinite(sentBegin)) sentBegin = sentEnd = 0;
  if (!std::isfinite(playBegin)) playBegin = playEnd = sentBegin;
  double span = std::max(sentEnd - sentBegin, playEnd - playBegin);
  if (!(span > 0) || !std::isfinite(span)) span = 1;
  const Scale sent{sentBegin, sentBegin + span, kLeft, kLeft + kColumns};
  const Scale played{playBegin, playBegin + span, kLeft, kLeft + kColumns};
  std::string out = "<svg id=\"plot-items\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                    "\" height=\"290\" font-family=\"sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n"
                    "<text x=\"" + std::to_string(kLeft) + "\" y=\"20\" font-size=\"14\">Items on the sent and on the play-out timeline</text>\n";
  out += "<g class=\"axes\" font-size=\"11\" fill=\"#333\">\n" + text(kLeft - 6, sentY + 14, "sent", "end") +
         text(kLeft - 6, playY + 14, "played", "end");
  for (const auto& [v, label] : ticks(sent.low, sent.high, 10)) {
    out += "<line x1=\"" + num(sent(v)) + "\" y1=\"" + num(sentY - 6) + "\" x2=\"" + num(sent(v)) + "\" y2=\"" +
           num(sentY - 2) + "\" stroke=\"#999\"/>\n" + text(sent(v), sentY - 9, label);
  }
  for (const auto& [v, label] : ticks(played.low, played.high, 10)) {
    out += "<line x1=\"" + num(played(v)) + "\" y1=\"" + num(playY + 22) + "\" x2=\"" + num(played(v)) +
           "\" y2=\"" + num(playY + 26) + "\" stroke=\"#999\"/>\n" + text(played(v), playY + 38, label);
  }
  out += text((kLeft + kLeft + kColumns) / 2.0, sentY - 24, "sent time (s)") +
         text((kLeft + kLeft + kColumns) / 2.0, playY + 60, "play-out time (s)") + "</g>\n<g class=\"data\">\n";
  const char* colours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b", "#e377c2"};
  for (std::size_t i = 0; i < report.items.size(); ++i) {
    const ItemReport& item = report.items[i];
    const char* colour = item.mapped ? colours[i % 6] : "#999";
    const double s0 = sent(item.start / report.Fs);
    const double s1 = std::max(s0 + 1, sent((item.start + item.length) / report.Fs));
    const std::string title = "<title>line " + std::to_string(item.lineNumber) + ": " + markupEscape(item.second) +
                              (item.mapped ? "" : " (failed: " + markupEscape(item.failure) + ")") + "</title>";
    out += "<g>" + title + "<rect x=\"" + num(s0) + "\" y=\"" + num(sentY) + "\" width=\"" + num(s1 - s0) +
           "\" height=\"20\" fill=\"" + colour + "\"/>";
    if (item.mapped) {
      const double p0 = played(static_cast<double>(item.samples.start) / report.Fs);
      const double p1 =
          std::max(p0 + 1, played(static_cast<double>(item.samples.start + item.samples.length) / report.Fs));
      out += "<rect x=\"" + num(p0) + "\" y=\"" + num(playY) + "\" width=\"" + num(p1 - p0) +
             "\" height=\"20\" fill=\"" + colour + "\"/><polygon points=\"" + num(s0) + "," + num(sentY + 20) + " " +
             num(s1) + "," + num(sentY + 20) + " " + num(p1) + "," + num(playY) + " " + num(p0) + "," + num(playY) +
             "\" fill=\"" + colour + "\" fill-opacity=\"0.3\"/>";
    }
    out += "</g>\n";
  }
  return out + "</g>\n</svg>\n";
}

}  // namespace

std::string svgPicture(const Report& report, const Trace& trace) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + timelinePicture(report, timelineOf(report, trace));
}

std::string htmlPage(const Report& report, const Trace& trace) {
  const std::string title = "velmark-report: " + markupEscape(report.tracePath);
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
                    "</title>\n<style>body{font-family:sans-serif;margin:20px;color:#222}"
                    "pre{background:#f6f6f6;padding:10px;overflow-x:auto}svg{display:block;margin:10px 0}"
                    "table{border-collapse:collapse;font-size:13px}td,th{border:1px solid #ccc;padding:3px 6px;text-align:right;white-space:nowrap}"
                    "#readout{position:fixed;pointer-events:none;background:#ffe;border:1px solid #aa9;padding:2px 5px;font-size:12px;display:none}"
                    "</style>\n</head>\n<body>\n<h1>" + title + "</h1>\n";
  Report traceOnly = report;
  traceOnly.withItems = false;
  out += "<h2>Summary</h2>\n<pre>" + markupEscape(summaryText(traceOnly)) + "</pre>\n";
  const Timeline timeline = timelineOf(report, trace);
  out += "<h2>Delay and offset over the sent timeline</h2>\n" + timelinePicture(report, timeline);
  out += "<h2>Jitter-buffer delay distribution</h2>\n" + delayCdfPicture(report, timeline);
  if (report.withItems) {
    out += "<h2>Items at " + std::to_string(report.Fs) + " Hz</h2>\n" + itemsPicture(report) + "<table>\n";
    const auto rows = itemRows(report);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      out += "<tr>";
      for (const std::string& cell : rows[r]) out += (r == 0 ? "<th>" : "<td>") + markupEscape(cell) + (r == 0 ? "</th>" : "</td>");
      out += "</tr>\n";
    }
    out += "</table>\n";
  }
  // Hover read-outs (an item's name, or the place under the pointer); the pictures
  // need no script.
  out += "<div id=\"readout\"></div>\n<script>\n"
         "(function(){var r=document.getElementById('readout');function hide(){r.style.display='none';}\n"
         "document.querySelectorAll('svg').forEach(function(s){s.addEventListener('mouseleave',hide);"
         "s.addEventListener('mousemove',function(e){var text='',el=e.target;\n"
         "while(el&&el!==s&&!text){var t=el.querySelector&&el.querySelector(':scope>title');if(t)text=t.textContent;el=el.parentNode;}\n"
         "if(!text&&s.dataset.unit){var b=s.getBoundingClientRect(),px=(e.clientX-b.left)*s.width.baseVal.value/b.width,"
         "x0=+s.dataset.x0,x1=+s.dataset.x1;if(px>=x0&&px<=x1)text=(+s.dataset.v0+(px-x0)/(x1-x0)*(s.dataset.v1-s.dataset.v0)).toPrecision(6)+' '+s.dataset.unit;}\n"
         "if(!text){hide();return;}r.textContent=text;r.style.display='block';r.style.left=(e.clientX+12)+'px';r.style.top=(e.clientY+12)+'px';});});})();\n"
         "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace velmark::report
