/*
 * Builds validated traces from a file, a stream or three columns, and hands out their frames and
 * fields. A builder fills a State on the heap and wraps it in a TraceData only after reading and
 * validation have succeeded; on an early return the unfinished State is freed with its unique_ptr.
 * Frames are stored as whole records, and the column accessors copy them into three vectors once,
 * on first use. That copy is the only change made here to a finished trace, and a once_flag guards
 * it.
 */
#include "trace_data.hpp"

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "../trace/driver.hpp"
#include "trace_access.hpp"

namespace velmark {

TraceData::TraceData(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The special members are defaulted here because unique_ptr needs the complete State to delete it,
// and the header only declares that type. A move leaves state_ null, and the accessors dereference
// it without a check.
TraceData::TraceData(TraceData&&) noexcept = default;
TraceData& TraceData::operator=(TraceData&&) noexcept = default;
TraceData::~TraceData() = default;

std::size_t TraceData::size() const { return state_->trace.entries.size(); }

TraceFrame TraceData::frame(std::size_t i) const {
  // The braces below fill TraceFrame by position, so their order must follow its declaration.
  const TraceEntry& entry = state_->trace.entries[i];
  return {entry.lineNumber, entry.col1Value, entry.rtpTs, entry.rcvTime, entry.playTime, entry.col5Flag};
}

const std::string& TraceData::path() const { return state_->path; }

std::int64_t TraceData::wraps() const { return state_->trace.wraps; }

namespace {

// Stores each validated entry, and keeps what the file's text says beyond them for
// the summary (reportSummary), in the same one pass.
struct StoringWithText {
  static constexpr bool kKeepsAllFields = true;
  Trace& trace;
  // A reference, so that readTraceFileAs can collect into its caller's object while readTraceFile
  // collects into the State.
  summary::TraceText& text;
  void seen(const TraceEntry& entry) { text.seen(entry); }
  bool step(const TraceEntry& entry) {
    trace.entries.push_back(entry);
    return true;
  }
  void otherLine(std::string_view line, std::int64_t number) { text.otherLine(line, number); }
  void dataEnded(LineReader& reader, std::int64_t lineCounter) { text.dataEnded(reader, lineCounter); }
};

// The fields side by side, once: the stored frames are records in chunks, which no
// single view can cover.
void layOutColumns(TraceData::State& state) {
  // Threads arriving during the first call wait for it to finish. If an allocation throws, the
  // flag stays unset and the next call tries again.
  std::call_once(state.columnsLaidOut, [&state] {
    const TraceEntries& entries = state.trace.entries;
    // All three are allocated as locals before the State is touched, so a throw leaves no column
    // half laid out; the moves at the end cannot fail.
    std::vector<std::int64_t> rtpTs(entries.size());
    std::vector<std::int32_t> rcvTime(entries.size());
    std::vector<double> playTime(entries.size());
    std::size_t i = 0;
    for (const TraceEntry& entry : entries) {
      rtpTs[i] = entry.rtpTs;
      rcvTime[i] = entry.rcvTime;
      playTime[i] = entry.playTime;
      ++i;
    }
    state.rtpTs = std::move(rtpTs);
    state.rcvTime = std::move(rcvTime);
    state.playTime = std::move(playTime);
  });
}

}  // namespace

std::span<const std::int64_t> TraceData::rtpTs() const {
  // The spans point into the State, not into this object, so they stay valid when the TraceData is
  // moved and end when its State is destroyed.
  layOutColumns(*state_);
  return state_->rtpTs;
}

std::span<const std::int32_t> TraceData::rcvTime() const {
  layOutColumns(*state_);
  return state_->rcvTime;
}

std::span<const double> TraceData::playTime() const {
  layOutColumns(*state_);
  return state_->playTime;
}

std::optional<TraceData> readTraceFile(const std::string& path, const MessageSink& sink) {
  const SinkScope scope(sink);
  return failingOnMemory("Out of memory reading jbmTraceFile: ", path, std::optional<TraceData>(),
                         [&]() -> std::optional<TraceData> {
                           auto state = std::make_unique<TraceData::State>();
                           state->path = path;
                           StoringWithText store{state->trace, state->text};
                           // Returning here frees the State along with the entries stored so far.
                           if (!passTraceFile(path, store, &state->trace.wraps)) return std::nullopt;
                           return TraceDataAccess::make(std::move(state));
                         });
}

// No SinkScope here: messages go to whichever sink the calling thread already has.
std::optional<TraceData> readTraceFileAs(const std::string& path, const std::string& name, summary::TraceText& text) {
  try {
    auto state = std::make_unique<TraceData::State>();
    state->path = name;
    StoringWithText store{state->trace, text};
    if (!passTraceFile(path, store, &state->trace.wraps, name)) return std::nullopt;
    // `text` was filled during the pass, so the caller has it on failure too; the trace gets its
    // own copy only on success.
    state->text = text;
    return TraceDataAccess::make(std::move(state));
  } catch (const std::bad_alloc&) {
    traceOutOfMemory(name);
    return std::nullopt;
  }
}

// The reader counts lines in signed 64 bits; no file has more.
constexpr std::uint64_t kMostLines = std::numeric_limits<std::int64_t>::max();

std::optional<TraceData> readTraceStream(std::FILE* stream, const std::string& name, std::uint64_t linesBefore,
                                         const MessageSink& sink) {
  const SinkScope scope(sink);
  return failingOnMemory("Out of memory reading jbmTraceFile: ", name, std::optional<TraceData>(),
                         [&]() -> std::optional<TraceData> {
                           auto state = std::make_unique<TraceData::State>();
                           state->path = name;
                           // Capped so the count fits a signed 64-bit integer: 9223372036854775808
                           // becomes 9223372036854775807, where a plain conversion would turn it
                           // negative.
                           const auto lines = linesBefore > kMostLines ? kMostLines : static_cast<std::int64_t>(linesBefore);
                           // No StoringWithText takes part here, so the State's text stays empty
                           // for a trace read from a stream.
                           if (!loadValidatedTraceFromStream(stream, name, state->trace, lines)) return std::nullopt;
                           return TraceDataAccess::make(std::move(state));
                         });
}

std::optional<TraceData> traceFromColumns(std::span<const std::int64_t> rtpTs, std::span<const std::int32_t> rcvTime,
                                          std::span<const double> playTime, const MessageSink& sink) {
  const SinkScope scope(sink);
  // Must come before the loops, which use one index for all columns: with sizes 5, 5 and 4, the
  // last entry would read past playTime.
  if (rtpTs.size() != rcvTime.size() || playTime.size() != rtpTs.size()) {
    writeFixedMessage(FailureKind::invalidArgument, "No trace made: the columns differ in size");
    return std::nullopt;
  }
  for (std::size_t k = 0; k < playTime.size(); ++k) {
    // No file gives one, and a NaN would pass every check of the validation.
    if (std::isnan(playTime[k])) {
      // Entries are numbered from 1, matching the lineNumber set below: a NaN in playTime[0] is
      // reported as entry 1.
      writeFormattedMessage(FailureKind::invalidArgument,
                            "No trace made: the play time of entry %llu is not a number\n",
                            static_cast<unsigned long long>(k + 1));
      return std::nullopt;
    }
  }
  return failingOnMemory("Out of memory building the trace", {}, std::optional<TraceData>(), [&]() -> std::optional<TraceData> {
    auto state = std::make_unique<TraceData::State>();
    for (std::size_t k = 0; k < rtpTs.size(); ++k) {
      // Fields not set here keep TraceEntry's defaults, as the columns have nothing to give them.
      TraceEntry entry;
      entry.lineNumber = static_cast<std::int64_t>(k + 1);
      entry.rtpTs = rtpTs[k];
      entry.rcvTime = rcvTime[k];
      entry.playTime = playTime[k];
      state->trace.entries.push_back(entry);
    }
    // As a file of these entries: at most two are too few, then the validation's verdict.
    if (state->trace.entries.size() <= 2) {
      // Two entries are refused here, while three go on to validation.
      writeFixedMessage(FailureKind::invalidTrace, "jbmTraceFile not valid, contains too few entries");
      return std::nullopt;
    }
    // Runs once the entries are complete and before the trace is wrapped, so no caller gets an
    // unvalidated one. The State's path stays empty, as there is no file to name.
    if (!validateTrace(state->trace)) return std::nullopt;
    return TraceDataAccess::make(std::move(state));
  });
}

}  // namespace velmark
