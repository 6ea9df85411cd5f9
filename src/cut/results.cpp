/*
 * Turns the items of a run and their results into text, either a table with aligned columns or one
 * JSON document, and returns it without printing. Both forms take an item's measurements from the
 * same helper, which decides what was measured and rounds it, so they show the same digits; a
 * figure left empty becomes "-" in the table and null in the JSON. Items and results are matched
 * by index, unchecked, so the results must be at least as many as the items and in the same order.
 */
#include "results.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "programs/text_escape.hpp"
#include "json/json.hpp"

namespace velmark::cut {
namespace {

// An infinite or NaN value would come out as a word such as "inf" or "nan", which JSON does not
// accept as a number, so figuresOf tests the peak and the similarity before calling this.
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Samples to milliseconds: a lag of 12 at a rate of 48000 gives 12 * 1000 / 48000, shown as
// "0.250". The rate must not be 0.
std::string lagMs(const WindowMatch& match, std::uint32_t rate) {
  return fixed(static_cast<double>(match.lag) * 1000.0 / rate, 3);
}

// What the verification measured of an item, as the table and the JSON show it;
// empty where it measured nothing.
struct Figures {
  std::optional<std::string> framesCompared;
  std::optional<std::string> framesMatched;
  std::optional<std::string> startLagMs;
  std::optional<std::string> startLag;
  std::optional<std::string> endLagMs;
  std::optional<std::string> endLag;
  std::optional<std::string> lowestPeak;
  // This and the two precisions below appear in the JSON only; the table has no columns for them.
  std::optional<std::string> similarity;
  std::optional<std::string> startPrecisionMs;
  std::optional<std::string> endPrecisionMs;
};

Figures figuresOf(const ItemResult& result) {
  const ItemAlignment& a = result.alignment;
  Figures figures;
  // Frames were compared once the envelopes were (their similarity is known), or the
  // waveform; the lowest peak only once the waveform was.
  if (result.verified && (a.lowestPeak.has_value() || a.similarity.has_value())) {
    figures.framesCompared = std::to_string(a.framesCompared);
    figures.framesMatched = std::to_string(a.framesMatched);
  }
  // A peak that is not finite stays empty here, while the frame counts above are still shown.
  if (result.verified && a.lowestPeak.has_value() && std::isfinite(*a.lowestPeak)) {
    figures.lowestPeak = fixed(*a.lowestPeak, 3);
  }
  if (result.verified && a.similarity.has_value() && std::isfinite(*a.similarity)) {
    figures.similarity = fixed(*a.similarity, 3);
  }
  // The lags and the rate are used only once measured, which also keeps the division away from an
  // item without a measurement.
  if (result.verified && a.measured) {
    figures.startLagMs = lagMs(a.start, a.rate);
    figures.startLag = std::to_string(a.start.lag);
    figures.endLagMs = lagMs(a.end, a.rate);
    figures.endLag = std::to_string(a.end.lag);
    figures.startPrecisionMs = fixed(a.start.precision * 1000.0 / a.rate, 3);
    figures.endPrecisionMs = fixed(a.end.precision * 1000.0 / a.rate, 3);
  }
  return figures;
}

}  // namespace

const char* statusName(ItemStatus status) {
  switch (status) {
    case ItemStatus::Ok: return "ok";
    case ItemStatus::Failed: return "failed";
    case ItemStatus::Misaligned: return "misaligned";
    case ItemStatus::Mismatch: return "mismatch";
    case ItemStatus::Unverifiable: return "unverifiable";
  }
  // Reached only by a value outside the enumeration; with no default case, compilers can warn when
  // a new status is not handled.
  return "";
}

bool failsRun(ItemStatus status) {
  return status == ItemStatus::Failed || status == ItemStatus::Misaligned || status == ItemStatus::Mismatch;
}

std::string resultTable(const std::vector<TrimItem>& items, const std::vector<ItemResult>& results,
                        const RunVerdict* verdict) {
  // All rows are built before any text, since a column's width depends on its widest entry in the
  // whole table.
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"line", "out", "start", "n", "status"});
  if (verdict != nullptr) {
    // These names must keep the order and number of the figures pushed for each item below: the
    // widths are sized by the header row, so a longer row would index past them.
    for (const char* name : {"frames", "matched", "start_lag_ms", "start_lag", "end_lag_ms", "end_lag", "lowest_peak"}) {
      rows.back().push_back(name);
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemResult& result = results[i];
    // A name's control characters shown escaped (\033), as velmark-report shows them:
    // a trim file's name cannot retitle or clear the terminal.
    rows.push_back({std::to_string(items[i].line), programs::terminalEscape(items[i].out), std::to_string(items[i].start),
                    std::to_string(items[i].count), statusName(result.status)});
    if (verdict == nullptr) continue;
    const Figures f = figuresOf(result);
    for (const std::optional<std::string>* figure :
         {&f.framesCompared, &f.framesMatched, &f.startLagMs, &f.startLag, &f.endLagMs, &f.endLag, &f.lowestPeak}) {
      rows.back().push_back(figure->value_or("-"));
    }
  }
  // Columns two blanks apart, each as wide as its widest entry; nothing after the last.
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string table;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      table += row[c];
      // In the "line" column, 4 wide when no number is longer, the entry "7" is followed by 4 - 1
      // + 2 = 5 blanks.
      if (c + 1 < row.size()) table.append(widths[c] - row[c].size() + 2, ' ');
    }
    table += '\n';
  }
  if (verdict != nullptr) {
    table += "offset_ms: " + (verdict->offsetMs ? fixed(*verdict->offsetMs, 3) : std::string("-")) + "\n";
    for (const RunFinding& finding : verdict->findings) table += finding.id + ": " + finding.message + "\n";
  }
  return table;
}

