#pragma once
// Where each item of a segmentation file went, mapped as velmark -file maps it, and
// what happened to the frames of its sent span, gathered as the trace is read.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "trace/samples.hpp"
#include "trace/trace.hpp"

namespace velmark::report {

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
};

// The items of a segmentation file, read up to its first short line as velmark -file
// reads them, and the item lines that follow that line (which velmark does not read).
struct ItemsFile {
  std::vector<ItemReport> items;
  std::uint64_t endLine = 0;     // the line that ended the items
  std::uint64_t linesAfter = 0;  // item lines (eight tokens or more) after it
};

// Reads the segmentation file at `path` for rate Fs. False, with its message written,
// when it cannot be opened or read or memory runs out.
bool readItemsFile(const std::string& path, std::uint32_t Fs, ItemsFile& file);

// What happened to the frames of each item's sent span, one validated entry at a time.
class ItemSpans {
 public:
  explicit ItemSpans(std::vector<ItemReport>& items);
  void step(const TraceEntry& entry);
  // After the last entry: the dropped frames at the trace's frame duration.
  void finish(std::int64_t frameMs);

 private:
  struct GapCount {
    std::int64_t step;
    std::uint64_t concealed;
    std::uint64_t count;
  };
  struct Active {
    std::size_t item;
    std::int64_t last;  // the item's last timestamp so far; -1 before its first
  };
  std::vector<ItemReport>& items_;
  std::vector<std::size_t> order_;  // items by sent start, those with a start only
  std::size_t next_ = 0;
  double nextBegin_ = std::numeric_limits<double>::infinity();  // that of order_[next_]
  std::vector<Active> active_;
  std::vector<std::vector<GapCount>> gaps_;
  std::uint64_t run_ = 0;  // concealed frames since the last timestamped one
  std::int64_t previousTs_ = -1;  // the last usable entry: at first the mapping's
  double previousPlay_ = -1.0;    // starting point (-1 ms, -1.0 ms)
  void rememberPoint(const TraceEntry& entry) {
    if (!(entry.playTime < 0.0)) {
      previousTs_ = entry.rtpTs;
      previousPlay_ = entry.playTime;
    }
  }
};

}  // namespace velmark::report
