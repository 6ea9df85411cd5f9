#pragma once
// What velmark-report says about a trace, as a value: the struct, from a stored trace
// or from one pass over the file, and the JSON document of velmark-report --json.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export.hpp"
#include "messages.hpp"
#include "trace_data.hpp"

namespace velmark {

// The spread of a set of values in ms; all NaN when the set is empty. Percentiles are
// by nearest rank: the p-th is the smallest value with at least p % of the set at or
// below it.
struct SummaryDistribution {
  std::uint64_t count = 0;
  double min = 0.0;
  double mean = 0.0;
  double p50 = 0.0;
  double p95 = 0.0;
  double p99 = 0.0;
  double max = 0.0;
};

// One finding of velmark-report (doc/velmark-report.md lists them by id).
struct SummaryFinding {
  std::string id;           // e.g. "item-length-change"
  std::string severity;     // "error", "warning" or "note"
  std::uint64_t line = 0;   // line of the trace (trace-*) or the segmentation file; 0: none
  std::uint64_t item = 0;   // item number, from 1 in file order; 0: none
  std::string message;
  std::string hint;
};

// One item of the segmentation file: where it was sent, where velmark -file maps it,
// and what happened to the frames of its sent span.
struct SummaryItem {
  std::uint64_t line = 0;
  std::string token7;  // as in the file
  std::string token8;
  double sentStart = 0.0;   // samples (token 4)
  double sentLength = 0.0;  // samples (token 6)
  bool mapped = false;      // false: `failure` says why, and the four below are 0
  std::uint64_t mappedStart = 0;  // what velmark -file writes
  std::uint64_t mappedLength = 0;
  double changeMs = 0.0;       // mapped length minus sent length
  double changePercent = 0.0;  // of the sent length; NaN when that is 0
  std::string failure;         // velmark's message, when it cannot be mapped
  std::uint64_t concealed = 0;
  std::uint64_t dropped = 0;
  double delayMinMs = 0.0;  // NaN without a frame of known receive time
  double delayMaxMs = 0.0;
};

// What a jitter-buffer evaluation compares, from the trace alone: velmark-report
// --json's "jitter_buffer" (doc/velmark-report.md defines each). NaN where a figure
// has nothing to be taken from.
struct SummaryJitterBuffer {
  std::uint64_t accelerated = 0;  // steps between timestamped frames played shorter than they hold
  std::uint64_t stretched = 0;    // ...and longer
  double removedMs = 0.0;
  double addedMs = 0.0;
  double removedPercent = 0.0;  // of the played duration
  double addedPercent = 0.0;
  double expandMs = 0.0;  // concealed frames times the frame duration
  double expandPercent = 0.0;
  double clockDriftPpm = 0.0;  // slope of rcvTime - rtpTs against rtpTs, through the lower envelope
  double clockDriftUncertaintyPpm = 0.0;
  std::uint64_t jitterFrames = 0;  // RFC 3550 interarrival jitter over these frames (played ones only)
  double jitterMs = 0.0;           // its last value
  double jitterMeanMs = 0.0;
  double jitterMaxMs = 0.0;
};

// The summary of a trace that velmark accepts: the fields of velmark-report --json's
// document, by the same names.
struct ReportSummary {
  std::string trace;    // the trace's name
  std::string verdict;  // "ok", "warnings" or "errors"
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t notes = 0;
  std::vector<SummaryFinding> findings;
  std::uint64_t frames = 0;
  std::uint64_t timestamped = 0;
  std::uint64_t concealed = 0;
  std::int64_t rtpWraps = 0;
  double sentMs = 0.0;
  double playedMs = 0.0;
  double stretch = 0.0;  // NaN when the sent duration is 0
  std::int64_t frameMs = 0;
  std::uint64_t dropped = 0;
  std::uint64_t inserted = 0;
  SummaryDistribution delayMs;
  SummaryDistribution offsetMs;
  bool withItems = false;  // items given: `fs` and `items` hold them
  std::uint32_t fs = 0;
  std::vector<SummaryItem> items;
  SummaryJitterBuffer jitterBuffer;
};

// The summary of a stored trace (with `--fs Fs --items itemsPath` when `itemsPath` is
// given), under the default limits: what velmark-report --json says of its file,
// without reading the trace again. A trace that readTraceFile read keeps what its
// file's text said beyond the frames (a header line, data after the end, a last line
// cut short); one from a stream or from columns has no such findings. Empty on
// failure, with the messages sent to `sink`: those of the items file; items with Fs 0
// are an invalidArgument.
VELMARK_API std::optional<ReportSummary> reportSummary(const TraceData& trace, std::uint32_t Fs = 0,
                                                       const std::optional<std::string>& itemsPath = {},
                                                       const MessageSink& sink = {});

// The same from the trace file at `tracePath`, read once here; empty on failure, with
// the messages of the trace (as readTraceFile) or of the items file.
VELMARK_API std::optional<ReportSummary> reportSummary(const std::string& tracePath, std::uint32_t Fs = 0,
                                                       const std::optional<std::string>& itemsPath = {},
                                                       const MessageSink& sink = {});

// The same as the JSON document that `velmark-report --json` prints.
VELMARK_API std::optional<std::string> reportSummaryFile(const std::string& tracePath, std::uint32_t Fs = 0,
                                                         const std::optional<std::string>& itemsPath = {},
                                                         const MessageSink& sink = {});

}  // namespace velmark
