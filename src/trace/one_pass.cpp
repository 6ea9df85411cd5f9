#include "one_pass.hpp"

#include <new>

#include "diagnostics.hpp"
#include "entry_reader.hpp"
#include "line_reader.hpp"
#include "steps.hpp"

namespace velmark {
namespace {

// Each entry is counted, validated while the trace is valid so far, and walked while
// the walk still needs entries; then its slot is lent again.
struct CheckingSink {
  TraceEntry entry;
  std::uint64_t count = 0;
  TraceValidator validator;
  bool valid = true;
  MappingWalk walk;
  bool walking = true;

  TraceEntry& slot() { return entry = TraceEntry{}; }
  void commit() {
    ++count;
    if (!valid) return;
    valid = validator.step(entry);
    if (valid && walking) walking = walk.step(entry);
  }
};

}  // namespace

OnePassOutcome mapItemInOnePassFromStream(std::FILE* file, const std::string& path, double itemStart,
                                          double itemLength, double& startSeconds, double& lengthSeconds,
                                          std::int64_t linesBefore) {
  CheckingSink sink{{}, 0, {}, true, MappingWalk(itemStart, itemLength), true};
  bool readFailed = false;
  try {
    readFailed = readEntries(file, sink, linesBefore);
  } catch (const std::bad_alloc&) {
    writeFixedMessage("Out of memory reading jbmTraceFile: ", path);
    writeFixedMessage("Failed to parse jbmTraceFile: ", path);
    return OnePassOutcome::TraceFailed;
  }
  // In the order of loading, then validating, then mapping.
  if (readFailed || sink.count <= 2) {
    if (readFailed) {
      writeFixedMessage("Failed to read jbmTraceFile: ", path);
    } else {
      writeFixedMessage("jbmTraceFile not valid, contains too few entries");
    }
    writeFixedMessage("Failed to parse jbmTraceFile: ", path);
    return OnePassOutcome::TraceFailed;
  }
  if (!sink.valid) {
    std::fputs(sink.validator.failure().c_str(), stderr);
    writeFixedMessage("Failed to validate jbmTraceFile: ", path);
    return OnePassOutcome::TraceFailed;
  }
  return sink.walk.finish(startSeconds, lengthSeconds) ? OnePassOutcome::Mapped : OnePassOutcome::MappingFailed;
}

OnePassOutcome mapItemInOnePass(const std::string& path, double itemStart, double itemLength,
                                double& startSeconds, double& lengthSeconds) {
  const FilePtr file = openForReading(path);
  if (!file) {
    writeFixedMessage("Failed to open jbmTraceFile: ", path);
    writeFixedMessage("Failed to parse jbmTraceFile: ", path);
    return OnePassOutcome::TraceFailed;
  }
  return mapItemInOnePassFromStream(file.get(), path, itemStart, itemLength, startSeconds, lengthSeconds);
}

}  // namespace velmark
