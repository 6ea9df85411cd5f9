#pragma once
// What velmark-report says about a trace, as a value.

#include <cstdint>
#include <optional>
#include <string>

#include "export.hpp"
#include "messages.hpp"

namespace velmark {

// The summary that `velmark-report --json` prints for the trace file at `tracePath`
// (with `--fs Fs --items itemsPath` when `itemsPath` is given), as that JSON
// document. Empty on failure, with the messages sent to `sink`: those of the trace
// (as readTraceFile) or of the items file; items with Fs 0 are an invalidArgument.
VELMARK_API std::optional<std::string> reportSummaryFile(const std::string& tracePath, std::uint32_t Fs = 0,
                                                         const std::optional<std::string>& itemsPath = {},
                                                         const MessageSink& sink = {});

}  // namespace velmark
