#pragma once
// The fixture of velmark-cut's whole-program tests: the scratch directory of the
// velmark tests, with runs of velmark-cut (this build's, or the one that
// VELMARK_CUT_TOOL names) beside those of velmark.

#include <filesystem>
#include <string>
#include <vector>

#include "audio_files.hpp"
#include "playout.hpp"
#include "tool_fixture.hpp"

namespace velmark {

using testing::AudioContent;
using testing::Playout;
using testing::TestFormat;

// True when the velmark-cut under test reads raw PCM only and cannot verify (the
// Windows build): VELMARK_CUT_RAW_ONLY=1.
inline bool cutIsRawOnly() {
  const char* rawOnly = std::getenv("VELMARK_CUT_RAW_ONLY");
  return (rawOnly != nullptr && std::string(rawOnly) == "1") || !VELMARK_CUT_HEADERED;
}

#define SKIP_FOR_RAW_ONLY() \
  if (cutIsRawOnly()) GTEST_SKIP() << "this velmark-cut reads raw PCM only and does not verify"

// One astrip line of a trim file, as the tests read it back.
struct TrimLine {
  std::uint64_t start = 0;
  std::uint64_t count = 0;
  std::string in;
  std::string out;
};

inline std::vector<TrimLine> trimLines(const std::string& text) {
  std::vector<TrimLine> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    std::vector<std::string> tokens;
    std::string line = text.substr(at, end - at);
    for (std::size_t p = 0; p <= line.size();) {
      const std::size_t blank = std::min(line.find(' ', p), line.size());
      tokens.push_back(line.substr(p, blank - p));
      p = blank + 1;
    }
    lines.push_back({std::stoull(tokens.at(3)), std::stoull(tokens.at(5)), tokens.at(6), tokens.at(7)});
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Raw s16le with sample k holding the value k (mod 2^16): every cut shows where it came from.
inline std::string countingRaw(int samples) {
  std::string bytes;
  for (int k = 0; k < samples; ++k) {
    bytes += static_cast<char>(k & 0xFF);
    bytes += static_cast<char>((k >> 8) & 0xFF);
  }
  return bytes;
}

class Cut : public Tool {
 protected:
  void SetUp() override {
    Tool::SetUp();
    setenv("CUT", programUnderTest("VELMARK_CUT_TOOL", VELMARK_CUT_BINARY).c_str(), 1);
  }
  RunResult cut(const std::string& args) { return runShell("\"$CUT\" " + args, dir.path()); }
  std::string path(const std::string& name) { return (dir.path() / name).string(); }
  // The names of the directory's files (and folders) under `sub`, sorted, hidden ones included.
  std::vector<std::string> listing(const std::string& sub = ".") {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / sub)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The string values of `key` in a JSON text, in order ("status" of every item, say).
inline std::vector<std::string> jsonValuesOf(const std::string& json, const std::string& key) {
  std::vector<std::string> values;
  const std::string marker = "\"" + key + "\": \"";
  for (std::size_t at = json.find(marker); at != std::string::npos; at = json.find(marker, at + 1)) {
    const std::size_t from = at + marker.size();
    values.push_back(json.substr(from, json.find('"', from) - from));
  }
  return values;
}

}  // namespace velmark
