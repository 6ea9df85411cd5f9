#pragma once
// Validation and the mapping walk as steps taken one entry at a time, in file
// order: the stored-trace operations drive them over a Trace, the one-pass run
// drives them line by line as the trace is read. One logic for both.

#include <cstdint>
#include <string>

#include "trace.hpp"

namespace velmark {

// The checks of validateTrace, one entry at a time.
class TraceValidator {
 public:
  // Checks `entry` after every entry before it and rewrites its rtpTs other than -1
  // into its unwrapped value. False at the first failing entry: failure() then holds
  // its message, line end included, and no more entries may be given.
  bool step(TraceEntry& entry);

  const std::string& failure() const { return failure_; }
  // How many 32-bit wrap-arounds were unwrapped so far.
  std::int64_t wraps() const { return wrapOffset_ >> 32; }

 private:
  bool fail(const TraceEntry& entry, const char* what);
  bool failRtpTs(const TraceEntry& entry);

  double lastPlayTime_ = -1.0;
  std::int64_t lastRtpTs_ = -1;
  std::int64_t wrapOffset_ = 0;
  std::string failure_;
};

// The mapping of one item by a walk over the entries from the first, one entry at a
// time: what mapItemPositionByWalk does.
class MappingWalk {
 public:
  // The item's start and length in seconds on the sent timeline.
  MappingWalk(double itemStart, double itemLength);

  // Takes the next validated entry. False once the result is settled: later entries
  // change nothing and need not be given.
  bool step(const TraceEntry& entry);

  // After the last entry given: the mapped start and length in seconds, or false
  // with "Invalid item start position specified: " and the start written.
  bool finish(double& startSeconds, double& lengthSeconds) const;

 private:
  enum class State { BeforeStart, BeforeEnd, Mapped, Failed };
  double itemStart_;
  double itemLength_;
  double target_;
  std::int64_t previousRtpTs_ = -1;  // the point before the next crossing: at first
  double previousPlayTime_ = -1.0;   // the starting point (-1 ms, -1.0 ms)
  double start_ = 0.0;
  double length_ = 0.0;
  State state_ = State::BeforeStart;
};

}  // namespace velmark
