#pragma once
// Carrying items from the sent timeline onto the play-out timeline of a trace.

#include <cstdint>
#include <optional>
#include <span>

#include "export.hpp"
#include "messages.hpp"
#include "trace_data.hpp"

namespace velmark {

// An item on the play-out timeline, in samples: the numbers velmark prints for it
// ("-start %llu -n %llu") and velmark -file writes into its astrip line.
struct MappedItem {
  std::uint64_t start = 0;
  std::uint64_t n = 0;
  bool operator==(const MappedItem&) const = default;
};

// Maps the item that starts at sample `start` and lasts `length` samples at rate Fs.
// Empty when it cannot be mapped, with the message for it ("Invalid item start
// position specified: " and the start in seconds, or "Mapped item out of range: ...")
// sent to `sink` (invalidItem).
VELMARK_API std::optional<MappedItem> mapItem(const TraceData& trace, std::uint32_t Fs, double start, double length,
                                              const MessageSink& sink = {});

// Maps every item (starts[k], lengths[k], in samples) in one walk over the trace, into
// results[k]: for each, what mapItem gives it, whatever their number and order. True
// when every item was mapped. An item that cannot be mapped has an empty result and
// exactly one message, sent to `sink` in the order of the items (invalidItem). False
// too, with one message and no result touched, when the three spans differ in size
// (invalidArgument); and when memory runs out ("Out of memory mapping items",
// outOfMemory), the results then undefined.
VELMARK_API bool mapItems(const TraceData& trace, std::uint32_t Fs, std::span<const double> starts,
                          std::span<const double> lengths, std::span<std::optional<MappedItem>> results,
                          const MessageSink& sink = {});

}  // namespace velmark
