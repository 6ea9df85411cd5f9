#pragma once
// The items of the segmentation file that velmark -file read: where each item lies
// in the sent concatenation; and the trace it mapped them through. Every call into
// the velmark library is in sent_items.cpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/item_mapping.hpp"
#include "api/segments.hpp"
#include "api/trace_data.hpp"

namespace velmark::cut {

// One item of the sent concatenation, in samples as the segmentation file gives them:
// the library's own record of an item line.
using SentItem = SegmentItem;

// Reads the item lines of the segmentation file at `path` as velmark -file reads
// them (up to the first line of fewer than eight tokens). False, with `error` set,
// when it cannot be opened or read.
bool readSentItems(const std::string& path, std::vector<SentItem>& items, std::string& error);

// Reads and validates the trace at `path` as velmark does; empty on failure, with
// velmark's messages for it appended to `messages`.
std::optional<TraceData> readSentTrace(const std::string& path, std::string& messages);

// Where velmark -file puts each item on the play-out timeline at `rate`: empty for
// an item it cannot map, with velmark's message for it in `messages` (one per item,
// empty for the others).
std::vector<std::optional<MappedItem>> mapSentItems(const TraceData& trace, std::uint32_t rate,
                                                    const std::vector<SentItem>& items, std::vector<std::string>& messages);

}  // namespace velmark::cut
