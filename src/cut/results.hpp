#pragma once
// What became of each item, and how velmark-cut shows it.

#include <cstdint>
#include <string>
#include <vector>

#include "trim_file.hpp"
#include "verify.hpp"

namespace velmark::cut {

// The outcome of one item (ItemStatus: verify.hpp).
struct ItemResult {
  ItemStatus status = ItemStatus::Ok;
  std::string message;     // why it failed or could not be verified; empty otherwise
  bool writeFailed = false;  // failed for a reason of writing (no space, a write error)
  bool verified = false;   // `alignment` holds what the verification found
  ItemAlignment alignment;
};

// "ok", "failed", "misaligned", "mismatch" or "unverifiable".
const char* statusName(ItemStatus status);

// True for the outcomes that fail a run: failed, misaligned and mismatch (an
// unverifiable item does not).
bool failsRun(ItemStatus status);

// The table: a header line, then one line per item: line, OUT, start, n, status, and
// with `verdict` (a verifying run) the frames compared and matched, the lags (ms and
// samples) at start and end and the lowest peak, then a footer: the run's offset and
// one line per finding.
std::string resultTable(const std::vector<TrimItem>& items, const std::vector<ItemResult>& results,
                        const RunVerdict* verdict);

// The same as one JSON document: {"items": [{...}, ...], "run": {...}}.
std::string resultJson(const std::vector<TrimItem>& items, const std::vector<ItemResult>& results,
                       const RunVerdict& verdict);

}  // namespace velmark::cut
