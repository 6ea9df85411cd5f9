// Micro-benchmarks: reading trace lines, and one mapping call on a long trace.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "trace/mapping.hpp"
#include "trace/trace.hpp"
#include "trace/trace_line.hpp"

namespace {

// Realistic lines: frame counter, 10-digit timestamp, receive and play-out times.
std::string traceText(int lines) {
  std::string text = "# frame;rtpTs;rcvTime;playTime;concealed\n";
  char line[96];
  for (int k = 0; k < lines; ++k) {
    std::snprintf(line, sizeof line, "%d;%lld;%d;%.3f;0\n", k, 4244967296LL + 20LL * k, 20 * k + 45,
                  20.0 * k + 120.125);
    text += line;
  }
  return text;
}

void BM_ReadTraceLine(benchmark::State& state) {
  const int lines = 100000;
  std::string text = traceText(lines);
  for (auto _ : state) {
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    velmark::Trace trace;
    benchmark::DoNotOptimize(velmark::loadTraceFromStream(file, "mem", trace));
    std::fclose(file);
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ReadTraceLine)->Unit(benchmark::kMillisecond);

// Lines through each parser: the plain path taken for nearly every line of a trace,
// 64 lines at a time as the reader takes them, and the general path for lines of any
// other form.
void BM_ParsePlainTraceLines(benchmark::State& state) {
  // The parser may read the 16 bytes before the lines.
  const std::string text = std::string(16, ';') + traceText(64) + std::string(96, '7');
  const char* begin = text.data() + text.find('\n', 16) + 1;  // past the header
  velmark::TraceEntry entries[64];
  std::size_t count = 0;
  velmark::PlainLineParser parser;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parser.parse(begin, text.data() + text.size(), entries, 64, count));
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_ParsePlainTraceLines);

void BM_ParseTraceLineGeneral(benchmark::State& state) {
  const std::string line = "2500000;4294967296;50000045;50000120.125;0";
  velmark::TraceEntry entry;
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmark::parseTraceLine(line, entry));
    benchmark::DoNotOptimize(entry);
  }
}
BENCHMARK(BM_ParseTraceLineGeneral);

void BM_MapItemPosition(benchmark::State& state) {
  velmark::Trace trace;
  const std::int64_t entries = state.range(0);
  for (std::int64_t k = 0; k < entries; ++k) {
    velmark::TraceEntry e;
    e.lineNumber = static_cast<std::int64_t>(k + 1);
    e.rtpTs = k % 50 == 7 ? -1 : 20 * k;
    e.rcvTime = -1;
    e.playTime = 20.0 * static_cast<double>(k) + 100.0;
    trace.entries.push_back(e);
  }
  velmark::validateTrace(trace);
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> start(0.0, 0.02 * static_cast<double>(entries) * 0.9);
  double s = 0, l = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmark::mapItemPosition(trace, s, l, start(rng), 4.0));
  }
}
BENCHMARK(BM_MapItemPosition)->Arg(1000)->Arg(5000000);

}  // namespace

BENCHMARK_MAIN();
