#pragma once
// The library's own side of the installed types: the trace inside a TraceData, and
// the caller's sink installed for one call. Not installed.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../trace/diagnostics.hpp"
#include "../trace/trace.hpp"
#include "messages.hpp"
#include "trace_data.hpp"

namespace velmark {

struct TraceData::State {
  Trace trace;
  std::string path;
  // The frames' fields side by side, laid out on first use.
  std::once_flag columnsLaidOut;
  std::vector<std::int64_t> rtpTs;
  std::vector<std::int32_t> rcvTime;
  std::vector<double> playTime;
};

struct TraceDataAccess {
  static const Trace& trace(const TraceData& data) { return data.state_->trace; }
  static const TraceData::State& state(const TraceData& data) { return *data.state_; }
  static TraceData make(std::unique_ptr<TraceData::State> state) { return TraceData(std::move(state)); }
};

// Sends this thread's messages to `sink` while it lives; an empty sink leaves them
// going to standard error.
class SinkScope {
 public:
  explicit SinkScope(const MessageSink& sink) {
    if (sink) scope_.emplace(sink);
  }

 private:
  std::optional<DiagnosticScope> scope_;
};

}  // namespace velmark
