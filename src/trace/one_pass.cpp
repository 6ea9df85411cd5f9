#include "one_pass.hpp"

#include <new>
#include <string_view>

#include "diagnostics.hpp"
#include "entry_reader.hpp"
#include "line_reader.hpp"
#include "steps.hpp"

namespace velmark {
namespace {

// Each entry is counted, validated while the trace is valid so far, and walked while
// the walks still need entries. Fields 1 and 5 decide nothing here.
struct CheckingSink {
  MappingWalks& walks;
  std::uint64_t count = 0;
  TraceValidator validator{};
  bool valid = true;
  bool walking = true;

  void take(TraceEntry& entry, std::string_view) {
    ++count;
    if (!valid) return;
    valid = validator.step(entry);
    if (valid && walking) walking = walks.step(entry);
  }
};

}  // namespace

namespace {

// walkTraceStreamInOnePass but for memory running out, which throws std::bad_alloc.
bool walkStream(std::FILE* file, const std::string& path, MappingWalks& walks, std::int64_t linesBefore) {
  CheckingSink sink{walks};
  const bool readFailed = readEntries(file, sink, linesBefore);
  // In the order of loading, then validating.
  if (readFailed || sink.count <= 2) {
    if (readFailed) {
      writeFixedMessage("Failed to read jbmTraceFile: ", path);
    } else {
      writeFixedMessage("jbmTraceFile not valid, contains too few entries");
    }
    writeFixedMessage("Failed to parse jbmTraceFile: ", path);
    return false;
  }
  if (!sink.valid) {
    emitDiagnostic(sink.validator.failure());
    writeFixedMessage("Failed to validate jbmTraceFile: ", path);
    return false;
  }
  return true;
}

bool walkFile(const std::string& path, MappingWalks& walks) {
  const FilePtr file = openForReading(path);
  if (!file) {
    writeFixedMessage("Failed to open jbmTraceFile: ", path);
    writeFixedMessage("Failed to parse jbmTraceFile: ", path);
    return false;
  }
  return walkStream(file.get(), path, walks, 0);
}

bool failForMemory(const std::string& path) {
  writeFixedMessage("Out of memory reading jbmTraceFile: ", path);
  writeFixedMessage("Failed to parse jbmTraceFile: ", path);
  return false;
}

}  // namespace

bool walkTraceStreamInOnePass(std::FILE* file, const std::string& path, MappingWalks& walks,
                              std::int64_t linesBefore) {
  try {
    return walkStream(file, path, walks, linesBefore);
  } catch (const std::bad_alloc&) {
    return failForMemory(path);
  }
}

bool walkTraceInOnePass(const std::string& path, MappingWalks& walks) {
  try {
    return walkFile(path, walks);
  } catch (const std::bad_alloc&) {
    return failForMemory(path);
  }
}

bool walkTraceInOnePassOrThrow(const std::string& path, MappingWalks& walks) { return walkFile(path, walks); }

namespace {

// One item through the one pass that `walk` makes.
template <typename Walk>
OnePassOutcome mapOneItem(double itemStart, double itemLength, double& startSeconds, double& lengthSeconds,
                          Walk walk) {
  MappingWalks walks;
  walks.add(itemStart, itemLength);
  if (!walk(walks)) return OnePassOutcome::TraceFailed;
  return walks.finish(0, startSeconds, lengthSeconds) ? OnePassOutcome::Mapped : OnePassOutcome::MappingFailed;
}

}  // namespace

OnePassOutcome mapItemInOnePassFromStream(std::FILE* file, const std::string& path, double itemStart,
                                          double itemLength, double& startSeconds, double& lengthSeconds,
                                          std::int64_t linesBefore) {
  return mapOneItem(itemStart, itemLength, startSeconds, lengthSeconds, [&](MappingWalks& walks) {
    return walkTraceStreamInOnePass(file, path, walks, linesBefore);
  });
}

OnePassOutcome mapItemInOnePass(const std::string& path, double itemStart, double itemLength,
                                double& startSeconds, double& lengthSeconds) {
  return mapOneItem(itemStart, itemLength, startSeconds, lengthSeconds,
                    [&](MappingWalks& walks) { return walkTraceInOnePass(path, walks); });
}

}  // namespace velmark
