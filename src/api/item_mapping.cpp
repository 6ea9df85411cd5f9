/*
 * Carries items across a trace by turning their samples into seconds, mapping those, and turning
 * the result back into samples at the same rate. Both entry points install the caller's sink
 * before doing anything else, so messages raised further down reach it, and both finish in
 * inSamples. The batch form registers its items first, walks the trace once, and only then
 * collects results.
 */
#include "item_mapping.hpp"

#include "../trace/mapping.hpp"
#include "../trace/samples.hpp"
#include "../trace/steps.hpp"
#include "trace_access.hpp"

namespace velmark {
namespace {

std::optional<MappedItem> inSamples(std::uint32_t Fs, double startSeconds, double lengthSeconds) {
  SampleRange samples;
  if (!backToSamples(Fs, startSeconds, lengthSeconds, samples)) return std::nullopt;
  return MappedItem{samples.start, samples.length};
}

}  // namespace

std::optional<MappedItem> mapItem(const TraceData& trace, std::uint32_t Fs, double start, double length,
                                  const MessageSink& sink) {
  const SinkScope scope(sink);
  double startSeconds = 0.0;
  double lengthSeconds = 0.0;
  if (!mapItemPosition(TraceDataAccess::indexedTrace(trace), startSeconds, lengthSeconds, samplesToSeconds(start, Fs),
                       samplesToSeconds(length, Fs))) {
    return std::nullopt;
  }
  return inSamples(Fs, startSeconds, lengthSeconds);
}

bool mapItems(const TraceData& trace, std::uint32_t Fs, std::span<const double> starts,
              std::span<const double> lengths, std::span<std::optional<MappedItem>> results,
              const MessageSink& sink) {
  const SinkScope scope(sink);
  if (starts.size() != lengths.size() || results.size() != starts.size()) {
    writeFixedMessage(FailureKind::invalidArgument, "Items not mapped: starts, lengths and results differ in size");
    return false;
  }
  return failingOnMemory("Out of memory mapping items", {}, false, [&] {
    MappingWalks walks;
    // Registration must be complete before walkTrace, as there is only one walk; the index k used
    // here is the one finish takes afterwards.
    for (std::size_t k = 0; k < starts.size(); ++k) {
      walks.add(samplesToSeconds(starts[k], Fs), samplesToSeconds(lengths[k], Fs));
    }
    walkTrace(TraceDataAccess::trace(trace), walks);
    bool all = true;
    // Finishing in index order gives the messages the order of the items. A failed item does not
    // end the loop, so later ones still get their results.
    for (std::size_t k = 0; k < starts.size(); ++k) {
      double startSeconds = 0.0;
      double lengthSeconds = 0.0;
      results[k] = walks.finish(k, startSeconds, lengthSeconds) ? inSamples(Fs, startSeconds, lengthSeconds)
                                                                 : std::nullopt;
      all = all && results[k].has_value();
    }
    return all;
  });
}

}  // namespace velmark
