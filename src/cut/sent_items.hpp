#pragma once
// The items of the segmentation file that velmark -file read: where each item lies
// in the sent concatenation. Every call into the velmark library is in sent_items.cpp.

#include <string>
#include <vector>

#include "api/segments.hpp"

namespace velmark::cut {

// One item of the sent concatenation, in samples as the segmentation file gives them:
// the library's own record of an item line.
using SentItem = SegmentItem;

// Reads the item lines of the segmentation file at `path` as velmark -file reads
// them (up to the first line of fewer than eight tokens). False, with `error` set,
// when it cannot be opened or read.
bool readSentItems(const std::string& path, std::vector<SentItem>& items, std::string& error);

}  // namespace velmark::cut
