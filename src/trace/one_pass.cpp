/*
 * Maps one item by adding it to a MappingWalks, passing the trace through the driver with those
 * walks, and then asking them for the result. The two entry points differ only in reading an open
 * stream or a path.
 */
#include "one_pass.hpp"

#include "driver.hpp"

namespace velmark {
namespace {

// A failed trace returns before finish() is called, so no mapping is attempted and both outputs
// stay untouched here.
OnePassOutcome settle(bool traceGood, const MappingWalks& walks, double& startSeconds, double& lengthSeconds) {
  if (!traceGood) return OnePassOutcome::TraceFailed;
  return walks.finish(0, startSeconds, lengthSeconds) ? OnePassOutcome::Mapped : OnePassOutcome::MappingFailed;
}

}  // namespace

OnePassOutcome mapItemInOnePassFromStream(std::FILE* file, const std::string& path, double itemStart,
                                          double itemLength, double& startSeconds, double& lengthSeconds,
                                          std::int64_t linesBefore) {
  MappingWalks walks;
  walks.add(itemStart, itemLength);
  const bool traceGood = passTrace(file, path, walks, linesBefore);
  return settle(traceGood, walks, startSeconds, lengthSeconds);
}

OnePassOutcome mapItemInOnePass(const std::string& path, double itemStart, double itemLength,
                                double& startSeconds, double& lengthSeconds) {
  MappingWalks walks;
  walks.add(itemStart, itemLength);
  const bool traceGood = passTraceFile(path, walks);
  return settle(traceGood, walks, startSeconds, lengthSeconds);
}

}  // namespace velmark
