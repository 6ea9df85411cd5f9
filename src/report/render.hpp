#pragma once
// The report's texts: the summary as text (and as JSON for several traces), the HTML
// page and the SVG picture, for one trace or a comparison of several.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/summary_document.hpp"
#include "programs/text_escape.hpp"
#include "summary/report.hpp"

namespace velmark::report {

// What is rendered here is the library's value of a report (src/summary).
using namespace velmark::summary;
using programs::markupEscape;
using programs::terminalEscape;

// The verdict, the findings, the summary and, with items, the item table as aligned
// text lines. Paths and tokens show their control characters escaped (\033).
std::string summaryText(const Report& report);

// The verdict with its counts: "warnings (0 errors, 2 warnings, 0 notes)".
std::string verdictText(const Verdict& verdict);

// The trace's figures as aligned text lines, without the verdict, findings or items.
std::string traceFiguresText(const Report& report);

// The item table: a header row, then a row per item (all text, valid UTF-8).
std::vector<std::vector<std::string>> itemRows(const Report& report);

// A cell of a table of figures: its text and, for a figure, its value (NaN
// otherwise), by which the page sorts the column.
struct Cell {
  std::string text;
  double value;
};

// The comparison of several traces: a header row, then a row per trace (its path
// escaped for a terminal; frames, concealed %, drops, inserted, stretch, delay p50,
// p95 and p99, the finding counts and the verdict).
std::vector<std::vector<Cell>> comparisonRows(const std::vector<Report>& reports);

// Several traces as text: the overall verdict first (the worst, with the counts
// summed), the comparison table, then each trace's summary as summaryText gives it.
std::string comparisonText(const std::vector<Report>& reports);

// Several reports as {"verdict", "errors", "warnings", "notes", "traces": [...]}: the
// overall verdict and its counts, then one document per trace as reportJson
// (api/summary_document.hpp) writes it.
std::string reportsJson(const std::vector<Report>& reports);

// Picture (a) as one standalone SVG document: delay and play-out offset over the
// sent timeline, concealment and drops marked, item bands when there are items.
// Drawn from a min/max envelope per pixel column, so its size does not grow with the
// trace.
std::string svgPicture(const Report& report);

// The whole page of one trace: findings, summary, pictures and the item table.
std::string htmlPage(const Report& report);

// The page that compares several traces: their findings, one row per trace, the
// delay CDFs overlaid and, with items, each item's length change per trace.
std::string comparisonPage(const std::vector<Report>& reports);

}  // namespace velmark::report
