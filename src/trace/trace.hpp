#pragma once
// The JBM trace: one record per played frame, read from the decoder's trace file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace velmark {

// One data line of a JBM trace file.
struct TraceEntry {
  std::int64_t lineNumber = 0;  // 1-based file line it came from; comment lines count
  std::int64_t rtpTs = 0;       // field 2, ms; -1 marks a frame without timestamp; unwrapped by validateTrace
  double playTime = 0.0;        // field 4, ms
  std::uint32_t col1Value = 0;  // field 1, kept but never used
  std::int32_t rcvTime = 0;     // field 3, ms; negative exempts the entry from the receive-time check
  bool col5Flag = false;        // field 5 is a non-zero integer; kept but never used
};

// The entries of a trace in file order, with a count and access by position. Kept
// in chunks of 65536 entries: a growing trace never moves what was read, so reading a long
// trace needs little more memory than its entries, and few allocations.
class TraceEntries {
 public:
  TraceEntries() = default;
  TraceEntries(TraceEntries&&) noexcept = default;
  TraceEntries& operator=(TraceEntries&&) noexcept = default;
  TraceEntries(const TraceEntries& other) { *this = other; }
  TraceEntries& operator=(const TraceEntries& other);

  // Appends a copy of `entry` at the end.
  void push_back(const TraceEntry& entry) {
    makeRoom();
    std::construct_at(&chunks_.back()[size_ & kChunkMask], entry);
    ++size_;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  TraceEntry& operator[](std::size_t i) { return chunks_[i >> kChunkBits][i & kChunkMask]; }
  const TraceEntry& operator[](std::size_t i) const { return chunks_[i >> kChunkBits][i & kChunkMask]; }

  // Forward iteration in file order.
  template <typename List, typename Entry>
  class Iterator {
   public:
    using difference_type = std::ptrdiff_t;
    using value_type = TraceEntry;
    Iterator() = default;
    Iterator(List* list, std::size_t i) : list_(list), i_(i) {}
    Entry& operator*() const { return (*list_)[i_]; }
    Entry* operator->() const { return &(*list_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++i_;
      return before;
    }
    bool operator==(const Iterator& other) const { return i_ == other.i_; }

   private:
    List* list_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = Iterator<TraceEntries, TraceEntry>;
  using const_iterator = Iterator<const TraceEntries, const TraceEntry>;
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  static constexpr std::size_t kChunkBits = 16;
  static constexpr std::size_t kChunkMask = (std::size_t{1} << kChunkBits) - 1;
  // Chunks are left unfilled until used: push_back constructs each
  // entry in place, and entries need no destruction.
  static_assert(std::is_trivially_destructible_v<TraceEntry>);
  static constexpr std::size_t kChunkBytes = sizeof(TraceEntry) << kChunkBits;
  static constexpr std::size_t kHugePage = std::size_t{1} << 21;
  struct ChunkDeleter {
    void operator()(TraceEntry* chunk) const;
  };
  using Chunk = std::unique_ptr<TraceEntry[], ChunkDeleter>;
  static Chunk newChunk(bool hugePage);
  void makeRoom() {
    if (size_ == chunks_.size() << kChunkBits) chunks_.push_back(newChunk(!chunks_.empty()));
  }

  std::vector<Chunk> chunks_;
  std::size_t size_ = 0;
};

// The entries of one trace file, and what validation learned about them.
struct Trace {
  TraceEntries entries;

  // Set by a successful validateTrace when the usable entries (rtpTs not -1, playTime
  // not negative) have strictly rising timestamps: their positions, so that the
  // mapping can search instead of walk. Unset otherwise; an owner who changes the
  // entries afterwards must reset it.
  std::vector<std::uint32_t> usable;
  bool indexed = false;
  // Set by a successful validateTrace: how many 32-bit wrap-arounds it unwrapped.
  std::int64_t wraps = 0;
};

// Reads the trace file at `path` into `trace` (empty on entry). Writes its own
// diagnostic and returns false when the file cannot be opened or read, memory runs
// out, or it holds at most two entries. The file is closed before it returns. Lines
// are counted in 64 bits, and a line is never held whole: memory grows with the
// entries, not with the length of a line.
bool loadTrace(const std::string& path, Trace& trace);

// As loadTrace, from an open stream that is read but not closed; `path` names it in
// messages, and `linesBefore` lines of the file come before the stream's position.
bool loadTraceFromStream(std::FILE* file, const std::string& path, Trace& trace, std::int64_t linesBefore = 0);

// Checks the entries in order (play-out times rise strictly, no frame played before
// it was received, timestamps rise allowing 32-bit wrap-around) and rewrites each
// rtpTs other than -1 into its unwrapped value. At the first failing entry it writes
// one message and returns false; earlier entries are then already rewritten.
bool validateTrace(Trace& trace);

// Both run modes start so: loadTrace, then validateTrace, each failure followed by
// its summary line ("Failed to parse jbmTraceFile: " or "Failed to validate
// jbmTraceFile: " and the path). True when the trace is ready for mapping.
bool loadValidatedTrace(const std::string& path, Trace& trace);

}  // namespace velmark
