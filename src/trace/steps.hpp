#pragma once
// Validation and the mapping walk as steps taken one entry at a time, in file
// order: the stored-trace operations drive them over a Trace, the one-pass run
// drives them line by line as the trace is read. One logic for both.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "chunked_list.hpp"
#include "entry.hpp"

namespace velmark {

// The checks of validateTrace, one entry at a time.
class TraceValidator {
 public:
  // Checks `entry` after every entry before it and rewrites its rtpTs other than -1
  // into its unwrapped value. False at the first failing entry: failure() then holds
  // its message, line end included, and no more entries may be given.
  // Inline: it runs once per entry, and the checks that pass are a few compares.
  bool step(TraceEntry& entry) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (entry.playTime < 0) [[unlikely]] return fail(entry, "playTime < 0");
    if (entry.playTime <= lastPlayTime_) [[unlikely]] return fail(entry, "playTime not strictly increasing");
    lastPlayTime_ = entry.playTime;
    if (entry.rcvTime >= 0 && static_cast<double>(entry.rcvTime) > entry.playTime) [[unlikely]] {
      return failRcvTime(entry);
    }
    if (entry.rtpTs == -1) return true;
    // A negative timestamp, or one whose unwrapped value would not fit in 64 bits.
    if (entry.rtpTs < 0 || entry.rtpTs > kMax - wrapOffset_) [[unlikely]] return failRtpTs(entry);
    const std::int64_t candidate = entry.rtpTs + wrapOffset_;
    // A step back (a wrap, or an error) or a duplicate: rare, out of line.
    if (candidate <= lastRtpTs_) [[unlikely]] return stepBack(entry, candidate);
    entry.rtpTs = candidate;
    lastRtpTs_ = candidate;
    return true;
  }

  const std::string& failure() const { return failure_; }
  // How many 32-bit wrap-arounds were unwrapped so far.
  std::int64_t wraps() const { return wrapOffset_ >> 32; }

 private:
  [[gnu::cold]] bool fail(const TraceEntry& entry, const char* what);
  [[gnu::cold]] bool failRtpTs(const TraceEntry& entry);
  [[gnu::cold]] bool failRcvTime(const TraceEntry& entry);
  bool stepBack(TraceEntry& entry, std::int64_t candidate);

  double lastPlayTime_ = -1.0;
  std::int64_t lastRtpTs_ = -1;
  std::int64_t wrapOffset_ = 0;
  std::string failure_;
};

// The mapping of any number of items by a walk over the entries from the first,
// one entry at a time, settling all of them in the one pass: each gets exactly what
// mapItemPositionByWalk gives it. The items wait for their starts in the order of
// their starts, and for their ends in a heap, so that an entry costs no more than a
// comparison with the nearest target, whatever the number of items and however the
// timestamps run.
class MappingWalks {
 public:
  // Items in seconds.
  MappingWalks() = default;
  // Items in samples at the rate Fs (in seconds: samplesToSeconds). Each item's
  // values as given are kept for given() wherever its mapping fails or its result
  // cannot be written back as samples at Fs (fitsInSamples), and only there: an item
  // costs one record of two numbers, whatever is asked of it later.
  explicit MappingWalks(std::uint32_t Fs) : rate_(static_cast<double>(Fs)), Fs_(Fs), inSamples_(true) {}

  // Adds an item (start and length on the sent timeline, in seconds or in samples
  // at Fs); returns its number, counted from 0. Items are added before the first
  // entry is given. Throws std::bad_alloc when memory runs out.
  std::size_t add(double itemStart, double itemLength);

  // Takes the next validated entry. False once every item is settled: later entries
  // change nothing and need not be given.
  bool step(const TraceEntry& entry) {
    if (unsettled_ == 0) return false;
    if (!isUsableEntry(entry)) return true;
    // At nearly every entry no item crosses: only the point before the next crossing
    // moves. Taken here, inline.
    if (!(entryPositionSeconds(entry) >= nextTarget_)) {
      previousRtpTs_ = entry.rtpTs;
      previousPlayTime_ = entry.playTime;
      return true;
    }
    return cross(entry);
  }

  // After the last entry given: item k's mapped start and length in seconds, or false
  // with "Invalid item start position specified: " and its start in seconds written.
  bool finish(std::size_t item, double& startSeconds, double& lengthSeconds) const;

  // Items in samples: item k's start and length as given, once finish() has failed
  // for it or its result does not fit in samples at Fs.
  void given(std::size_t item, double& start, double& length) const;

 private:
  enum class State : std::uint8_t { BeforeStart, BeforeEnd, Mapped, Failed };
  // Its state is kept in a list of its own: in the record it would take 8 bytes.
  struct Walk {
    // The item's start as given until its start crosses, then its mapped start; a
    // failed item keeps its own, for the message.
    double start;
    // Its length as given until its end crosses, then its mapped length.
    double length;
  };
  struct Pending {
    double target;
    std::uint32_t item;
    bool operator>(const Pending& other) const { return target > other.target; }
  };
  // An item waiting for its end, and its start as given.
  struct PendingEnd {
    double target;
    std::uint32_t item;
    double givenStart;
    bool operator>(const PendingEnd& other) const { return target > other.target; }
  };
  // A mapped item whose result does not fit in samples: its values as given.
  struct Given {
    std::uint32_t item;
    double start;
    double length;
  };
  double targetOf(double given) const { return given / rate_; }
  bool cross(const TraceEntry& entry);
  void order();
  void findNextStart();
  void findNextTarget();

  double rate_ = 1.0;  // the items' units per second
  std::uint32_t Fs_ = 0;
  bool inSamples_ = false;
  ChunkedList<Walk> walks_;
  ChunkedList<State> states_;
  std::vector<Given> unwritable_;
  // Items mostly come in the order of their starts; then they wait in `walks_` itself.
  // Only when one does not are the starts listed here, to be put in rising order.
  bool inOrder_ = true;
  double lastStart_ = -std::numeric_limits<double>::infinity();  // while in order
  std::vector<Pending> starts_;
  std::size_t passed_ = 0;  // starts reached, in `walks_` or `starts_`
  // The least start not yet reached; none has a target that is never reached.
  static constexpr Pending kNoStart{std::numeric_limits<double>::infinity(), 0};
  Pending nextStart_ = kNoStart;
  bool ordered_ = false;
  std::vector<PendingEnd> ends_;    // a min-heap on the end targets
  // The least target still waiting (+infinity when none): no item crosses at an entry
  // whose position is below it.
  double nextTarget_ = -std::numeric_limits<double>::infinity();
  std::int64_t previousRtpTs_ = -1;  // the last usable entry so far: at first the
  double previousPlayTime_ = -1.0;   // starting point (-1 ms, -1.0 ms)
  std::size_t unsettled_ = 0;
};

}  // namespace velmark
