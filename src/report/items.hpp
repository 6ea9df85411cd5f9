#pragma once
// Where each item of a segmentation file went, mapped as velmark -file maps it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/samples.hpp"
#include "trace/trace.hpp"

namespace velmark::report {

struct ItemReport {
  std::uint64_t lineNumber = 0;
  std::string first;   // token 7, as in the file
  std::string second;  // token 8
  double start = 0.0;   // sent start, samples (token 4)
  double length = 0.0;  // sent length, samples (token 6)
  bool mapped = false;
  SampleRange samples;  // the mapped start and length: what velmark -file writes
  std::string failure;  // why it was not mapped
  // Over the frames of the item's sent span: concealed and dropped frames (as the
  // trace summary counts them) and the least and greatest jitter-buffer delay (NaN
  // without a frame of known receive time).
  std::uint64_t concealed = 0;
  std::uint64_t dropped = 0;
  double delayMin = 0.0;
  double delayMax = 0.0;
  // Where the sent span starts in the trace (the first timestamped entry at or after
  // the start) and where it ends, in ms of sent time.
  std::size_t firstEntry = 0;
  double endMs = 0.0;
};

// Reads the items of the segmentation file at `path` (up to its first short line, as
// velmark -file does), maps each through the validated trace at rate Fs and finds
// where its sent span starts. An item that cannot be mapped is kept with its failure
// (the library's own message for it goes to standard error, too). False, with a
// message written, when the file cannot be opened or read or memory runs out.
bool reportItems(const std::string& path, std::uint32_t Fs, const Trace& trace, std::vector<ItemReport>& items);

// Fills in each item's concealed and dropped frames and delay range, at the trace's
// frame duration; needs no search index.
void countItemSpans(const Trace& trace, std::int64_t frameMs, std::vector<ItemReport>& items);

}  // namespace velmark::report
