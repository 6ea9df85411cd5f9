#pragma once
// The library's own side of the installed types: the trace inside a TraceData, and
// the caller's sink installed for one call. Not installed.

#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "../summary/trace_text.hpp"
#include "../trace/diagnostics.hpp"
#include "../trace/trace.hpp"
#include "messages.hpp"
#include "trace_data.hpp"

namespace velmark {

struct TraceData::State {
  Trace trace;
  std::string path;
  // What the file's text said beyond the frames, for the summary's findings; empty
  // for a trace that was not read from a file of its own.
  summary::TraceText text;
  // The frames' fields side by side, laid out on first use.
  std::once_flag columnsLaidOut;
  std::vector<std::int64_t> rtpTs;
  std::vector<std::int32_t> rcvTime;
  std::vector<double> playTime;
  // The search index, built on the first item mapped on its own.
  std::once_flag indexBuilt;
};

struct TraceDataAccess {
  static const Trace& trace(const TraceData& data) { return data.state_->trace; }
  static const TraceData::State& state(const TraceData& data) { return *data.state_; }
  static TraceData make(std::unique_ptr<TraceData::State> state) { return TraceData(std::move(state)); }
  // The trace with its search index, for items mapped one call at a time: each then
  // takes a binary search instead of a walk from the first entry.
  static const Trace& indexedTrace(const TraceData& data) {
    std::call_once(data.state_->indexBuilt, [&] { indexTrace(data.state_->trace); });
    return data.state_->trace;
  }
};

// The trace file at `path` read once as readTraceFile reads it, named `name` in
// messages: for a caller that uses one read for every step (velmark-run maps, checks
// and verifies by it, opening by the conditions file's folder). `text` gets
// what the file's text says beyond the frames, also when the trace fails (a report's
// findings need it). Empty on failure, velmark's messages for it sent to this
// thread's diagnostic sink (trace/diagnostics.hpp), memory running out among them.
std::optional<TraceData> readTraceFileAs(const std::string& path, const std::string& name, summary::TraceText& text);

// Sends this thread's messages to `sink` while it lives, each with the code of the
// failure it reports, or (a message that goes on about the failure before it) of the
// call's failure so far. An empty sink leaves the messages going to standard error.
class SinkScope {
 public:
  explicit SinkScope(const MessageSink& sink);
  SinkScope(const SinkScope&) = delete;
  SinkScope& operator=(const SinkScope&) = delete;

 private:
  const MessageSink& sink_;
  mutable ErrorCode current_ = ErrorCode::none;  // a scope is const to its call; its messages still count
  DiagnosticSink forward_;
  std::optional<DiagnosticScope> scope_;
};

// Sends the message `text` + `suffix` + a line end as writeFixedMessage does, but
// without taking memory where it fits a buffer on the stack, and without throwing:
// for the messages after memory has run out.
void sendFixedMessage(FailureKind kind, std::string_view text, std::string_view suffix) noexcept;

// Runs `call`; memory running out anywhere in it (or a count too large to hold) is a
// failure like any other: the message `text` + `suffix` is sent, and `failed` returned.
template <typename Result, typename Call>
Result failingOnMemory(std::string_view text, std::string_view suffix, Result failed, const Call& call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  sendFixedMessage(FailureKind::outOfMemory, text, suffix);
  return failed;
}

}  // namespace velmark