std::string resultJson(const std::vector<TrimItem>& items, const std::vector<ItemResult>& results,
                       const RunVerdict& verdict) {
  std::string json = "{\"items\": [";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemResult& result = results[i];
    json += i == 0 ? "\n  " : ",\n  ";
    // The status goes between quotes as it is, so statusName must return nothing that JSON would
    // need escaped.
    json += "{\"line\": " + std::to_string(items[i].line) + ", \"in\": " + jsonString(items[i].in, true) +
            ", \"out\": " + jsonString(items[i].out, true) + ", \"start\": " + std::to_string(items[i].start) +
            ", \"n\": " + std::to_string(items[i].count) + ", \"status\": \"" + statusName(result.status) +
            "\", \"message\": " + (result.message.empty() ? "null" : jsonString(result.message, true));
    // The figures are already number text, so they are inserted without quotes; for an item that
    // was not verified each one is null.
    const Figures f = figuresOf(result);
    // The keys in the order of the documented list, the lags in samples after those in ms.
    json += ", \"frames_compared\": " + f.framesCompared.value_or("null") +
            ", \"frames_matched\": " + f.framesMatched.value_or("null") +
            ", \"start_lag_ms\": " + f.startLagMs.value_or("null") + ", \"end_lag_ms\": " + f.endLagMs.value_or("null") +
            ", \"start_lag_samples\": " + f.startLag.value_or("null") +
            ", \"end_lag_samples\": " + f.endLag.value_or("null") + ", \"lowest_peak\": " + f.lowestPeak.value_or("null") +
            ", \"similarity\": " + f.similarity.value_or("null") +
            ", \"start_lag_precision_ms\": " + f.startPrecisionMs.value_or("null") +
            ", \"end_lag_precision_ms\": " + f.endPrecisionMs.value_or("null");
    json += "}";
  }
  // Without items the array closes on the same line, as "[]".
  json += items.empty() ? "], " : "\n], ";
  // The run object is written even when nothing was verified: a default verdict without offset or
  // findings gives null and an empty list.
  json += "\"run\": {\"offset_ms\": " + (verdict.offsetMs ? fixed(*verdict.offsetMs, 3) : std::string("null")) +
          ", \"findings\": [";
  for (std::size_t i = 0; i < verdict.findings.size(); ++i) {
    json += std::string(i == 0 ? "" : ", ") + "{\"id\": " + jsonString(verdict.findings[i].id, true) +
            ", \"message\": " + jsonString(verdict.findings[i].message, true) + "}";
  }
  json += "]}}\n";
  return json;
}

}  // namespace velmark::cut
