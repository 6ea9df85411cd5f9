#include "trace.hpp"

#include <limits>
#include <new>
#include <string_view>

#include "diagnostics.hpp"
#include "line_reader.hpp"
#include "../platform/memory.hpp"
#include "trace_line.hpp"

namespace velmark {

TraceEntries& TraceEntries::operator=(const TraceEntries& other) {
  if (this != &other) {
    chunks_.clear();
    size_ = 0;
    for (const TraceEntry& entry : other) push_back(entry);
  }
  return *this;
}

// A chunk starts on a huge-page boundary, so that its first 2 MiB can sit in one
// huge page where the system offers them: filling them then costs one page fault
// instead of 512, a good part of reading a long trace. Only whole huge pages are
// advised, so that no chunk holds more memory than it fills. The first chunk keeps
// small pages, so that a short trace only takes the memory it fills.
TraceEntries::Chunk TraceEntries::newChunk(bool hugePage) {
  void* chunk = ::operator new(kChunkBytes, std::align_val_t{kHugePage});
  if (hugePage) adviseHugePages(chunk, kChunkBytes / kHugePage * kHugePage);
  return Chunk(static_cast<TraceEntry*>(chunk));
}

void TraceEntries::ChunkDeleter::operator()(TraceEntry* chunk) const {
  ::operator delete(chunk, std::align_val_t{kHugePage});
}

namespace {

long long line(const TraceEntry& entry) { return entry.lineNumber; }

void validationError(const TraceEntry& entry, const char* what) {
  std::fprintf(stderr, "Error in JBM trace file at line %lld: %s\n", line(entry), what);
}

// The timestamp is shown by its low 32 bits read as signed, as a 32-bit field would hold it.
void unexpectedRtpTs(const TraceEntry& entry) {
  std::fprintf(stderr, "Error in JBM trace file at line %lld: unexpected rtpTs: %d\n", line(entry),
               static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.rtpTs)));
}

}  // namespace

namespace {

// Appends the entries of the stream to the trace, counting lines on from
// `lineCounter` (64 bits: no file has that many lines); true when a read failed.
bool readEntries(std::FILE* file, Trace& trace, std::int64_t lineCounter) {
  LineReader reader(file);
  std::string condensed;
  TraceEntry entry;
  std::string_view line;
  for (;;) {
    // Plain lines are parsed straight from the reader's buffer, which also finds
    // their ends; any other line, or one that runs past the buffer, goes through the
    // reader and the general parser.
    const std::string_view block = reader.buffered();
    const char* const blockEnd = block.data() + block.size();
    std::size_t taken = 0;
    for (;;) {
      TraceEntry& slot = trace.entries.uncommitted();
      const std::size_t length = parsePlainTraceLine(block.data() + taken, blockEnd, slot);
      if (length == 0) break;
      taken += length;
      slot.lineNumber = ++lineCounter;
      trace.entries.commit();
    }
    reader.skip(taken);

    if (!reader.next(line)) break;
    ++lineCounter;
    if (!line.empty() && line.front() == '#') continue;
    if (reader.partial()) {
      // Too long to hold whole: only what its first five fields' numbers need is kept.
      TraceLineCondenser condenser;
      condenser.feed(line);
      for (std::string_view part; reader.more(part);) condenser.feed(part);
      if (reader.failed()) break;
      condensed = condenser.line();
      line = condensed;
    }
    if (!parseTraceLine(line, entry)) break;
    entry.lineNumber = lineCounter;
    trace.entries.push_back(entry);
  }
  return reader.failed();
}

}  // namespace

bool loadTraceFromStream(std::FILE* file, const std::string& path, Trace& trace, std::int64_t linesBefore) {
  bool readFailed = false;
  try {
    readFailed = readEntries(file, trace, linesBefore);
  } catch (const std::bad_alloc&) {
    writeFixedMessage("Out of memory reading jbmTraceFile: ", path);
    return false;
  }
  if (readFailed) {
    writeFixedMessage("Failed to read jbmTraceFile: ", path);
    return false;
  }
  if (trace.entries.size() > 2) return true;
  writeFixedMessage("jbmTraceFile not valid, contains too few entries");
  return false;
}

