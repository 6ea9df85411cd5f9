/*
 * Turns failures to open or load a trace into diagnostics plus a null or false result.
 */
#include "driver.hpp"

namespace velmark {

FilePtr openTraceFile(const std::string& path, const std::string& shown) {
  FilePtr file = openForReading(path);
  if (!file) writeFixedMessage(FailureKind::cannotOpen, "Failed to open jbmTraceFile: ", shown.empty() ? path : shown);
  return file;
}

bool traceLoaded(bool readFailed, std::uint64_t entries, const std::string& path) {
  // Checked first, so a read that fails after two entries is reported as a read error, not as a
  // short trace.
  if (readFailed) {
    writeFixedMessage(FailureKind::readError, "Failed to read jbmTraceFile: ", path);
    return false;
  }
  if (entries > 2) return true;
  writeFixedMessage(FailureKind::invalidTrace, "jbmTraceFile not valid, contains too few entries");
  return false;
}

bool traceOutOfMemory(const std::string& path) {
  writeFixedMessage(FailureKind::outOfMemory, "Out of memory reading jbmTraceFile: ", path);
  // The thrown std::bad_alloc bypasses the summary line in passTraceOrThrow, so it is written
  // here.
  writeFixedMessage(FailureKind::continued, "Failed to parse jbmTraceFile: ", path);
  return false;
}

}  // namespace velmark
