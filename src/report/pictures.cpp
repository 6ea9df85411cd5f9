/*
 * Turns finished reports into text: one standalone SVG picture, an HTML page for one trace, or an
 * HTML page comparing several. For a single trace, the bins gathered while reading are first
 * folded into 1000 pixel columns, and the timeline, network and CDF pictures then draw from that
 * one result; the item pictures and tables work from the report's items directly. Linear scales
 * turn values into pixels, and small helpers return pieces of markup that the page functions join
 * in reading order. Text from paths, items and findings is escaped where it is put in, because the
 * low-level helpers insert what they get unchanged. Tables and pictures carry data attributes that
 * the script at the end of each page reads, so markup and script have to change together.
 */
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "render.hpp"
#include "json/json.hpp"
#include "trace/diagnostics.hpp"

namespace velmark::report {
namespace {

// Also the length of each per-column vector below, and the length report.delayColumns must have
// for timelineOf to take it over.
constexpr int kColumns = 1000;  // pixel columns of a plot: the envelope's resolution
constexpr int kLeft = 70;       // room for the value axis
constexpr int kPlotHeight = 180;
// The 20 pixels on the right keep the last tick label, which is centred on the plot's edge, inside
// the picture: 70 + 1000 + 20 = 1090.
constexpr int kWidth = kLeft + kColumns + 20;

// A coordinate: one outside any picture (an item far outside the trace, say) is held
// at a bound well outside it, so that no attribute ever reads inf or nan.
std::string num(double value, int decimals = 1) {
  constexpr double kFar = 1e6;
  // NaN needs its own test: std::min(kFar, NaN) gives kFar, so such a point would land at 1000000
  // instead of 0. Infinities are caught by the bounds.
  const double held = std::isnan(value) ? 0.0 : std::max(-kFar, std::min(kFar, value));
  return formatFixed(held, decimals).c_str();
}

// Appends one SVG path command with its numbers.
void appendCommand(std::string& d, char command, std::initializer_list<double> values) {
  // A space goes between two numbers but not after the letter: 'M' with 70.5 and 40 gives "M70.5
  // 40.0".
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
  // Starting at plus and minus infinity lets the first value replace both ends, and leaves an
  // untouched column with low above high, which is what empty() tests.
  std::vector<double> low = std::vector<double>(kColumns, std::numeric_limits<double>::infinity());
  std::vector<double> high = std::vector<double>(kColumns, -std::numeric_limits<double>::infinity());
  // The column is not checked here and must lie in 0 to kColumns - 1, as column() returns it. Only
  // NaN is turned away; an infinite value is kept and makes the column count as filled.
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
  // In ms, taken over from the low and high of the bins, so a column keeps the extremes of all
  // bins that fall into it.
  Envelope delay;
  Envelope offset;
  Envelope driftResidual;  // the lowest rcvTime - rtpTs above the drift line
  Envelope jitter;         // the highest RFC 3550 jitter
  std::vector<bool> concealed = std::vector<bool>(kColumns, false);
  std::vector<bool> dropped = std::vector<bool>(kColumns, false);
  // Item starts count from the start of the sent timeline, so timelinePicture subtracts this to
  // place them on an axis that begins at the first timestamp.
  double firstMs = 0.0;
  double spanMs = 0.0;  // sent time the columns cover
  // Frames per column of delay, from delayLow to delayHigh.
  std::vector<std::uint64_t> delayCounts = std::vector<std::uint64_t>(kColumns, 0);
  // The range 0 to 1 stands when there is no finite delay to take one from, so that the CDF still
  // gets an axis.
  double delayLow = 0.0;
  double delayHigh = 1.0;
};

// The column of an offset from the left edge; truncation is floor here, as the
// offset is not negative when it is converted.
int column(double offset, double scale) {
  // The last instant falls one past the end and is held in the last column: with a span of 2000 ms
  // the scale is 0.5, so 1000 ms gives column 500 and 2000 ms gives 1000, held at 999. A NaN fails
  // the first comparison and goes to column 0.
  const double c = offset * scale;
  return c > 0 ? (c < kColumns ? static_cast<int>(c) : kColumns - 1) : 0;
}

// The pixel columns of the bins gathered while the trace was read: each bin goes to
// the column of its start.
Timeline timelineOf(const Report& report) {
  Timeline t;
  const Distribution& d = report.summary.delay;
  if (d.count > 0 && std::isfinite(d.min) && std::isfinite(d.max)) {
    t.delayLow = d.min;
    t.delayHigh = d.max;
  }
  // Equal delays would leave an axis of no width, on which Scale puts every value in the middle; a
  // constant 80 ms gets an axis from 79 to 81.
  if (t.delayHigh - t.delayLow < 1e-9) {
    t.delayLow -= 1;
    t.delayHigh += 1;
  }
  // delayCdfPicture reads kColumns counts without looking at the size, so a histogram of another
  // length is not taken and the zeros stay.
  if (report.delayColumns.size() == static_cast<std::size_t>(kColumns)) t.delayCounts = report.delayColumns;
  // Without a timestamped frame the envelopes stay empty and the span 0; the pictures then show
  // their axes and no curve.
  if (report.summary.timestamped == 0) return t;
  t.firstMs = report.summary.firstMs;
  t.spanMs = report.summary.sentMs;
  const TimelineBins& bins = report.timeline;
  // A span of 0 gives a scale of 0, which puts all bins in column 0 and avoids a division by zero.
  const double timeScale = t.spanMs > 0 ? kColumns / t.spanMs : 0.0;
  const double frameMs = static_cast<double>(report.summary.frameMs);
  // Several bins may share a column, and with fewer bins than columns some columns stay empty.
  // With 20 ms bins and a span of 8000 ms the scale is 0.125, so bin 100 starts at 2000 ms and
  // goes to column 250. The other bin vectors are indexed by the same b and must be at least as
  // long as delayLow, driftResidual excepted.
  for (std::size_t b = 0; b < bins.delayLow.size(); ++b) {
    const int c = column(static_cast<double>(b) * bins.binMs, timeScale);
    // Merged end by end, as a bin brings a separate low and high, while add() takes one value for
    // both.
    t.delay.low[c] = std::min(t.delay.low[c], bins.delayLow[b]);
    t.delay.high[c] = std::max(t.delay.high[c], bins.delayHigh[b]);
    t.offset.low[c] = std::min(t.offset.low[c], bins.offsetLow[b]);
    t.offset.high[c] = std::max(t.offset.high[c], bins.offsetHigh[b]);
    // This vector may be shorter than the others, so the bins beyond its end simply have no
    // residual. One value per bin gives a flat column; several bins in a column spread it from
    // their least to their greatest.
    if (b < bins.driftResidual.size()) t.driftResidual.add(c, bins.driftResidual[b]);
    // add() refuses only NaN, so an infinite value has to be stopped here, or the column would
    // count as filled and be drawn at the plot's edge.
    if (std::isfinite(bins.jitterHigh[b])) t.jitter.add(c, bins.jitterHigh[b]);
    if (bins.concealed[b] != 0) t.concealed[c] = true;
    // A column is marked once one of its bins has a ratio of at least a frame's duration. With a
    // frame duration of 0 that test would hold for a ratio of 0 as well, hence the first
    // condition.
    if (frameMs > 0 && bins.dropRatio[b] >= frameMs) t.dropped[c] = true;
  }
  return t;
}

// A step of 1, 2 or 5 times a power of ten that gives about `count` ticks over `span`.
double tickStep(double span, int count) {
  // Written as a negation so that NaN is caught along with zero and negative spans; the logarithm
  // below needs a positive number.
  if (!(span > 0) || !std::isfinite(span)) return 1.0;
  // The smallest step not below span / count wins, so there are about count ticks or fewer. A span
  // of 30 with count 10 gives raw 3 and power 1, so 1 and 2 are too small and 5 is returned; a
  // span of 60 gives raw 6, beyond 5, and falls through to 10.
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
  // The tick's place on the axis in the axis's own unit; Scale turns it into pixels when it is
  // drawn.
  double value;
  std::string label;
};
std::vector<Tick> ticks(double low, double high, int count, double leastStep = 0) {
  std::vector<Tick> values;
  // leastStep overrides a finer step: an axis of 3 items with count 10 would get steps of 0.5, and
  // a leastStep of 1 keeps it to whole item numbers.
  const double step = std::max(leastStep, tickStep(high - low, count));
  if (!std::isfinite(low) || !std::isfinite(high)) return values;
  // A step of 0.05 has -log10 of about 1.3, rounded up to 2 decimals. The 1e-9 keeps a step such
  // as 0.1, whose logarithm may come out a hair above 1, from getting a decimal too many.
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  const double first = std::ceil(low / step);
  // Each tick is computed from its multiple, not by adding the step again and again, so rounding
  // errors do not pile up. The bound, 41 ticks for a count of 10, ends the loop even if rounding
  // keeps v from passing high.
  for (int k = 0; k <= 4 * count; ++k) {
    const double v = (first + k) * step;
    // The small allowance keeps a tick that belongs exactly on high but was rounded just above it.
    if (v > high + step * 1e-9) break;
    values.push_back({v == 0 ? 0.0 : v, formatFixed(v == 0 ? 0.0 : v, decimals).c_str()});
  }
  return values;
}

// A linear scale from [low, high] onto [from, to] (pixels).
struct Scale {
  // The pixel ends may run backwards: the y scales pass the bottom as `from` and the top as `to`,
  // because SVG's y grows downwards while values are to grow upwards.
  double low, high, from, to;
  double operator()(double value) const {
    // An empty or NaN range goes to the middle instead of dividing by zero. Values outside the
    // range are not held back; callers that need that clamp before or after the call.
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
    // Infinite ends are left out, as a single one would make the range infinite and flatten
    // everything else; envelopePath draws them at the plot's edge.
    if (std::isfinite(e.low[c])) low = std::min(low, e.low[c]);
    if (std::isfinite(e.high[c])) high = std::max(high, e.high[c]);
  }
  // Without any finite value the range becomes 0 to 0, and the next step widens it to -1 to 1.
  if (low > high) low = high = 0;
  if (high - low < 1e-9) {
    low -= 1;
    high += 1;
  }
  // A twentieth of the range is added at each end, so the extremes do not touch the frame: a flat
  // line at 80 has become 79 to 81 and ends as 78.9 to 81.1.
  const double pad = (high - low) * 0.05;
  return {low - pad, high + pad, bottom, top};
}

// The attributes that let the page's script read the pointer's place on the x axis.
std::string readoutAxis(const Scale& x, const char* unit) {
  // x0 and x1 are pixels in the picture, v0 and v1 the values there; the script interpolates
  // linearly between them. The values do not go through num, which would hold them at a million
  // and cut them to one decimal.
  return " data-x0=\"" + num(x.from) + "\" data-x1=\"" + num(x.to) + "\" data-v0=\"" +
         std::string(formatGeneral(x.low).c_str()) + "\" data-v1=\"" + formatGeneral(x.high).c_str() +
         "\" data-unit=\"" + unit + "\"";
}

// The content goes in as it is, so callers escape any text that is not their own literal. `extra`
// follows a closing quote directly and must therefore begin with a space.
std::string text(double x, double y, const std::string& content, const char* anchor = "middle",
                 const char* extra = "") {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" + content +
         "</text>\n";
}

// Frame, ticks and labels of a plot area; `xStep`, when given, is the least step of
// the x ticks (1 for an axis of whole numbers).
std::string axes(const Scale& x, const Scale& y, const std::string& xLabel, const std::string& yLabel,
                 double xStep = 0) {
  std::string out = "<g class=\"axes\" font-size=\"11\" fill=\"#333\">\n";
  // y.to is the upper edge and y.from the lower one, so the height is from minus to; the other way
  // round it would be negative.
  out += "<rect x=\"" + num(x.from) + "\" y=\"" + num(y.to) + "\" width=\"" + num(x.to - x.from) + "\" height=\"" +
         num(y.from - y.to) + "\" fill=\"none\" stroke=\"#999\"/>\n";
  for (const auto& [v, label] : ticks(x.low, x.high, 10, xStep)) {
    const double px = x(v);
    out += "<line x1=\"" + num(px) + "\" y1=\"" + num(y.from) + "\" x2=\"" + num(px) + "\" y2=\"" + num(y.from + 4) +
           "\" stroke=\"#999\"/>\n" + text(px, y.from + 15, label);
  }
  // These lines cross the whole plot as a grid. SVG paints in document order, so the axes have to
  // be written before the data for the curves to lie on top.
  for (const auto& [v, label] : ticks(y.low, y.high, 5)) {
    const double py = y(v);
    out += "<line x1=\"" + num(x.from - 4) + "\" y1=\"" + num(py) + "\" x2=\"" + num(x.to) + "\" y2=\"" + num(py) +
           "\" stroke=\"#eee\"/>\n" + text(x.from - 6, py + 4, label, "end");
  }
  out += text((x.from + x.to) / 2, y.from + 30, markupEscape(xLabel));
  // The label is turned about its own anchor point, so the point in the rotation must be the same
  // as the text's x and y.
  out += text(14, (y.from + y.to) / 2, markupEscape(yLabel), "middle",
              (" transform=\"rotate(-90 14 " + num((y.from + y.to) / 2) + ")\"").c_str());
  return out + "</g>\n";
}

// The envelope as one vertical stroke per column, so that no spike is lost, joined
// column to column through the middle of each stroke.
std::string envelopePath(const Envelope& e, const Scale& y, const char* colour) {
  // Both paths are built in one walk: separate upright strokes in one, the joined middle line in
  // the other.
  std::string strokes;
  std::string line;
  for (int c = 0; c < kColumns; ++c) {
    if (e.empty(c)) continue;
    // Clamping to the scale holds an infinite end at the plot's edge. After the conversion `low`
    // is the larger pixel number, as y grows downwards.
    const double low = y(std::max(y.low, std::min(y.high, e.low[c])));
    const double high = y(std::max(y.low, std::min(y.high, e.high[c])));
    // The stroke is lengthened by 0.75 at both ends, so a column whose low equals its high still
    // shows as a dot 1.5 pixels high. The added 0.5 puts it in the middle of its pixel column.
    appendCommand(strokes, 'M', {kLeft + c + 0.5, low + 0.75});
    appendCommand(strokes, 'V', {high - 0.75});
    // The first filled column opens the path and later ones are joined to it. Empty columns add no
    // point, so the thin line bridges a gap in which no stroke stands.
    appendCommand(line, line.empty() ? 'M' : 'L', {kLeft + c + 0.5, (low + high) / 2});
  }
  return "<path d=\"" + strokes + "\" stroke=\"" + colour + "\" stroke-width=\"1.5\" fill=\"none\"/>\n<path d=\"" + line +
         "\" stroke=\"" + colour + "\" stroke-width=\"1\" stroke-opacity=\"0.6\" fill=\"none\"/>\n";
}

std::string marks(const std::vector<bool>& on, double y, double height, const char* colour) {
  // The lower-case v is relative, so each mark runs from y down by `height`, whatever the panel.
  // Neighbouring marked columns merge into a solid band.
  std::string d;
  for (int c = 0; c < kColumns; ++c) {
    if (!on[c]) continue;
    appendCommand(d, 'M', {kLeft + c + 0.5, y});
    appendCommand(d, 'v', {height});
  }
  return "<path d=\"" + d + "\" stroke=\"" + colour + "\" stroke-width=\"1\"/>\n";
}

// The delay and offset colours are used again by itemBarsPicture for its start shift and length
// change bars, where they do not stand for delay and offset.
const char* kDelayColour = "#1f77b4";
const char* kOffsetColour = "#2ca02c";
const char* kConcealColour = "#ff7f0e";
const char* kDropColour = "#d62728";
const char* kResidualColour = "#8c564b";
const char* kJitterColour = "#17becf";

// y is the text's baseline; the colour patch starts 9 pixels above it to line up with the letters.
// The label reaches the markup as given, so it must already be escaped.
std::string legendEntry(double x, double y, const char* colour, const std::string& label) {
  return "<rect x=\"" + num(x) + "\" y=\"" + num(y - 9) + "\" width=\"12\" height=\"10\" fill=\"" + colour + "\"/>" +
         text(x + 16, y, label, "start");
}

// Picture (a) inside an <svg> of the given id: two panels over the sent timeline.
std::string timelinePicture(const Report& report, const Timeline& t) {
  // The 50 pixels between the panels hold the upper one's tick labels and axis title, which axes()
  // puts 15 and 30 pixels below the plot. The panels thus run from 40 to 220 and from 270 to 450,
  // in a picture 510 high.
  const double top1 = 40;
  const double top2 = top1 + kPlotHeight + 50;
  const double bottom = top2 + kPlotHeight;
  // This maps the span onto the same 1000 pixels over which timelineOf spread the bins, so column
  // c and the time at kLeft + c agree. Changing one without the other would shift the curves
  // against the axis.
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
  // The two kinds of mark lie in separate strips of 10 pixels at the foot of the lower panel,
  // drops above concealment, so that a column with both shows both.
  out += marks(t.concealed, top2 + kPlotHeight - 10, 10, kConcealColour);
  out += marks(t.dropped, top2 + kPlotHeight - 20, 10, kDropColour);
  if (report.withItems) {
    for (const ItemReport& item : report.items) {
      // From samples to seconds, then to the axis that starts at the first timestamp: sample 48000
      // at 48000 Hz with a first timestamp of 200 ms lies at 1 - 0.2 = 0.8 s.
      const double begin = item.start / report.Fs - t.firstMs / 1000.0;
      const double end = begin + item.length / report.Fs;
      // Both ends are held within the plot, so an item partly outside is cut off there, and one
      // wholly outside remains as a sliver one pixel wide at the nearer edge.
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

// Under the delay: two small panels of what the network did, the lowest transit time
// (rcvTime - rtpTs) above the fitted clock drift line, and RFC 3550's jitter.
std::string networkPicture(const Report& report, const Timeline& t) {
  // Half the height of the timeline's panels: they run from 40 to 130 and from 180 to 270, in a
  // picture 330 high. The x scale is that of timelinePicture, so the two pictures line up on the
  // page.
  constexpr double kSmall = 90;
  const double top1 = 40;
  const double top2 = top1 + kSmall + 50;
  const double bottom = top2 + kSmall;
  const Scale x{0, t.spanMs / 1000.0, kLeft, kLeft + kColumns};
  const Scale yResidual = valueScale(t.driftResidual, top1, top1 + kSmall);
  const Scale yJitter = valueScale(t.jitter, top2, top2 + kSmall);
  const double height = bottom + 60;
  const JitterBufferFigures& jb = report.summary.jitterBuffer;
  std::string out = "<svg id=\"plot-network\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                    "\" height=\"" + num(height, 0) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
                    num(height, 0) + "\" font-family=\"sans-serif\"" + readoutAxis(x, "s") + ">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  // A drift that is not finite is shown as "-", so the title never reads nan or inf.
  out += "<text x=\"" + std::to_string(kLeft) + "\" y=\"20\" font-size=\"14\">Clock drift residual (drift " +
         (std::isfinite(jb.clockDriftPpm) ? std::string(formatFixed(jb.clockDriftPpm, 1).c_str()) + " ppm" : "-") +
         ") and RFC 3550 jitter over the sent timeline</text>\n";
  out += axes(x, yResidual, "sent time since the first timestamp (s)", "residual (ms)");
  out += axes(x, yJitter, "sent time since the first timestamp (s)", "jitter (ms)");
  out += "<g class=\"data\">\n";
  out += envelopePath(t.driftResidual, yResidual, kResidualColour);
  out += envelopePath(t.jitter, yJitter, kJitterColour);
  out += "</g>\n<g class=\"legend\" font-size=\"11\">\n";
  const double ly = bottom + 50;
  out += legendEntry(kLeft, ly, kResidualColour, "lowest rcvTime - rtpTs above the drift line");
  out += legendEntry(kLeft + 330, ly, kJitterColour, "RFC 3550 interarrival jitter (played frames only)");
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
  // The share is a division by the count, so without frames only the axes are drawn.
  if (d.count > 0) {
    std::string path;
    appendCommand(path, 'M', {kLeft, bottom});
    std::uint64_t below = 0;
    // Each column first lifts the curve to the share reached with its frames, then carries it to
    // the column's right edge, which makes a staircase. With 200 frames and 50 and 100 in the
    // first two columns, it climbs to 0.25 and then to 0.75.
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
  // The two rows of bars are 20 pixels high, at 60 to 80 and 200 to 220; the slanted link of each
  // mapped item fills the space from 80 to 200.
  const double sentY = 60;
  const double playY = 200;
  // Each timeline from its earliest start, both over the same length of time, so that
  // a stretched item is wider below and a moved one leans.
  const double inf = std::numeric_limits<double>::infinity();
  double sentBegin = inf, sentEnd = -inf, playBegin = inf, playEnd = -inf;
  for (const ItemReport& item : report.items) {
    sentBegin = std::min(sentBegin, item.start / report.Fs);
    // A negative length counts as zero here, so the end of the range never falls before the item's
    // own start.
    sentEnd = std::max(sentEnd, (item.start + std::max(0.0, item.length)) / report.Fs);
    // An item that could not be mapped has no place on the play-out timeline and must not pull its
    // range.
    if (item.mapped) {
      playBegin = std::min(playBegin, static_cast<double>(item.samples.start) / report.Fs);
      playEnd = std::max(playEnd, static_cast<double>(item.samples.start + item.samples.length) / report.Fs);
    }
  }
  // Items far outside the trace squeeze nothing: both timelines keep to the trace's
  // span and a twentieth beyond, and such items are drawn at the edge.
  const TraceSummary& t = report.summary;
  const double traceBegin = t.firstMs / 1000.0;
  const double traceEnd = (t.lastMs + static_cast<double>(t.frameMs)) / 1000.0;
  // The extra millisecond keeps the margin above zero for a trace of no length; a trace of 100 s
  // gets 5.001 s.
  const double margin = (traceEnd - traceBegin) / 20 + 0.001;
  // Play-out may last longer than what was sent, so its end is moved by the excess and by one more
  // second; a shorter play-out does not move it back.
  const double playedEnd = traceEnd + std::max(0.0, t.playedMs - t.sentMs) / 1000.0 + 1.0;
  sentBegin = std::max(sentBegin, traceBegin - margin);
  sentEnd = std::min(sentEnd, traceEnd + margin);
  playBegin = std::max(playBegin, traceBegin - margin);
  playEnd = std::min(playEnd, playedEnd + margin);
  // The begin is still infinite when there are no items, and lies beyond the end when all of them
  // are outside the trace; either way the range collapses to one point.
  if (!std::isfinite(sentBegin) || sentBegin > sentEnd) sentBegin = sentEnd = traceBegin;
  if (!std::isfinite(playBegin) || playBegin > playEnd) playBegin = playEnd = sentBegin;
  // The longer of the two ranges serves both axes: with 10 s sent and 12 s played, both show 12 s,
  // so equal widths mean equal durations.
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
  // The six colours go round by item number, and an item has the same colour in both rows, so its
  // two bars can be matched. Grey is kept for items that failed.
  for (std::size_t i = 0; i < report.items.size(); ++i) {
    const ItemReport& item = report.items[i];
    const char* colour = item.mapped ? colours[i % 6] : "#999";
    const double s0 = sent(item.start / report.Fs);
    // At least one pixel wide, which also covers a zero or negative length; without it the
    // rectangle could get a width that SVG does not accept.
    const double s1 = std::max(s0 + 1, sent((item.start + item.length) / report.Fs));
    const std::string title = "<title>line " + std::to_string(item.lineNumber) + ": " + markupEscape(item.second) +
                              (item.mapped ? "" : " (failed: " + markupEscape(item.failure) + ")") + "</title>";
    out += "<g>" + title + "<rect x=\"" + num(s0) + "\" y=\"" + num(sentY) + "\" width=\"" + num(s1 - s0) +
           "\" height=\"20\" fill=\"" + colour + "\"/>";
    if (item.mapped) {
      const double p0 = played(static_cast<double>(item.samples.start) / report.Fs);
      const double p1 =
          std::max(p0 + 1, played(static_cast<double>(item.samples.start + item.samples.length) / report.Fs));
      // The corners go round the outline: along the bottom of the sent bar from left to right,
      // then along the top of the played bar from right to left. In another order the shape would
      // cross itself.
      out += "<rect x=\"" + num(p0) + "\" y=\"" + num(playY) + "\" width=\"" + num(p1 - p0) +
             "\" height=\"20\" fill=\"" + colour + "\"/><polygon points=\"" + num(s0) + "," + num(sentY + 20) + " " +
             num(s1) + "," + num(sentY + 20) + " " + num(p1) + "," + num(playY) + " " + num(p0) + "," + num(playY) +
             "\" fill=\"" + colour + "\" fill-opacity=\"0.3\"/>";
    }
    out += "</g>\n";
  }
  return out + "</g>\n</svg>\n";
}

// The delay CDFs of several traces over one axis, each from its own histogram.
std::string delayCdfsPicture(const std::vector<Report>& reports) {
  // The axis spans the lowest and the highest delay of all traces, so the curves can be compared
  // directly; traces without frames or with infinite ends have no say in it.
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (const Report& r : reports) {
    const Distribution& d = r.summary.delay;
    if (d.count == 0 || !std::isfinite(d.min) || !std::isfinite(d.max)) continue;
    low = std::min(low, d.min);
    high = std::max(high, d.max);
  }
  // When no trace gave a range, low is still above high; 0 to 0 is then widened to -1 to 1 below.
  if (!(low <= high)) low = high = 0;
  if (high - low < 1e-9) {
    low -= 1;
    high += 1;
  }
  const double top = 40;
  const double bottom = top + kPlotHeight;
  const double legendTop = bottom + 45;
  // The legend takes one line of 16 pixels per trace, so the picture grows with the number of
  // traces.
  const double height = legendTop + 16 * static_cast<double>(reports.size()) + 10;
  const Scale x{low, high, kLeft, kLeft + kColumns};
  const Scale y{0, 1, bottom, top};
  std::string out = "<svg id=\"plot-cdfs\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                    "\" height=\"" + num(height, 0) + "\" font-family=\"sans-serif\"" + readoutAxis(x, "ms") + ">\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n"
                    "<text x=\"" + std::to_string(kLeft) + "\" y=\"20\" font-size=\"14\">Distribution of the jitter-buffer delay (CDF), per trace</text>\n";
  out += axes(x, y, "jitter-buffer delay (ms)", "share of frames");
  // Twenty colours, and four dash patterns in turn: no two of 80 traces alike, and
  // neighbours apart in both.
  static const char* colours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
                                  "#7f7f7f", "#bcbd22", "#17becf", "#000075", "#800000", "#3cb44b", "#f032e6",
                                  "#9a6324", "#4363d8", "#808000", "#008080", "#e6194b", "#911eb4"};
  static const char* dashes[] = {"", " stroke-dasharray=\"7 4\"", " stroke-dasharray=\"2 3\"",
                                 " stroke-dasharray=\"10 3 2 3\""};
  std::string data = "<g class=\"data\">\n";
  std::string legend = "<g class=\"legend\" font-size=\"11\">\n";
  for (std::size_t t = 0; t < reports.size(); ++t) {
    const Report& r = reports[t];
    const Distribution& d = r.summary.delay;
    const char* colour = colours[t % 20];
    // The added t / 20 moves the dash on each time the colours start again. Traces 0, 20, 40 and
    // 60 share a colour and get dashes 0, 1, 2 and 3; with t % 4 alone all four would look the
    // same. Trace 80 is the first to repeat trace 0.
    const char* dash = dashes[(t + t / 20) % 4];
    const double ly = legendTop + 16 * static_cast<double>(t);
    legend += "<path d=\"M" + num(kLeft) + " " + num(ly - 4) + "h28\" stroke=\"" + colour + "\" stroke-width=\"2\"" + dash +
              "/>" + text(kLeft + 34, ly, std::to_string(t + 1) + ": " + markupEscape(r.tracePath), "start");
    // The legend line is already written, so a trace without a curve still keeps its number and
    // name.
    if (d.count == 0 || r.delayColumns.empty()) continue;
    // Each histogram covers its own trace's range, not the shared axis: from 20 to 120 ms in 1000
    // columns a column is 0.1 ms wide, and column 300 begins at 50 ms.
    const double width = (d.max - d.min) / static_cast<double>(r.delayColumns.size());
    std::string path;
    appendCommand(path, 'M', {x(d.min), bottom});
    std::uint64_t below = 0;
    for (std::size_t c = 0; c < r.delayColumns.size(); ++c) {
      // Empty columns do not change the share, and the next horizontal line spans them, which
      // keeps the path short. The last column is handled even when empty.
      if (r.delayColumns[c] == 0 && c + 1 < r.delayColumns.size()) continue;
      below += r.delayColumns[c];
      appendCommand(path, 'H', {x(d.min + static_cast<double>(c) * width)});
      appendCommand(path, 'V', {y(static_cast<double>(below) / static_cast<double>(d.count))});
    }
    // A trace whose delays end before the shared maximum is carried on to the right edge at the
    // share it reached.
    appendCommand(path, 'H', {static_cast<double>(kLeft + kColumns)});
    data += "<path d=\"" + path + "\" stroke=\"" + colour + "\" stroke-width=\"1.5\"" + dash + " fill=\"none\"><title>" +
            markupEscape(r.tracePath) + "</title></path>\n";
  }
  return out + data + "</g>\n" + legend + "</g>\n</svg>\n";
}

// Picture (d): per item, in file order at equal widths whatever its times, how far its
// start moved and how much its length changed, in ms, as bars about a zero line. Each
// panel has its own scale, from its largest magnitude, so that a shift of a frame
// shows on a trace of hours; beyond 1000 items a column holds the extremes of several.
std::string itemBarsPicture(const Report& report) {
  const std::size_t n = report.items.size();
  // At least one column, so that the width stays finite without items. Four items get columns 250
  // pixels wide; 2500 items share 1000 columns.
  const std::size_t columns = std::min<std::size_t>(std::max<std::size_t>(n, 1), kColumns);
  const double width = static_cast<double>(kColumns) / static_cast<double>(columns);
  struct Panel {
    const char* name;
    // Both start at 0, the zero line. A column with one item therefore has only one of them away
    // from 0, while a shared column may have both.
    std::vector<double> low, high;
    std::vector<bool> failed;
  };
  Panel panels[2] = {{"start shift (ms)", {}, {}, {}}, {"length change (ms)", {}, {}, {}}};
  for (Panel& p : panels) {
    p.low.assign(columns, 0.0);
    p.high.assign(columns, 0.0);
    p.failed.assign(columns, false);
  }
  for (std::size_t k = 0; k < n; ++k) {
    const ItemReport& item = report.items[k];
    // Up to 1000 items this is k itself. With 2500 items, k of 0, 1 and 2 all give column 0, and k
    // = 3 gives 3000 / 2500 = 1. The multiplication has to come first, as k / n would be 0
    // throughout.
    const std::size_t c = k * columns / n;
    double values[2] = {0.0, 0.0};
    if (item.mapped) {
      // Positive means played later than sent: a start of 48000 samples mapped to 48960 at 48000
      // Hz is a shift of 20 ms. The conversion to double before the subtraction lets the result go
      // below zero.
      values[0] = (static_cast<double>(item.samples.start) - item.start) * 1000.0 / report.Fs;
      values[1] = (static_cast<double>(item.samples.length) - item.length) * 1000.0 / report.Fs;
    }
    for (int i = 0; i < 2; ++i) {
      // The failure is noted for the column and adds no value, so a shared column can show both a
      // failure mark and the bar of its other items.
      if (!item.mapped || !std::isfinite(values[i])) {
        panels[i].failed[c] = true;
        continue;
      }
      panels[i].low[c] = std::min(panels[i].low[c], values[i]);
      panels[i].high[c] = std::max(panels[i].high[c], values[i]);
    }
  }
  const double top = 40;
  const double height = top + 2 * (kPlotHeight + 50) + 10;
  std::string out = "<svg id=\"plot-item-bars\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                    "\" height=\"" + num(height, 0) + "\" font-family=\"sans-serif\">\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n"
                    "<text x=\"" + std::to_string(kLeft) + "\" y=\"20\" font-size=\"14\">Start shift and length change of each item, in file order</text>\n";
  std::string data = "<g class=\"data\">\n";
  for (int i = 0; i < 2; ++i) {
    const Panel& p = panels[i];
    const double panelTop = top + i * (kPlotHeight + 50);
    double largest = 0;
    // low is never above 0, so its negation is its magnitude. Taking both signs keeps the zero
    // line in the middle of the panel.
    for (std::size_t c = 0; c < columns; ++c) largest = std::max({largest, -p.low[c], p.high[c]});
    // With no change at all the scale would have no height, so it falls back to one millisecond
    // each way.
    if (!(largest > 0)) largest = 1;
    // Item k (from 1) at the middle of its column.
    const Scale x{0.5, static_cast<double>(std::max<std::size_t>(n, 1)) + 0.5, kLeft, kLeft + kColumns};
    const Scale y{-largest * 1.05, largest * 1.05, panelTop + kPlotHeight, panelTop};
    out += axes(x, y, "item, in file order", p.name, 1);
    std::string bars;
    std::string failed;
    for (std::size_t c = 0; c < columns; ++c) {
      // A fifth of the column stays free as a gap: at 250 pixels a column the bar is 200 wide,
      // with 25 on each side.
      const double w = std::max(width * 0.8, 0.8);
      const double x0 = kLeft + static_cast<double>(c) * width + (width - w) / 2;
      if (p.failed[c]) appendCommand(failed, 'M', {x0 + w / 2, panelTop + 2}), appendCommand(failed, 'v', {8});
      // An unchanged item gets no bar, so the one-pixel minimum below cannot make it look changed.
      if (p.low[c] == 0 && p.high[c] == 0) continue;
      // At least a pixel high, so that a shift of a sample still shows.
      const double y0 = y(p.high[c]);
      const double y1 = std::max(y(p.low[c]), y0 + 1);
      bars += "<rect x=\"" + num(x0, 2) + "\" y=\"" + num(y0) + "\" width=\"" + num(w, 2) + "\" height=\"" +
              num(y1 - y0) + "\">";
      // Only where each column holds exactly one item can the bar name it. The test also fails
      // without items, when there is one column but no item to index.
      if (columns == n) {
        const ItemReport& item = report.items[c];
        // One item leaves either high or low at 0, so the one that is not 0 is its value with its
        // sign.
        bars += "<title>item " + std::to_string(c + 1) + " (line " + std::to_string(item.lineNumber) + "): " +
                formatFixed(p.high[c] != 0 ? p.high[c] : p.low[c], 3).c_str() + " ms</title>";
      }
      bars += "</rect>";
    }
    data += "<g fill=\"" + std::string(i == 0 ? kDelayColour : kOffsetColour) + "\">" + bars + "</g>\n";
    // Written after the bars, so that the zero line stays visible on top of them.
    data += "<path d=\"M" + num(kLeft) + " " + num(y(0)) + "H" + num(kLeft + kColumns) + "\" stroke=\"#333\"/>\n";
    if (!failed.empty()) data += "<path d=\"" + failed + "\" stroke=\"#999\" stroke-width=\"2\"/>\n";
  }
  return out + data + "</g>\n</svg>\n";
}

// The verdict and every finding, at the top of a page.
std::string findingsBox(const std::vector<const Report*>& reports) {
  Verdict all;
  for (const Report* r : reports) all += r->verdict;
  // The verdict's word becomes part of the class: kStyle gives "warnings" and "errors" their own
  // colours, while "ok" has no rule and keeps the green of #findings.
  std::string out = "<div id=\"findings\" class=\"verdict-" + std::string(all.word()) + "\">\n";
  // With a single trace the total would only repeat the line that follows.
  if (reports.size() > 1) {
    out += "<p><b>verdict</b>: " + markupEscape(verdictText(all)) + " over " + std::to_string(reports.size()) +
           " traces</p>\n";
  }
  for (const Report* r : reports) {
    out += "<p><b>" + markupEscape(r->tracePath) + "</b>: " + markupEscape(verdictText(r->verdict)) + "</p>\n";
    if (r->findings.empty()) continue;
    out += "<ul>\n";
    for (const Finding& f : r->findings) {
      std::string where;
      if (f.line != 0) where += "line " + std::to_string(f.line);
      if (f.item != 0) where += (where.empty() ? "item " : ", item ") + std::to_string(f.item);
      // The severity's name is also the class that kStyle colours. The id goes into an attribute
      // unescaped, so ids have to stay free of quotes and markup characters.
      out += "<li class=\"" + std::string(severityName(f.severity)) + "\" data-finding=\"" + f.id + "\"><b>" +
             severityName(f.severity) + " " + f.id + "</b>" + (where.empty() ? "" : " (" + where + ")") + ": " +
             markupEscape(f.message) + " <i>" + markupEscape(f.hint) + "</i></li>\n";
    }
    out += "</ul>\n";
  }
  return out + "</div>\n";
}

// The class names and ids here are written out again in the functions that build the markup, so
// renaming one means changing both places.
const char* kStyle =
    "<style>body{font-family:sans-serif;margin:20px;color:#222}"
    "pre{background:#f6f6f6;padding:10px;overflow-x:auto}svg{display:block;margin:10px 0}"
    "table{border-collapse:collapse;font-size:13px}td,th{border:1px solid #ccc;padding:3px 6px;text-align:right;white-space:nowrap}"
    "th[data-sort]{cursor:pointer;text-decoration:underline dotted}"
    "tr.flagged td{background:#fff3c4}tr.failed td{background:#f8d0d0}"
    "#findings{border:2px solid #6a6;background:#f0fff0;padding:4px 12px;margin:10px 0}"
    "#findings.verdict-warnings{border-color:#c90;background:#fffbe8}#findings.verdict-errors{border-color:#c33;background:#fff0f0}"
    "li.error b{color:#b00}li.warning b{color:#960}li.note b{color:#555}"
    "#readout{position:fixed;pointer-events:none;background:#ffe;border:1px solid #aa9;padding:2px 5px;font-size:12px;display:none}"
    "</style>\n";

// Hover read-outs (an item's name, or the place under the pointer) and sorting a
// table by a column whose header is clicked; the page reads the same without script.
const char* kScript =
    "<div id=\"readout\"></div>\n<script>\n"
    "(function(){var r=document.getElementById('readout');function hide(){r.style.display='none';}\n"
    "document.querySelectorAll('svg').forEach(function(s){s.addEventListener('mouseleave',hide);"
    "s.addEventListener('mousemove',function(e){var text='',el=e.target;\n"
    "while(el&&el!==s&&!text){var t=el.querySelector&&el.querySelector(':scope>title');if(t)text=t.textContent;el=el.parentNode;}\n"
    "if(!text&&s.dataset.unit){var b=s.getBoundingClientRect(),px=(e.clientX-b.left)*s.width.baseVal.value/b.width,"
    "x0=+s.dataset.x0,x1=+s.dataset.x1;if(px>=x0&&px<=x1)text=(+s.dataset.v0+(px-x0)/(x1-x0)*(s.dataset.v1-s.dataset.v0)).toPrecision(6)+' '+s.dataset.unit;}\n"
    "if(!text){hide();return;}r.textContent=text;r.style.display='block';r.style.left=(e.clientX+12)+'px';r.style.top=(e.clientY+12)+'px';});});\n"
    "document.querySelectorAll('th[data-sort]').forEach(function(th){th.addEventListener('click',function(){\n"
    "var table=th.closest('table'),col=th.cellIndex,rows=Array.prototype.slice.call(table.tBodies[0].rows),up=th.dataset.up!=='1';\n"
    "th.dataset.up=up?'1':'0';function key(row){var v=row.cells[col].dataset.v;return v===undefined||v===''?NaN:+v;}\n"
    "rows.sort(function(a,b){var x=key(a),y=key(b);if(isNaN(x))return isNaN(y)?0:1;if(isNaN(y))return -1;return up?x-y:y-x;});\n"
    "rows.forEach(function(row){table.tBodies[0].appendChild(row);});});});})();\n"
    "</script>\n</body>\n</html>\n";

// The title is used twice, in the head and as the heading, and must come escaped. The body opened
// here is closed at the end of kScript, which therefore has to be the last thing on a page.
std::string pageStart(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title + "</title>\n" +
         kStyle + "</head>\n<body>\n<h1>" + title + "</h1>\n";
}

// A table cell; `value`, when finite, is what sorting the column compares.
std::string cell(const std::string& content, double value = std::numeric_limits<double>::quiet_NaN()) {
  // Without data-v the script reads the key as NaN and puts the row last, whichever way the column
  // is sorted.
  return std::isfinite(value) ? "<td data-v=\"" + jsonNumber(value) + "\">" + content + "</td>" : "<td>" + content + "</td>";
}

// The item table: flagged items highlighted, failed ones marked, sortable by change.
std::string itemTable(const Report& report) {
  // Findings count items from 1, with 0 for none, so item 1 sets element 0; a number beyond the
  // table is ignored.
  std::vector<bool> flagged(report.items.size(), false);
  for (const Finding& f : report.findings) {
    if (f.item != 0 && f.item <= flagged.size()) flagged[f.item - 1] = true;
  }
  // Row 0 holds the headings and row k + 1 belongs to item k, so itemRows must give the items in
  // the report's order.
  const auto rows = itemRows(report);
  std::string out = "<table id=\"items\">\n<thead><tr>";
  for (const std::string& name : rows[0]) {
    // These names have to match the headings from itemRows letter for letter, and the indices 0
    // and 7 to 10 in the loop below have to match their positions; a column inserted there needs a
    // change here.
    const bool sortable = name == "line" || name == "change ms" || name == "change %" || name == "concealed" ||
                          name == "dropped";
    out += (sortable ? "<th data-sort=\"1\">" : "<th>") + markupEscape(name) + "</th>";
  }
  out += "</tr></thead>\n<tbody>\n";
  for (std::size_t k = 0; k < report.items.size(); ++k) {
    const ItemReport& item = report.items[k];
    const auto& row = rows[k + 1];
    // Failure goes before a finding: an item that is both gets only the failed colour.
    out += item.mapped ? (flagged[k] ? "<tr class=\"flagged\">" : "<tr>") : "<tr class=\"failed\">";
    const double changeMs = item.mapped ? (static_cast<double>(item.samples.length) - item.length) * 1000.0 / report.Fs
                                        : std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < row.size(); ++i) {
      double value = std::numeric_limits<double>::quiet_NaN();
      if (i == 0) value = static_cast<double>(item.lineNumber);
      if (i == 7) value = changeMs;
      // The share in percent, from milliseconds back to samples: ms * Fs / 1000 / length * 100. A
      // change of 20 ms at 48000 Hz on 96000 samples gives 20 * 48000 / 10 / 96000 = 1. A length
      // of 0 keeps NaN and sorts last.
      if (i == 8 && item.length != 0) value = changeMs * report.Fs / 10.0 / item.length;
      if (i == 9) value = static_cast<double>(item.concealed);
      if (i == 10) value = static_cast<double>(item.dropped);
      out += cell(markupEscape(row[i]), value);
    }
    out += "</tr>\n";
  }
  return out + "</tbody>\n</table>\n";
}

}  // namespace

// The XML declaration must be the very first thing in the file. The picture is the one htmlPage
// embeds, and its xmlns attribute is what lets it stand alone.
std::string svgPicture(const Report& report) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + timelinePicture(report, timelineOf(report));
}

std::string htmlPage(const Report& report) {
  const std::string title = "velmark-report: " + markupEscape(report.tracePath);
  std::string out = pageStart(title) + findingsBox({&report});
  out += "<h2>Summary</h2>\n<pre>" + markupEscape(traceFiguresText(report)) + "</pre>\n";
  // Folded once and handed to the three pictures that need it, as it walks over all bins.
  const Timeline timeline = timelineOf(report);
  out += "<h2>Delay and offset over the sent timeline</h2>\n" + timelinePicture(report, timeline);
  out += "<h2>Clock drift and network jitter</h2>\n" + networkPicture(report, timeline);
  out += "<h2>Jitter-buffer delay distribution</h2>\n" + delayCdfPicture(report, timeline);
  // Without a segmentation file there are neither items nor a rate to show.
  if (report.withItems) {
    out += "<h2>Items at " + std::to_string(report.Fs) + " Hz</h2>\n" + itemsPicture(report) +
           itemBarsPicture(report) + itemTable(report);
  }
  return out + kScript;
}

std::string comparisonPage(const std::vector<Report>& reports) {
  std::vector<const Report*> all;
  // Pointers into the caller's vector, which stays unchanged while the page is built; findingsBox
  // takes them so that no report is copied.
  for (const Report& r : reports) all.push_back(&r);
  std::string out = pageStart("velmark-report: " + std::to_string(reports.size()) + " traces") + findingsBox(all);
  // One row per trace, as the text gives it; the path as it is.
  out += "<h2>Traces compared</h2>\n<table id=\"traces\">\n<thead><tr>";
  // Row 0 holds the headings and is read even without any report; row t + 1 belongs to reports[t].
  const auto rows = comparisonRows(reports);
  for (std::size_t i = 0; i < rows[0].size(); ++i) {
    // The first column, the path, and the last one are not offered for sorting.
    const bool sortable = i > 0 && i + 1 < rows[0].size();
    out += (sortable ? "<th data-sort=\"1\">" : "<th>") + markupEscape(rows[0][i].text) + "</th>";
  }
  out += "</tr></thead>\n<tbody>\n";
  for (std::size_t t = 0; t < reports.size(); ++t) {
    const Verdict& v = reports[t].verdict;
    // The row classes of the item table serve again here: errors colour a trace like a failed
    // item, warnings like a flagged one.
    out += std::string(v.errors > 0 ? "<tr class=\"failed\">" : v.warnings > 0 ? "<tr class=\"flagged\">" : "<tr>") +
           "<td style=\"text-align:left\">" + markupEscape(reports[t].tracePath) + "</td>";
    // Starts at 1, as the path's cell was just written from the report itself instead of from its
    // row.
    for (std::size_t i = 1; i < rows[t + 1].size(); ++i) out += cell(markupEscape(rows[t + 1][i].text), rows[t + 1][i].value);
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
  out += "<h2>Jitter-buffer delay distributions</h2>\n" + delayCdfsPicture(reports);
  // The first report decides for all of them: its items set the rows, and item k is looked up in
  // each report without a check. The reports must therefore come from the same segmentation file,
  // with at least as many items as the first.
  if (!reports.empty() && reports[0].withItems) {
    out += "<h2>Length change of each item (ms) per trace</h2>\n<table id=\"item-changes\">\n<thead><tr>"
           "<th data-sort=\"1\">line</th><th>OUT</th>";
    for (std::size_t t = 0; t < reports.size(); ++t) {
      // Only the number fits as a heading; the full path is its tooltip. The same numbers stand in
      // the CDF legend and in the list at the end of the page.
      out += "<th data-sort=\"1\" title=\"" + markupEscape(reports[t].tracePath) + "\">" + std::to_string(t + 1) + "</th>";
    }
    out += "</tr></thead>\n<tbody>\n";
    for (std::size_t k = 0; k < reports[0].items.size(); ++k) {
      const ItemReport& item = reports[0].items[k];
      // markupEscape comes last, so that whatever terminalEscape puts in is made fit for the page
      // too.
      out += "<tr>" + cell(std::to_string(item.lineNumber), static_cast<double>(item.lineNumber)) +
             "<td style=\"text-align:left\">" + markupEscape(terminalEscape(item.second)) + "</td>";
      for (const Report& r : reports) {
        const ItemReport& one = r.items[k];
        if (!one.mapped) {
          // This cell has no data-v, so failed items go to the bottom when the column is sorted,
          // in either direction.
          out += "<td class=\"failed\">failed</td>";
          continue;
        }
        // Each trace's own rate turns samples into milliseconds. The cell shows three decimals,
        // while sorting is given the unrounded change.
        const double change = (static_cast<double>(one.samples.length) - one.length) * 1000.0 / r.Fs;
        out += cell(formatFixed(change, 3).c_str(), change);
      }
      out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n";
  }
  // The ordered list counts from 1 by itself, so it has to run in the order of `reports` to agree
  // with the t + 1 used above.
  out += "<h2>Trace numbers</h2>\n<ol>\n";
  for (const Report& r : reports) out += "<li>" + markupEscape(r.tracePath) + "</li>\n";
  return out + "</ol>\n" + kScript;
}

}  // namespace velmark::report
