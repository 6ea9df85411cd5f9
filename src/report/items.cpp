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

namespace velmark::report {
namespace {

// The position of the first timestamped entry at or after `ms` (the entry count when
// there is none): a search where validation left an index, a walk otherwise.
std::size_t firstAtOrAfter(const Trace& trace, double ms) {
  if (trace.indexed) {
    const auto found = std::partition_point(trace.usable.begin(), trace.usable.end(), [&](std::uint32_t i) {
      return static_cast<double>(trace.entries[i].rtpTs) < ms;
    });
    return found == trace.usable.end() ? trace.entries.size() : *found;
  }
  for (std::size_t i = 0; i < trace.entries.size(); ++i) {
    const std::int64_t ts = trace.entries[i].rtpTs;
    if (ts != -1 && static_cast<double>(ts) >= ms) return i;
  }
  return trace.entries.size();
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
    const ItemLinesEnd end = readItemLines(input.get(), 0, [&](const ItemLine& line) {
      ItemReport item;
      item.lineNumber = line.lineNumber;
      item.first = line.first;
      item.second = line.second;
      item.start = line.start;
      item.length = line.length;
      double startSeconds = 0.0;
      double lengthSeconds = 0.0;
      if (!mapItemPosition(trace, startSeconds, lengthSeconds, samplesToSeconds(line.start, Fs),
                           samplesToSeconds(line.length, Fs))) {
        item.failure = "no frame to map the start onto";
      } else if (!backToSamples(Fs, startSeconds, lengthSeconds, item.samples)) {
        item.failure = "mapped item out of range of a sample count";
      } else {
        item.mapped = true;
      }
      const double beginMs = samplesToSeconds(line.start, Fs) * 1000.0;
      item.firstEntry = firstAtOrAfter(trace, beginMs);
      item.endMs = beginMs + samplesToSeconds(line.length, Fs) * 1000.0;
      items.push_back(std::move(item));
      return true;
    });
    if (end == ItemLinesEnd::Complete) return true;
    writeFixedMessage("Failed to read undo_concat input file:", path);
    return false;
  } catch (const std::bad_alloc&) {
    writeFixedMessage("Out of memory reading undo_concat input file:", path);
    return false;
  }
}

}  // namespace velmark::report
