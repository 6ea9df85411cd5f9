#include "items.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "batch/rewrite.hpp"
#include "summary.hpp"
#include "trace/diagnostics.hpp"
#include "trace/line_reader.hpp"
#include "trace/mapping.hpp"
#include "trace/steps.hpp"

namespace velmark::report {
namespace {

// For each item, the position of the first timestamped entry at or after its sent
// start in ms (the entry count when there is none), as a walk from the first entry
// finds it, for all items in one walk over the trace, whatever its timestamps do.
void findFirstEntries(const Trace& trace, std::vector<ItemReport>& items, const std::vector<double>& beginMs) {
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < items.size(); ++k) {
    items[k].firstEntry = trace.entries.size();
    if (!std::isnan(beginMs[k])) order.push_back(k);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return beginMs[a] < beginMs[b]; });
  std::size_t next = 0;
  for (std::size_t i = 0; i < trace.entries.size() && next < order.size(); ++i) {
    const std::int64_t ts = trace.entries[i].rtpTs;
    if (ts == -1) continue;
    // Every start this entry reaches that no earlier entry reached.
    while (next < order.size() && static_cast<double>(ts) >= beginMs[order[next]]) items[order[next++]].firstEntry = i;
  }
}

// Counts what happened to the frames of the item's sent span.
void countSpan(const Trace& trace, std::int64_t frameMs, ItemReport& item) {
  item.delayMin = std::numeric_limits<double>::infinity();
  item.delayMax = -item.delayMin;
  std::int64_t last = -1;
  std::uint64_t concealedRun = 0;
  for (std::size_t i = item.firstEntry; i < trace.entries.size(); ++i) {
    const TraceEntry& entry = trace.entries[i];
    if (entry.rtpTs != -1) {
      if (static_cast<double>(entry.rtpTs) >= item.endMs) break;
      // Nearly every step is one frame with nothing concealed: nothing to count.
      if (last != -1 && (entry.rtpTs - last != frameMs || concealedRun != 0)) {
        item.dropped += classifyGap(entry.rtpTs - last, frameMs, concealedRun).dropped;
        item.concealed += concealedRun;
      }
      concealedRun = 0;
      last = entry.rtpTs;
    } else {
      ++concealedRun;
    }
    if (entry.rcvTime >= 0 && entry.rtpTs != -1) {
      item.delayMin = std::min(item.delayMin, entry.playTime - entry.rcvTime);
      item.delayMax = std::max(item.delayMax, entry.playTime - entry.rcvTime);
    }
  }
  if (item.delayMin > item.delayMax) item.delayMin = item.delayMax = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

void countItemSpans(const Trace& trace, std::int64_t frameMs, std::vector<ItemReport>& items) {
  for (ItemReport& item : items) countSpan(trace, frameMs, item);
}

bool reportItems(const std::string& path, std::uint32_t Fs, const Trace& trace, std::vector<ItemReport>& items) {
  const FilePtr input = openForReading(path);
  if (!input) {
    writeFixedMessage("Failed to read undo_concat input file:", path);
    return false;
  }
  try {
    MappingWalks walks;
    std::vector<double> beginMs;
    const ItemLinesEnd end = readItemLines(input.get(), 0, [&](const ItemLine& line) {
      ItemReport item;
      item.lineNumber = line.lineNumber;
      item.first = line.first;
      item.second = line.second;
      item.start = line.start;
      item.length = line.length;
      walks.add(samplesToSeconds(line.start, Fs), samplesToSeconds(line.length, Fs));
      beginMs.push_back(samplesToSeconds(line.start, Fs) * 1000.0);
      item.endMs = beginMs.back() + samplesToSeconds(line.length, Fs) * 1000.0;
      items.push_back(std::move(item));
      return true;
    });
    if (end != ItemLinesEnd::Complete) {
      writeFixedMessage("Failed to read undo_concat input file:", path);
      return false;
    }
    // All items in one walk: what mapItemPosition gives each, at no more cost on a
    // trace whose timestamps step back.
    walkTrace(trace, walks);
    for (std::size_t k = 0; k < items.size(); ++k) {
      ItemReport& item = items[k];
      double startSeconds = 0.0;
      double lengthSeconds = 0.0;
      if (!walks.finish(k, startSeconds, lengthSeconds)) {
        item.failure = "no frame to map the start onto";
      } else if (!backToSamples(Fs, startSeconds, lengthSeconds, item.samples)) {
        item.failure = "mapped item out of range of a sample count";
      } else {
        item.mapped = true;
      }
    }
    findFirstEntries(trace, items, beginMs);
    return true;
  } catch (const std::bad_alloc&) {
    writeFixedMessage("Out of memory reading undo_concat input file:", path);
    return false;
  }
}

}  // namespace velmark::report
