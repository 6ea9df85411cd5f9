#include "trace.hpp"

#include <array>
#include <cstring>
#include <limits>
#include <string_view>

#include "diagnostics.hpp"
#include "line_reader.hpp"
#include "numbers.hpp"

namespace velmark {
namespace {

constexpr std::size_t kFieldCount = 5;

// Splits off the first five ';'-separated fields. Every ';' ends a field and the
// text after the last one is one more field only when it is not empty, so the line
// holds five fields when it has five separators, or four and a non-empty tail.
bool splitFields(std::string_view line, std::array<std::string_view, kFieldCount>& fields) {
  std::size_t found = 0;
  while (found < kFieldCount) {
    const std::size_t semicolon = line.find(';');
    if (semicolon == std::string_view::npos) break;
    fields[found++] = line.substr(0, semicolon);
    line.remove_prefix(semicolon + 1);
  }
  if (found == kFieldCount) return true;
  if (found == kFieldCount - 1 && !line.empty()) {
    fields[found] = line;
    return true;
  }
  return false;
}

TraceEntry makeEntry(std::int32_t lineNumber, const std::array<std::string_view, kFieldCount>& f) {
  TraceEntry entry;
  entry.lineNumber = lineNumber;
  entry.col1Value = readUnsigned32(f[0]);
  entry.rtpTs = readSigned64(f[1]);
  entry.rcvTime = readSigned32(f[2]);
  entry.playTime = readDouble(f[3]);
  entry.col5Flag = readSigned32(f[4]) != 0;
  return entry;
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
  std::array<std::string_view, kFieldCount> fields;
  std::string_view line;
  while (reader.next(line)) {
    ++lineCounter;
    if (!line.empty() && line.front() == '#') continue;
    if (!splitFields(line, fields)) break;
    trace.entries.push_back(makeEntry(static_cast<std::int32_t>(lineCounter), fields));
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
  double lastPlayTime = -1.0;
  std::int64_t lastRtpTs = -1;
  std::int64_t wrapOffset = 0;

  for (TraceEntry& entry : trace.entries) {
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
    lastRtpTs = entry.rtpTs;
  }

  // Index the usable entries for the mapping's search; a trace too long for 32-bit
  // positions is simply walked.
  if (trace.entries.size() <= std::numeric_limits<std::uint32_t>::max()) {
    trace.usable.reserve(trace.entries.size());
    for (std::size_t i = 0; i < trace.entries.size(); ++i) {
      const TraceEntry& entry = trace.entries[i];
      if (entry.rtpTs != -1 && !(entry.playTime < 0.0)) trace.usable.push_back(static_cast<std::uint32_t>(i));
    }
    trace.indexed = true;
  }
  return true;
}

}  // namespace velmark
