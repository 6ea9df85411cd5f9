#include "one_pass.hpp"

#include <new>

#include "diagnostics.hpp"
#include "line_reader.hpp"
#include "observed_pass.hpp"

namespace velmark {
namespace {

// walkTraceInOnePass but for memory running out, which throws std::bad_alloc.
bool walkFile(const std::string& path, MappingWalks& walks) {
  const FilePtr file = openForReading(path);
  if (!file) {
    writeFixedMessage("Failed to open jbmTraceFile: ", path);
    writeFixedMessage("Failed to parse jbmTraceFile: ", path);
    return false;
  }
  return observeTraceStreamInOnePassOrThrow(file.get(), path, walks);
}

}  // namespace

bool walkTraceStreamInOnePass(std::FILE* file, const std::string& path, MappingWalks& walks,
                              std::int64_t linesBefore) {
  return observeTraceStreamInOnePass(file, path, walks, linesBefore);
}

bool walkTraceInOnePass(const std::string& path, MappingWalks& walks) {
  try {
    return walkFile(path, walks);
  } catch (const std::bad_alloc&) {
    return traceOutOfMemory(path);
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
