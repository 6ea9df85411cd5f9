#pragma once
// The report's texts: the summary as text or JSON, the HTML page and the SVG picture.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "items.hpp"
#include "summary.hpp"
#include "trace/trace.hpp"

namespace velmark::report {

struct Report {
  std::string tracePath;
  TraceSummary summary;
  bool withItems = false;
  std::uint32_t Fs = 0;
  std::vector<ItemReport> items;
};

// The summary and, with items, the item table as aligned text lines.
std::string summaryText(const Report& report);

// The item table: a header row, then a row per item (all text, valid UTF-8).
std::vector<std::vector<std::string>> itemRows(const Report& report);

// The same as one JSON document; every string is valid JSON whatever its bytes
// (bytes that are not UTF-8 become U+FFFD), a number that is not finite is null.
std::string summaryJson(const Report& report);

// `text` as the inside of a JSON string, without the quotes.
std::string jsonEscape(std::string_view text);

// `text` for HTML and XML text and attribute values (valid UTF-8, &, <, >, " and '
// escaped).
std::string markupEscape(std::string_view text);

// Picture (a) as one standalone SVG document: delay and play-out offset over the
// sent timeline, concealment and drops marked, item bands when there are items.
// Drawn from a min/max envelope per pixel column, so its size does not grow with the
// trace.
std::string svgPicture(const Report& report, const Trace& trace);

// The whole page: title, summary, the three pictures and the item table.
std::string htmlPage(const Report& report, const Trace& trace);

}  // namespace velmark::report
