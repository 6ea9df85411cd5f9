#pragma once
// Where each item of a segmentation file went, mapped as velmark -file maps it, and
// what happened to the frames of its sent span, gathered as the trace is read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "trace/samples.hpp"
#include "trace/trace.hpp"

namespace velmark::summary {

struct ItemReport {
  std::uint64_t lineNumber = 0;
  std::string first;    // token 7, as in the file
  std::string second;   // token 8
  double start = 0.0;   // sent start, samples (token 4)
  double length = 0.0;  // sent length, samples (token 6)
  double beginMs = 0.0;  // the sent span in ms, as the mapping sees it
  double endMs = 0.0;
  bool mapped = false;
  SampleRange samples;  // the mapped start and length: what velmark -file writes
  double startSeconds = 0.0;   // the mapping's own result, before truncation
  double lengthSeconds = 0.0;
  std::string failure;  // velmark's message when it cannot be mapped
  // Over the frames of the item's sent span (timestamped frames at or after its start
  // and before its end, and the concealed frames between them): how many were
  // timestamped, concealed and dropped (as the trace summary counts them), and the
  // least and greatest jitter-buffer delay (NaN without a frame of known receive time).
  std::uint64_t frames = 0;
  std::uint64_t concealed = 0;
  std::uint64_t dropped = 0;
  double delayMin = 0.0;
  double delayMax = 0.0;
  // True when no timestamped frame lies between its start and its end, so that the
  // end was mapped through the segment after the start's; `straightSeconds` is then
  // the length mapped straight through the segment that holds both.
  bool betweenFrames = false;
  double straightSeconds = 0.0;
  // Then also the sent time between the timestamped frames around it, in ms: a frame's
  // duration where the trace plays on normally, more across a run of lost frames.
  double aroundMs = 0.0;
  // Token 4 or 6 when it is not wholly a number ("17x173", "abc"), as the file has it
  // (empty when it is one): velmark reads the number it begins with (17, 0) and goes on.
  std::string garbledStart;
  std::string garbledLength;
};

// How much a mapped item's length changed, in ms and in percent of the sent length
// (NaN for an item sent with length 0).
struct LengthChange {
  double ms;
  double percent;
};
inline LengthChange lengthChange(const ItemReport& item, std::uint32_t Fs) {
  const double sent = item.length;
  const double mapped = static_cast<double>(item.samples.length);
  return {(mapped - sent) * 1000.0 / Fs,
          sent != 0 ? (mapped - sent) * 100.0 / sent : std::numeric_limits<double>::quiet_NaN()};
}

// The items of a segmentation file, read up to its first short line as velmark -file
// reads them, and the item lines that follow that line (which velmark does not read).
struct ItemsFile {
  std::vector<ItemReport> items;
  std::uint64_t endLine = 0;     // the line that ended the items
  std::uint64_t linesAfter = 0;  // item lines (eight tokens or more) after it
};

// Reads the segmentation file at `path` for rate Fs, in one pass. False, with its
// message written, when it cannot be opened or read or memory runs out. `shown`, when
// given, names the file in messages (velmark-run opens it from the conditions file's
// folder).
bool readItemsFile(const std::string& path, std::uint32_t Fs, ItemsFile& file, const std::string& shown = {});

// What happened to the frames of each item's sent span, one validated entry at a time.
class ItemSpans {
 public:
  explicit ItemSpans(std::vector<ItemReport>& items);
  void step(const TraceEntry& entry);
  // After the last entry: the dropped frames at the trace's frame duration.
  void finish(std::int64_t frameMs);
  // The timestamped frames at or after the latest end of an item: what the trace
  // plays on normally past the items.
  std::uint64_t framesAfterItems() const { return after_; }

