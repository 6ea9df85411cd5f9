/*
 * Reads a segmentation file into item reports, then sets up and closes the gathering of each
 * item's frame counts and delays; the step between, run once per trace entry, is inline in the
 * header. ItemSpans keeps a reference to the caller's vector and works by index into it, so the
 * vector must outlive it and keep its size and order until finish has run.
 */
#include "items.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "batch/rewrite.hpp"
#include "summary.hpp"
#include "trace/diagnostics.hpp"
#include "trace/line_reader.hpp"
#include "trace/numbers.hpp"

namespace velmark::summary {
namespace {

// True when the token is a number and nothing else, as velmark reads numbers.
bool wholeNumber(std::string_view token) {
  // For "17x173" the number ends at 2 of 6 characters, so the token is not whole. An empty token
  // could meet both comparisons with 0, hence its own test.
  const ScannedNumber number = scanDouble(token);
  return number.begin == 0 && number.end == token.size() && !token.empty();
}

}  // namespace

bool readItemsFile(const std::string& path, std::uint32_t Fs, ItemsFile& file, const std::string& shown) {
  const std::string& name = shown.empty() ? path : shown;
  const FilePtr input = openForReading(path);
  if (!input) {
    writeFixedMessage(FailureKind::cannotOpen, "Failed to read undo_concat input file:", name);
    return false;
  }
  try {
    ItemLineReader reader(input.get(), 0);
    for (ItemLine line; reader.next(line);) {
      ItemReport item;
      item.lineNumber = line.lineNumber;
      item.first = line.first;
      item.second = line.second;
      item.start = line.start;
      item.length = line.length;
      item.beginMs = samplesToSeconds(line.start, Fs) * 1000.0;
      item.endMs = (samplesToSeconds(line.start, Fs) + samplesToSeconds(line.length, Fs)) * 1000.0;
      if (!wholeNumber(line.startText)) item.garbledStart = line.startText;
      if (!wholeNumber(line.lengthText)) item.garbledLength = line.lengthText;
      file.items.push_back(std::move(item));
    }
    if (reader.failed()) {
      writeFixedMessage(FailureKind::readError, "Failed to read undo_concat input file:", name);
      return false;
    }
    // Item lines follow each other from the first line: the next one ended them. The
    // item lines after it are counted in the same pass, so that a pipe is read once.
    file.endLine = file.items.size() + 1;
    file.linesAfter = reader.itemLinesAfter();
    return true;
  } catch (const std::bad_alloc&) {
    writeFixedMessage(FailureKind::outOfMemory, "Out of memory reading undo_concat input file:", name);
    return false;
  }
}

ItemSpans::ItemSpans(std::vector<ItemReport>& items) : items_(items), gaps_(items.size()) {
  for (std::size_t k = 0; k < items.size(); ++k) {
    items[k].delayMin = std::numeric_limits<double>::infinity();
    items[k].delayMax = -items[k].delayMin;
    // NaN compares false with everything, which would break the ordering the sort needs. An item
    // left out here is never opened by step and ends with no frames.
    if (!std::isnan(items[k].beginMs)) order_.push_back(k);
    if (!std::isnan(items[k].endMs)) latestEnd_ = std::max(latestEnd_, items[k].endMs);
  }
  std::stable_sort(order_.begin(), order_.end(),
                   [&](std::size_t a, std::size_t b) { return items[a].beginMs < items[b].beginMs; });
  if (!order_.empty()) nextBegin_ = items[order_[0]].beginMs;
}

// Merges equal gaps, so that the list grows with the different gaps and not with the frames: with
// nothing concealed, 50 gaps of 20 ms, one of 60 and 30 more of 20 leave two records, counting 80
// and 1.
void ItemSpans::addGap(std::size_t k, const GapCount& gap) {
  std::vector<GapCount>& gaps = gaps_[k];
  auto same = std::find_if(gaps.begin(), gaps.end(),
                           [&](const GapCount& g) { return g.step == gap.step && g.concealed == gap.concealed; });
  if (same == gaps.end()) {
    gaps.push_back(gap);
  } else {
    same->count += gap.count;
  }
}

void ItemSpans::settle(Active& span) {
  ItemReport& item = items_[span.item];
  item.frames += span.frames;
  item.concealed += span.concealed;
  item.delayMin = std::min(item.delayMin, span.delayMin);
  item.delayMax = std::max(item.delayMax, span.delayMax);
  if (span.gap.count != 0) addGap(span.item, span.gap);
}

// To be called once: a second call would add the dropped frames again. Spans still open at the
// trace's end are settled first, since that moves their latest run of gaps into gaps_, which the
// loop then classifies.
void ItemSpans::finish(std::int64_t frameMs) {
  for (Active& span : active_) settle(span);
  active_.clear();
  for (std::size_t k = 0; k < items_.size(); ++k) {
    ItemReport& item = items_[k];
    for (const GapCount& g : gaps_[k]) item.dropped += classifyGap(g.step, frameMs, g.concealed).dropped * g.count;
    // The least is above the greatest only while both still have their starting infinities, when
    // no frame gave a delay.
    if (item.delayMin > item.delayMax) item.delayMin = item.delayMax = std::numeric_limits<double>::quiet_NaN();
  }
}

}  // namespace velmark::summary
