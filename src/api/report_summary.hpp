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
// document. Empty on failure, with the messages sent to `sink`. Fs must not be 0
// when items are given (std::invalid_argument). Throws std::bad_alloc.
VELMARK_API std::optional<std::string> reportSummaryFile(const std::string& tracePath, std::uint32_t Fs = 0,
                                                         const std::optional<std::string>& itemsPath = {},
                                                         const MessageSink& sink = {});

}  // namespace velmark
