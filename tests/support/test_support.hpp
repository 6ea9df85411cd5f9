#pragma once
// Helpers shared by the tests: scratch files, stderr capture, traces built in memory.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "trace/trace.hpp"

namespace velmark::testing {

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to the file `name` in the directory and returns its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::string& path);

// A stream to read `content` from, and to write over; the caller closes it.
std::FILE* memoryStream(const std::string& content = {});

// Puts a locale with a decimal comma in force for LC_NUMERIC while it lives, as a host
// program might; where the machine has none, one is made with localedef in `dir`.
// The "C" locale is back afterwards.
class DecimalCommaLocale {
 public:
  explicit DecimalCommaLocale(const ScratchDir& dir);
  ~DecimalCommaLocale();
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// Runs `body` and returns everything it wrote to standard error.
std::string captureStderr(const std::function<void()>& body);

// A trace as validateTrace leaves it: `rtpTs` already unwrapped. Pairs of (rtpTs, playTime).
Trace makeTrace(const std::vector<std::pair<std::int64_t, double>>& points);

// makeTrace of entry k holding rtpTs 20k + rtpOffset and playTime 20k + playOffset,
// for k from 0 to count-1, after a validateTrace that must succeed, indexed.
Trace steadyTrace(int count, std::int64_t rtpOffset = 0, double playOffset = 100);

// True when both entries hold the same fields, play-out times bit for bit.
inline bool sameEntry(const TraceEntry& a, const TraceEntry& b) {
  return a.lineNumber == b.lineNumber && a.col1Value == b.col1Value && a.rtpTs == b.rtpTs &&
         a.rcvTime == b.rcvTime && std::memcmp(&a.playTime, &b.playTime, sizeof(double)) == 0 &&
         a.col5Flag == b.col5Flag;
}

// The text of a trace file with entry k holding rtpTs step*k + rtpOffset and playTime
// step*k + playOffset, for k from 0 to count-1.
std::string steadyTraceText(int count, std::int64_t rtpOffset = 0, double playOffset = 100, int step = 20);

}  // namespace velmark::testing
