#include "mapping.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "diagnostics.hpp"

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

bool mapItemPositionByWalk(const Trace& trace, double& startSeconds, double& lengthSeconds,
                           double itemStart, double itemLength) {
  if (trace.entries.empty()) return fail(itemStart);
  double target = itemStart;
  Point previous = kStartingPoint;
  bool startRecorded = false;
  double recordedStart = 0.0;
  for (const TraceEntry& entry : trace.entries) {
    if (!isUsable(entry)) continue;
    if (!(positionSeconds(entry) >= target)) {
      previous = {entry.rtpTs, entry.playTime};
      continue;
    }
    const double mapped = mappedTime(entry, previous, target);
    if (startRecorded) {
      startSeconds = recordedStart;
      lengthSeconds = mapped - recordedStart;
      return true;
    }
    if (!startIsValid(mapped)) return fail(itemStart);
    recordedStart = mapped;
    startRecorded = true;
    target = target + itemLength;
    previous = {entry.rtpTs, entry.playTime};
  }
  if (!startRecorded) return fail(itemStart);
  startSeconds = recordedStart;
  lengthSeconds = previous.playTime / 1000.0 - recordedStart;
  return true;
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
