#pragma once
// What became of each item, and how velmark-cut shows it.

#include <cstdint>
#include <string>
#include <vector>

#include "trim_file.hpp"
#include "verify.hpp"

namespace velmark::cut {

// The outcome of one item.
enum class ItemStatus { Ok, Failed, Misaligned, Unverifiable };

struct ItemResult {
  ItemStatus status = ItemStatus::Ok;
  std::string message;    // why it failed or could not be verified; empty otherwise
  bool aligned = false;   // the lags and peaks below were measured
  WindowMatch start;
  WindowMatch end;
  std::uint32_t rate = 0;  // of the lags, to show them in ms
};

// "ok", "failed", "misaligned" or "unverifiable".
const char* statusName(ItemStatus status);

// The table: a header line, then one line per item: line, OUT, start, n, status,
// and with `verified` the lags (ms and samples) and peaks at start and end.
std::string resultTable(const std::vector<TrimItem>& items, const std::vector<ItemResult>& results, bool verified);

// The same as one JSON document: {"items": [{...}, ...]}.
std::string resultJson(const std::vector<TrimItem>& items, const std::vector<ItemResult>& results);

}  // namespace velmark::cut
