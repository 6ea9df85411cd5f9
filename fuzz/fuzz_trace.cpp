// Trace reading, validation and mapping on arbitrary bytes as the trace file. The
// entries read must be those that the general line parser gives line by line. For
// every trace that validates, the indexed mapping must give exactly what the walk
// gives, for item starts at, around and between the entries, and for non-finite ones
// taken from the input's last bytes.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fault_streams.hpp"
#include "fuzz_common.hpp"
#include "test_support.hpp"
#include "trace/mapping.hpp"
#include "trace/samples.hpp"
#include "trace/trace.hpp"
#include "trace/trace_line.hpp"

using namespace velmark;

namespace {

void compare(const Trace& trace, double itemStart, double itemLength) {
  double fastStart = -7.0, fastLength = -7.0, walkStart = -7.0, walkLength = -7.0;
  const bool fast = mapItemPosition(trace, fastStart, fastLength, itemStart, itemLength);
  const bool walk = mapItemPositionByWalk(trace, walkStart, walkLength, itemStart, itemLength);
  FUZZ_CHECK(fast == walk);
  FUZZ_CHECK(std::memcmp(&fastStart, &walkStart, sizeof(double)) == 0);
  FUZZ_CHECK(std::memcmp(&fastLength, &walkLength, sizeof(double)) == 0);
  if (fast) {
    FUZZ_CHECK(!(fastStart < 0.0));  // a start below zero is refused
    SampleRange samples;
    backToSamples(16000, fastStart, fastLength, samples);
  }
}

// The entries of `text` read one line at a time with the general parser only.
std::vector<TraceEntry> entriesLineByLine(const std::string& text) {
  std::vector<TraceEntry> entries;
  std::size_t begin = 0;
  std::int64_t lineNumber = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    const bool lineFeed = end != std::string::npos;
    if (!lineFeed) end = text.size();
    std::string line = text.substr(begin, end - begin);
    if (lineFeed && !line.empty() && line.back() == '\r') line.pop_back();
    begin = lineFeed ? end + 1 : end;
    ++lineNumber;
    if (!line.empty() && line.front() == '#') continue;
    TraceEntry entry;
    if (!parseTraceLine(line, entry)) break;
    entry.lineNumber = lineNumber;
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing::FaultyReader source{std::string(reinterpret_cast<const char*>(data), size)};
  std::FILE* file = testing::openFaultyReader(source);
  Trace trace;
  const bool loaded = loadTraceFromStream(file, "fuzz", trace);
  std::fclose(file);
  const std::vector<TraceEntry> expected = entriesLineByLine(source.data);
  FUZZ_CHECK(trace.entries.size() == expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) FUZZ_CHECK(testing::sameEntry(trace.entries[i], expected[i]));
  if (!loaded) return 0;
  FUZZ_CHECK(trace.entries.size() > 2);
  if (!validateTrace(trace)) return 0;
  indexTrace(trace);

  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0, -0.0005, 1.0, -inf, inf, std::nan("")};
  if (size >= 16) {
    double raw[2];
    std::memcpy(raw, data + size - 16, sizeof raw);
    values.insert(values.end(), raw, raw + 2);
  }
  std::size_t visited = 0;
  for (const TraceEntry& e : trace.entries) {
    if (++visited > 64) break;  // enough positions; keeps each run short
    if (e.rtpTs == -1) continue;
    const double position = static_cast<double>(e.rtpTs) / 1000.0;
    values.push_back(position);
    values.push_back(std::nextafter(position, -inf));
    values.push_back(position + 0.007);
  }
  const double lengths[] = {0.0, 0.001, 0.02, 1.0, -0.5, inf, std::nan("")};
  for (const double start : values) {
    for (const double length : lengths) compare(trace, start, length);
  }
  return 0;
}
