#include "mapping.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <vector>
#include <utility>
#include <cstdint>
#include <cstdio>

#include "diagnostics.hpp"
#include "samples.hpp"
#include "steps.hpp"

namespace velmark {
namespace {

struct Point {
  std::int64_t rtpTs;
  double playTime;
};

constexpr Point kStartingPoint{-1, -1.0};

// r - rPrev exactly, then rounded once to double: no 64-bit overflow on any values.
double difference(std::int64_t r, std::int64_t rPrev) {
  const auto ur = static_cast<std::uint64_t>(r);
  const auto up = static_cast<std::uint64_t>(rPrev);
  return r >= rPrev ? static_cast<double>(ur - up) : -static_cast<double>(up - ur);
}

// The line through the previous point and the crossing, evaluated at `target`;
// each step rounded to double in this order.
double mappedTime(const TraceEntry& crossing, const Point& previous, double target) {
  const double u = entryPositionSeconds(crossing) - target;
  const double span = difference(crossing.rtpTs, previous.rtpTs) / 1000.0;
  const double fraction = u / span;
  const double back = ((crossing.playTime - previous.playTime) * fraction) / 1000.0;
  return crossing.playTime / 1000.0 - back;
}

bool fail(double itemStart) {
  writeFixedMessage(FailureKind::invalidItem, kInvalidStartMessage, formatGeneral(itemStart).c_str());
  return false;
}

// A start crossing that comes out below zero cannot be a position in the output.
bool startIsValid(double start) { return !(start < 0.0); }

}  // namespace

std::size_t MappingWalks::add(double itemStart, double itemLength) {
  // Items are numbered in 32 bits; more would not fit in memory anyway.
  if (walks_.size() >= UINT32_MAX) throw std::bad_alloc();
  const auto item = static_cast<std::uint32_t>(walks_.size());
  // The walk first: should memory run out below, it is one that no start names, which
  // waits for nothing; a start must never name a walk that is not there.
  states_.push_back(State::BeforeStart);
  walks_.push_back({itemStart, itemLength});
  ++unsettled_;
  const double start = targetOf(itemStart);
  // A target that is not a number is never reached: its item waits for nothing.
  if (std::isnan(start)) return item;
  if (inOrder_ && start >= lastStart_) {
    lastStart_ = start;
    return item;
  }
  if (inOrder_) {
    // The first start out of order: from now on every start is listed.
    std::vector<Pending> listed;
    listed.reserve(item + std::size_t{1});
    for (std::uint32_t k = 0; k < item; ++k) {
      const double target = targetOf(walks_[k].start);
      if (!std::isnan(target)) listed.push_back({target, k});
    }
    starts_ = std::move(listed);
    inOrder_ = false;
  }
  starts_.push_back({start, item});
  return item;
}

// Before the first crossing: the starts in rising order.
void MappingWalks::order() {
  ordered_ = true;
  if (!inOrder_) {
    std::sort(starts_.begin(), starts_.end(), [](const Pending& a, const Pending& b) { return a.target < b.target; });
  }
  findNextStart();
  findNextTarget();
}

// Finds the least start not yet reached: the first of the starts from `passed_` on,
// past those that wait for nothing while the items wait in order.
void MappingWalks::findNextStart() {
  if (!inOrder_) {
    nextStart_ = passed_ < starts_.size() ? starts_[passed_] : kNoStart;
    return;
  }
  while (passed_ < walks_.size() && std::isnan(targetOf(walks_[passed_].start))) ++passed_;
  nextStart_ = passed_ < walks_.size()
                   ? Pending{targetOf(walks_[passed_].start), static_cast<std::uint32_t>(passed_)}
                   : kNoStart;
}

void MappingWalks::findNextTarget() {
  nextTarget_ = nextStart_.target;
  if (!ends_.empty()) nextTarget_ = std::min(nextTarget_, ends_.front().target);
}

bool MappingWalks::cross(const TraceEntry& entry) {
  if (!ordered_) {
    order();
    return step(entry);
  }
  const double position = entryPositionSeconds(entry);
  const Point previous{previousRtpTs_, previousPlayTime_};
  // Every item whose target the entry reaches crosses here, through the usable entry
  // before it: each on its own, so their order does not matter. The ends go first, so
  // that an end raised by a start crossing here waits for the next entry.
  while (!ends_.empty() && position >= ends_.front().target) {
    const PendingEnd& due = ends_.front();
    Walk& walk = walks_[due.item];
    const double length = mappedTime(entry, previous, due.target) - walk.start;
    if (inSamples_ && !fitsInSamples(Fs_, walk.start, length)) {
      unwritable_.push_back({due.item, due.givenStart, walk.length});
    }
    walk.length = length;
    states_[due.item] = State::Mapped;
    --unsettled_;
    std::pop_heap(ends_.begin(), ends_.end(), std::greater<>());
    ends_.pop_back();
  }
  while (position >= nextStart_.target) {
    const Pending due = nextStart_;
    ++passed_;
    findNextStart();
    Walk& walk = walks_[due.item];
    const double mapped = mappedTime(entry, previous, due.target);
    if (!startIsValid(mapped)) {
      states_[due.item] = State::Failed;
      --unsettled_;
      continue;
    }
    const double end = due.target + targetOf(walk.length);
    const double givenStart = walk.start;
    walk.start = mapped;
    states_[due.item] = State::BeforeEnd;
    // An end that is not a number is never reached.
    if (std::isnan(end)) continue;
    ends_.push_back({end, due.item, givenStart});
    std::push_heap(ends_.begin(), ends_.end(), std::greater<>());
  }
  previousRtpTs_ = entry.rtpTs;
  previousPlayTime_ = entry.playTime;
  findNextTarget();
  return unsettled_ > 0;
}

bool MappingWalks::finish(std::size_t item, double& startSeconds, double& lengthSeconds) const {
  const Walk& walk = walks_[item];
  switch (states_[item]) {
    case State::BeforeStart:
    case State::Failed:
      return fail(targetOf(walk.start));
    case State::BeforeEnd:
      // The item runs past the trace: it ends at the last usable entry's play-out time.
      startSeconds = walk.start;
      lengthSeconds = previousPlayTime_ / 1000.0 - walk.start;
      return true;
    case State::Mapped:
      break;
  }
  startSeconds = walk.start;
  lengthSeconds = walk.length;
  return true;
}

void MappingWalks::given(std::size_t item, double& start, double& length) const {
  const Walk& walk = walks_[item];
  start = walk.start;
  length = walk.length;
  // Looked for one item at a time, and only where a result is refused: no index.
  switch (states_[item]) {
    case State::BeforeStart:
    case State::Failed:
      return;
    case State::BeforeEnd:
      for (const PendingEnd& end : ends_) {
        if (end.item == item) start = end.givenStart;
      }
      return;
    case State::Mapped:
      for (const Given& kept : unwritable_) {
        if (kept.item == item) {
          start = kept.start;
          length = kept.length;
        }
      }
      return;
  }
}

bool mapItemPositionByWalk(const Trace& trace, double& startSeconds, double& lengthSeconds,
                           double itemStart, double itemLength) {
  MappingWalks walk;
  walk.add(itemStart, itemLength);
  walkTrace(trace, walk);
  return walk.finish(0, startSeconds, lengthSeconds);
}

void walkTrace(const Trace& trace, MappingWalks& walks) {
  for (const TraceEntry& entry : trace.entries) {
    if (!walks.step(entry)) break;
  }
}

bool mapItemPosition(const Trace& trace, double& startSeconds, double& lengthSeconds,
                     double itemStart, double itemLength) {
  if (!trace.indexed) return mapItemPositionByWalk(trace, startSeconds, lengthSeconds, itemStart, itemLength);

  // After validation the usable timestamps rise strictly, so their positions never
  // fall: the walk's first crossing is the first usable entry at or past the target.
  const auto& usable = trace.usable;
  const auto firstAtOrAfter = [&](std::vector<std::uint32_t>::const_iterator from, double target) {
    return std::partition_point(from, usable.end(), [&](std::uint32_t i) {
      return !(entryPositionSeconds(trace.entries[i]) >= target);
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