 private:
  struct GapCount {
    std::int64_t step;
    std::uint64_t concealed;
    std::uint64_t count;
  };
  // An item whose span the entries are in. Its counts and its gap of the moment
  // are kept here, beside its end, and handed to the item when the span ends: a
  // frame then touches this record alone. (With the per-entry steps inline, a
  // report of a 5,000,000-frame trace with 2,000 items runs 5 % faster.)
  struct Active {
    std::size_t item;
    double endMs;
    std::int64_t last;  // the item's last timestamp so far; -1 before its first
    std::uint64_t frames = 0;
    std::uint64_t concealed = 0;
    double delayMin = std::numeric_limits<double>::infinity();
    double delayMax = -std::numeric_limits<double>::infinity();
    GapCount gap{0, 0, 0};  // the latest run of equal gaps, not yet in gaps_
  };
  // Hands an active span's counts to its item.
  void settle(Active& span);
  // Counts a run of equal gaps in item k's list.
  void addGap(std::size_t k, const GapCount& gap);
  std::vector<ItemReport>& items_;
  std::vector<std::size_t> order_;  // items by sent start, those with a start only
  std::size_t next_ = 0;
  double nextBegin_ = std::numeric_limits<double>::infinity();  // that of order_[next_]
  std::vector<Active> active_;
  std::vector<std::vector<GapCount>> gaps_;
  std::uint64_t run_ = 0;  // concealed frames since the last timestamped one
  double latestEnd_ = -std::numeric_limits<double>::infinity();
  std::uint64_t after_ = 0;
  std::int64_t previousTs_ = -1;  // the last usable entry: at first the mapping's
  double previousPlay_ = -1.0;    // starting point (-1 ms, -1.0 ms)
  void rememberPoint(const TraceEntry& entry) {
    if (!(entry.playTime < 0.0)) {
      previousTs_ = entry.rtpTs;
      previousPlay_ = entry.playTime;
    }
  }
};

// Inline, so that it compiles into the loop that reads the entries.
inline void ItemSpans::step(const TraceEntry& entry) {
  if (entry.rtpTs == -1) {
    ++run_;
    return;
  }
  const double ts = static_cast<double>(entry.rtpTs);
  after_ += ts >= latestEnd_ ? 1 : 0;
  // Every start this entry reaches that no earlier entry reached: the item's span
  // begins here, or, when the entry already lies past its end, holds no frame.
  while (ts >= nextBegin_) {
    const std::size_t k = order_[next_++];
    nextBegin_ = next_ < order_.size() ? items_[order_[next_]].beginMs : std::numeric_limits<double>::infinity();
    ItemReport& item = items_[k];
    if (ts > item.endMs) {
      item.betweenFrames = item.endMs > item.beginMs;
      // Start and end on the line through the point before and this entry.
      const double span = static_cast<double>(entry.rtpTs - previousTs_);
      item.straightSeconds = (item.endMs - item.beginMs) * ((entry.playTime - previousPlay_) / span) / 1000.0;
      item.aroundMs = span;
    }
    if (ts < item.endMs) active_.push_back({k, item.endMs, -1});
  }
  for (std::size_t a = 0; a < active_.size();) {
    Active& span = active_[a];
    if (!(ts < span.endMs)) {
      settle(span);
      span = active_.back();
      active_.pop_back();
      continue;
    }
    ++span.frames;
    if (span.last != -1) {
      const std::int64_t step = entry.rtpTs - span.last;
      span.concealed += run_;
      // Nearly every gap is the one before it again.
      if (span.gap.step == step && span.gap.concealed == run_) {
        ++span.gap.count;
      } else {
        if (span.gap.count != 0) addGap(span.item, span.gap);
        span.gap = {step, run_, 1};
      }
    }
    span.last = entry.rtpTs;
    if (entry.rcvTime >= 0) {
      span.delayMin = std::min(span.delayMin, entry.playTime - entry.rcvTime);
      span.delayMax = std::max(span.delayMax, entry.playTime - entry.rcvTime);
    }
    ++a;
  }
  run_ = 0;
  rememberPoint(entry);
}

}  // namespace velmark::summary
