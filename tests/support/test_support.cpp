/*
 * Makes the files, streams and traces that tests feed to the trace code. Trace text is for the
 * file parser, while in-memory traces skip parsing: makeTrace only fills the entries, and
 * steadyTrace then validates before it indexes. Scratch files live as long as their ScratchDir.
 */
#include "test_support.hpp"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <stdexcept>

namespace velmark::testing {

ScratchDir::ScratchDir() {
  // A random name, taken only if no one has it: create_directory is false for an
  // existing one.
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("velmark-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  // Reached only after 100 names already taken; other errors throw from create_directory itself.
  throw std::runtime_error("no scratch directory could be made");
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports failure without throwing, which in a destructor would end the
  // program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& content) const {
  const std::string file = (path_ / name).string();
  // Binary mode keeps line endings as given; the stream closes on return, so the caller finds the
  // content complete.
  std::ofstream out(file, std::ios::binary);
  out << content;
  return file;
}

// A file that can't be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::FILE* memoryStream(const std::string& content) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("tmpfile failed");
  std::fwrite(content.data(), 1, content.size(), file);
  // Moves back to the start, and is also required between writing and reading the same stream.
  std::rewind(file);
  return file;
}

Trace makeTrace(const std::vector<std::pair<std::int64_t, double>>& points) {
  Trace trace;
  std::int64_t line = 0;
  for (const auto& [rtpTs, playTime] : points) {
    TraceEntry entry;
    entry.lineNumber = ++line;
    entry.rtpTs = rtpTs;
    entry.rcvTime = -1;
    entry.playTime = playTime;
    trace.entries.push_back(entry);
  }
  return trace;
}

Trace steadyTrace(int count, std::int64_t rtpOffset, double playOffset) {
  std::vector<std::pair<std::int64_t, double>> points;
  for (int k = 0; k < count; ++k) points.emplace_back(20 * k + rtpOffset, 20.0 * k + playOffset);
  Trace trace = makeTrace(points);
  // EXPECT, since ASSERT can't be used in a function that returns a value; a failure is recorded
  // and the code goes on.
  EXPECT_TRUE(validateTrace(trace));
  indexTrace(trace);
  EXPECT_TRUE(trace.indexed);
  return trace;
}

std::string steadyTraceText(int count, std::int64_t rtpOffset, double playOffset, int step) {
  std::ostringstream text;
  for (int k = 0; k < count; ++k) {
    // With the defaults, k = 2 gives "2;40;40;140;0"; the receive time takes neither offset.
    text << k << ';' << step * k + rtpOffset << ';' << step * k << ';' << step * k + playOffset << ";0\n";
  }
  return text.str();
}

}  // namespace velmark::testing
