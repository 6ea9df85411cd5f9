#include "trace.hpp"

#include <limits>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics.hpp"
#include "driver.hpp"
#include "entry_reader.hpp"
#include "line_reader.hpp"
#include "steps.hpp"
#include "trace_line.hpp"

namespace velmark {

bool TraceValidator::fail(const TraceEntry& entry, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "Error in JBM trace file at line %lld: %s\n",
                static_cast<long long>(entry.lineNumber), what);
  failure_ = text;
  return false;
}

// The timestamp is shown by its low 32 bits read as signed, as a 32-bit field would hold it.
bool TraceValidator::failRtpTs(const TraceEntry& entry) {
  char text[160];
  std::snprintf(text, sizeof text, "Error in JBM trace file at line %lld: unexpected rtpTs: %d\n",
                static_cast<long long>(entry.lineNumber),
                static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.rtpTs)));
  failure_ = text;
  return false;
}

bool TraceValidator::failRcvTime(const TraceEntry& entry) {
  failure_ = "Error in JBM trace file at line " + std::to_string(entry.lineNumber) + ": playTime(" +
             formatFixed(entry.playTime).c_str() + ") < rcvTime(" + std::to_string(entry.rcvTime) + ")\n";
  return false;
}

bool TraceValidator::stepBack(TraceEntry& entry, std::int64_t candidate) {
  constexpr std::int64_t kWrap = std::int64_t{1} << 32;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (candidate == lastRtpTs_) return fail(entry, "duplicated rtpTs found");
  // Both are at least 0 here, so neither step can overflow.
  const std::int64_t stepBack = lastRtpTs_ - candidate;
  const std::int64_t stepAcrossWrap = kWrap - stepBack;
  if (stepAcrossWrap >= stepBack) return fail(entry, "rtpTs not strictly increasing");
  if (wrapOffset_ > kMax - kWrap || entry.rtpTs > kMax - kWrap - wrapOffset_) return failRtpTs(entry);
  wrapOffset_ += kWrap;
  entry.rtpTs += wrapOffset_;
  lastRtpTs_ = entry.rtpTs;
  return true;
}

namespace {

// Entries go into the trace, with the fields that only a stored trace keeps.
struct StoringSink {
  Trace& trace;
  void take(TraceEntry& entry, std::string_view line) {
    readKeptOnlyFields(line, entry);
    trace.entries.push_back(entry);
  }
};

// The driver's observer for a stored trace: each entry as validation leaves it.
struct StoringObserver {
  static constexpr bool kKeepsAllFields = true;
  Trace& trace;
  bool step(const TraceEntry& entry) {
    trace.entries.push_back(entry);
    return true;
  }
};

}  // namespace

bool loadTraceFromStream(std::FILE* file, const std::string& path, Trace& trace, std::int64_t linesBefore) {
  bool readFailed = false;
  try {
    StoringSink sink{trace};
    readFailed = readEntries(file, sink, linesBefore);
  } catch (const std::bad_alloc&) {
    writeFixedMessage(FailureKind::outOfMemory, "Out of memory reading jbmTraceFile: ", path);
    return false;
  }
  return traceLoaded(readFailed, trace.entries.size(), path);
}

bool loadTrace(const std::string& path, Trace& trace) {
  const FilePtr file = openTraceFile(path);
  return file && loadTraceFromStream(file.get(), path, trace);
}

bool validateTrace(Trace& trace) {
  trace.indexed = false;
  std::vector<std::uint32_t>().swap(trace.usable);
  trace.wraps = 0;
  TraceValidator validator;
  for (TraceEntry& entry : trace.entries) {
    if (!validator.step(entry)) {
      emitDiagnostic(FailureKind::invalidTrace, validator.failure());
      return false;
    }
  }
  trace.wraps = validator.wraps();
  return true;
}

void indexTrace(Trace& trace) {
  trace.indexed = false;
  std::vector<std::uint32_t>().swap(trace.usable);
  // Validation alone does not make the timestamps rise (a raw value above 32 bits
  // followed by a small one passes as a wrap yet steps back): such a trace is walked.
  if (trace.entries.size() > std::numeric_limits<std::uint32_t>::max()) return;
  std::vector<std::uint32_t> usable;
  try {
    usable.reserve(trace.entries.size());
  } catch (const std::bad_alloc&) {
    return;  // only slower: the mapping then walks
  }
  std::int64_t lastRtpTs = -1;
  for (std::size_t i = 0; i < trace.entries.size(); ++i) {
    const TraceEntry& entry = trace.entries[i];
    if (!isUsableEntry(entry)) continue;
    if (entry.rtpTs <= lastRtpTs) return;
    usable.push_back(static_cast<std::uint32_t>(i));
    lastRtpTs = entry.rtpTs;
  }
  trace.usable = std::move(usable);
  trace.indexed = true;
}

bool loadValidatedTrace(const std::string& path, Trace& trace) {
  StoringObserver store{trace};
  return passTraceFile(path, store, &trace.wraps);
}

bool loadValidatedTraceFromStream(std::FILE* file, const std::string& path, Trace& trace, std::int64_t linesBefore) {
  StoringObserver store{trace};
  return passTrace(file, path, store, linesBefore, &trace.wraps);
}

}  // namespace velmark
