#include "trace.hpp"

#include <limits>
#include <string_view>

#include "diagnostics.hpp"
#include "line_reader.hpp"
#include "numbers.hpp"

namespace velmark {

TraceEntries& TraceEntries::operator=(const TraceEntries& other) {
  if (this != &other) {
    chunks_.clear();
    size_ = 0;
    for (const TraceEntry& entry : other) push_back(entry);
  }
  return *this;
}

namespace {

// Reads the first five ';'-separated fields of a data line into `entry`; false when
// the line has fewer than five. Every ';' ends a field and the text after the last
// one is a field only when it is not empty. A number never contains a ';', so each
// field's number is read from the field's start, and the search for the ';' that
// ends the field goes on from where the number stopped: one pass over the line.
bool parseDataLine(std::string_view line, TraceEntry& entry) {
  std::size_t p = 0;  // start of the current field
  // Moves p past the ';' that ends the field whose number stopped at `from`.
  const auto nextField = [&](std::size_t from) -> bool {
    // Usually the ';' follows the number at once.
    const std::size_t semicolon = from < line.size() && line[from] == ';' ? from : line.find(';', from);
    if (semicolon == std::string_view::npos) return false;
    p = semicolon + 1;
    return true;
  };

  const auto col1 = readUnsigned32Prefix(line, p);
  if (!nextField(col1.end)) return false;
  const auto rtpTs = readSigned64Prefix(line, p);
  if (!nextField(rtpTs.end)) return false;
  const auto rcvTime = readSigned32Prefix(line, p);
  if (!nextField(rcvTime.end)) return false;
  const auto playTime = readDoublePrefix(line, p);
  if (!nextField(playTime.end)) return false;
  if (p == line.size()) return false;  // four fields and a trailing ';'
  entry.col1Value = col1.value;
  entry.rtpTs = rtpTs.value;
  entry.rcvTime = rcvTime.value;
  entry.playTime = playTime.value;
  entry.col5Flag = readSigned32Prefix(line, p).value != 0;
  return true;
}

void validationError(const TraceEntry& entry, const char* what) {
  std::fprintf(stderr, "Error in JBM trace file at line %d: %s\n", entry.lineNumber, what);
}

// The timestamp is shown by its low 32 bits read as signed, as a 32-bit field would hold it.
void unexpectedRtpTs(const TraceEntry& entry) {
  std::fprintf(stderr, "Error in JBM trace file at line %d: unexpected rtpTs: %d\n", entry.lineNumber,
               static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.rtpTs)));
}

}  // namespace

bool loadTraceFromStream(std::FILE* file, const std::string& path, Trace& trace) {
  LineReader reader(file);
  std::uint32_t lineCounter = 0;  // unsigned so that no line count can overflow
  TraceEntry entry;
  std::string_view line;
  while (reader.next(line)) {
    ++lineCounter;
    if (!line.empty() && line.front() == '#') continue;
    if (!parseDataLine(line, entry)) break;
    entry.lineNumber = static_cast<std::int32_t>(lineCounter);
    trace.entries.push_back(entry);
  }
  if (reader.failed()) {
    writeFixedMessage("Failed to read jbmTraceFile: ", path);
    return false;
  }
  if (trace.entries.size() > 2) return true;
  writeFixedMessage("jbmTraceFile not valid, contains too few entries");
  return false;
}

bool loadTrace(const std::string& path, Trace& trace) {
  const FilePtr file = openForReading(path.c_str());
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
  trace.usable.clear();
  // The mapping's search index is built on the way: the positions of the usable
  // entries, while their timestamps rise strictly. Validation alone does not ensure
  // that (a raw value above 32 bits followed by a small one passes as a wrap yet
  // steps back); such a trace, and one too long for 32-bit positions, is walked.
  bool indexable = trace.entries.size() <= std::numeric_limits<std::uint32_t>::max();
  if (indexable) trace.usable.reserve(trace.entries.size());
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
      std::fprintf(stderr, "Error in JBM trace file at line %d: playTime(%f) < rcvTime(%d)\n",
                   entry.lineNumber, entry.playTime, entry.rcvTime);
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