bool loadTrace(const std::string& path, Trace& trace) {
  const FilePtr file = openForReading(path);
  if (!file) {
    writeFixedMessage("Failed to open jbmTraceFile: ", path);
    return false;
  }
  return loadTraceFromStream(file.get(), path, trace);
}

bool validateTrace(Trace& trace) {
  constexpr std::int64_t kWrap = std::int64_t{1} << 32;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  trace.indexed = false;
  trace.wraps = 0;
  trace.usable.clear();
  // The mapping's search index is built on the way: the positions of the usable
  // entries, while their timestamps rise strictly. Validation alone does not ensure
  // that (a raw value above 32 bits followed by a small one passes as a wrap yet
  // steps back); such a trace, and one too long for 32-bit positions, is walked.
  bool indexable = trace.entries.size() <= std::numeric_limits<std::uint32_t>::max();
  if (indexable) {
    try {
      trace.usable.reserve(trace.entries.size());
    } catch (const std::bad_alloc&) {
      indexable = false;  // only slower: the mapping then walks
    }
  }
  double lastPlayTime = -1.0;
  std::int64_t lastRtpTs = -1;
  std::int64_t wrapOffset = 0;

  for (std::size_t i = 0; i < trace.entries.size(); ++i) {
    TraceEntry& entry = trace.entries[i];
    if (entry.playTime < 0) {
      validationError(entry, "playTime < 0");
      return false;
    }
    if (entry.playTime <= lastPlayTime) {
      validationError(entry, "playTime not strictly increasing");
      return false;
    }
    lastPlayTime = entry.playTime;
    if (entry.rcvTime >= 0 && static_cast<double>(entry.rcvTime) > entry.playTime) {
      std::fprintf(stderr, "Error in JBM trace file at line %lld: playTime(%s) < rcvTime(%d)\n", line(entry),
                   formatFixed(entry.playTime).c_str(), entry.rcvTime);
      return false;
    }
    if (entry.rtpTs == -1) continue;
    // A negative timestamp, or one whose unwrapped value would not fit in 64 bits.
    const bool fits = entry.rtpTs >= 0 && entry.rtpTs <= kMax - wrapOffset;
    if (!fits) {
      unexpectedRtpTs(entry);
      return false;
    }
    const std::int64_t candidate = entry.rtpTs + wrapOffset;
    if (candidate == lastRtpTs) {
      validationError(entry, "duplicated rtpTs found");
      return false;
    }
    if (candidate < lastRtpTs) {
      // Both are at least 0 here, so neither step can overflow.
      const std::int64_t stepBack = lastRtpTs - candidate;
      const std::int64_t stepAcrossWrap = kWrap - stepBack;
      if (stepAcrossWrap >= stepBack) {
        validationError(entry, "rtpTs not strictly increasing");
        return false;
      }
      if (wrapOffset > kMax - kWrap || entry.rtpTs > kMax - kWrap - wrapOffset) {
        unexpectedRtpTs(entry);
        return false;
      }
      wrapOffset += kWrap;
      ++trace.wraps;
    }
    entry.rtpTs += wrapOffset;
    if (indexable && entry.rtpTs > lastRtpTs) {
      trace.usable.push_back(static_cast<std::uint32_t>(i));
    } else {
      indexable = false;
    }
    lastRtpTs = entry.rtpTs;
  }
  trace.indexed = indexable;
  if (!indexable) std::vector<std::uint32_t>().swap(trace.usable);
  return true;
}

bool loadValidatedTrace(const std::string& path, Trace& trace) {
  if (!loadTrace(path, trace)) {
    writeFixedMessage("Failed to parse jbmTraceFile: ", path);
    return false;
  }
  if (!validateTrace(trace)) {
    writeFixedMessage("Failed to validate jbmTraceFile: ", path);
    return false;
  }
  return true;
}

}  // namespace velmark
