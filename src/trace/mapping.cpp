#include "mapping.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "diagnostics.hpp"
#include "steps.hpp"

namespace velmark {
namespace {

struct Point {
  std::int64_t rtpTs;
  double playTime;
};

constexpr Point kStartingPoint{-1, -1.0};

bool isUsable(const TraceEntry& entry) { return entry.rtpTs != -1 && !(entry.playTime < 0.0); }

double positionSeconds(const TraceEntry& entry) { return static_cast<double>(entry.rtpTs) / 1000.0; }

// r - rPrev exactly, then rounded once to double: no 64-bit overflow on any values.
double difference(std::int64_t r, std::int64_t rPrev) {
  const auto ur = static_cast<std::uint64_t>(r);
  const auto up = static_cast<std::uint64_t>(rPrev);
  return r >= rPrev ? static_cast<double>(ur - up) : -static_cast<double>(up - ur);
}

// The line through the previous point and the crossing, evaluated at `target`;
// each step rounded to double in this order.
double mappedTime(const TraceEntry& crossing, const Point& previous, double target) {
  const double u = positionSeconds(crossing) - target;
  const double span = difference(crossing.rtpTs, previous.rtpTs) / 1000.0;
  const double fraction = u / span;
  const double back = ((crossing.playTime - previous.playTime) * fraction) / 1000.0;
  return crossing.playTime / 1000.0 - back;
}

bool fail(double itemStart) {
  writeFixedMessage("Invalid item start position specified: ", formatGeneral(itemStart).c_str());
  return false;
}

// A start crossing that comes out below zero cannot be a position in the output.
bool startIsValid(double start) { return !(start < 0.0); }

}  // namespace

MappingWalk::MappingWalk(double itemStart, double itemLength)
    : itemStart_(itemStart), itemLength_(itemLength), target_(itemStart) {}

bool MappingWalk::step(const TraceEntry& entry) {
  if (state_ == State::Mapped || state_ == State::Failed) return false;
  if (!isUsable(entry)) return true;
  if (!(positionSeconds(entry) >= target_)) {
    previousRtpTs_ = entry.rtpTs;
    previousPlayTime_ = entry.playTime;
    return true;
  }
  const double mapped = mappedTime(entry, {previousRtpTs_, previousPlayTime_}, target_);
  if (state_ == State::BeforeEnd) {
    length_ = mapped - start_;
    state_ = State::Mapped;
    return false;
  }
  if (!startIsValid(mapped)) {
    state_ = State::Failed;
    return false;
  }
  start_ = mapped;
  state_ = State::BeforeEnd;
  // The start crossing itself is not tested against the raised target.
  target_ = target_ + itemLength_;
  previousRtpTs_ = entry.rtpTs;
  previousPlayTime_ = entry.playTime;
  return true;
}

bool MappingWalk::finish(double& startSeconds, double& lengthSeconds) const {
  switch (state_) {
    case State::BeforeStart:
    case State::Failed:
      return fail(itemStart_);
    case State::BeforeEnd:
      // The item runs past the trace: it ends at the last usable entry's play-out time.
      startSeconds = start_;
      lengthSeconds = previousPlayTime_ / 1000.0 - start_;
      return true;
    case State::Mapped:
      break;
  }
  startSeconds = start_;
  lengthSeconds = length_;
  return true;
}

bool mapItemPositionByWalk(const Trace& trace, double& startSeconds, double& lengthSeconds,
                           double itemStart, double itemLength) {
  MappingWalk walk(itemStart, itemLength);
  for (const TraceEntry& entry : trace.entries) {
    if (!walk.step(entry)) break;
  }
  return walk.finish(startSeconds, lengthSeconds);
}

bool mapItemPosition(const Trace& trace, double& startSeconds, double& lengthSeconds,
                     double itemStart, double itemLength) {
  if (!trace.indexed) return mapItemPositionByWalk(trace, startSeconds, lengthSeconds, itemStart, itemLength);

  // After validation the usable timestamps rise strictly, so their positions never
  // fall: the walk's first crossing is the first usable entry at or past the target.
  const auto& usable = trace.usable;
  const auto firstAtOrAfter = [&](std::vector<std::uint32_t>::const_iterator from, double target) {
    return std::partition_point(from, usable.end(), [&](std::uint32_t i) {
      return !(positionSeconds(trace.entries[i]) >= target);
    });
  };
  const auto pointAt = [&](std::uint32_t i) { return Point{trace.entries[i].rtpTs, trace.entries[i].playTime}; };

  const auto startCrossing = firstAtOrAfter(usable.begin(), itemStart);
  if (startCrossing == usable.end()) return fail(itemStart);
  const Point beforeStart = startCrossing == usable.begin() ? kStartingPoint : pointAt(*(startCrossing - 1));
  const double start = mappedTime(trace.entries[*startCrossing], beforeStart, itemStart);
  if (!startIsValid(start)) return fail(itemStart);

  // The start crossing itself is not tested against the raised target.
  const double endTarget = itemStart + itemLength;
  const auto endCrossing = firstAtOrAfter(startCrossing + 1, endTarget);
  const Point beforeEnd = pointAt(*(endCrossing - 1));
  startSeconds = start;
  lengthSeconds = endCrossing == usable.end() ? beforeEnd.playTime / 1000.0 - start
                                              : mappedTime(trace.entries[*endCrossing], beforeEnd, endTarget) - start;
  return true;
}

}  // namespace velmark
