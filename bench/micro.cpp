// Micro-benchmarks: reading trace lines, one mapping call on a long trace, and the
// walk that settles many items at once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "trace/mapping.hpp"
#include "trace/steps.hpp"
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
// line after line as the reader takes them, and the general path for lines of any
// other form.
void BM_ParsePlainTraceLines(benchmark::State& state) {
  const std::string text = traceText(64) + std::string(96, '7');
  const char* begin = text.data() + text.find('\n') + 1;  // past the header
  const char* end = text.data() + text.size();
  velmark::TraceEntry entry;
  velmark::PlainLineReader reader;  // the header before the lines is the room it may read
  for (auto _ : state) {
    const char* at = begin;
    for (int k = 0; k < 64; ++k) {
      at += reader.read(at, end, entry).length;
      benchmark::DoNotOptimize(entry);
    }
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
  velmark::indexTrace(trace);
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> start(0.0, 0.02 * static_cast<double>(entries) * 0.9);
  double s = 0, l = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmark::mapItemPosition(trace, s, l, start(rng), 4.0));
  }
}
BENCHMARK(BM_MapItemPosition)->Arg(1000)->Arg(5000000);

// Many items settled in one walk over a long trace, as batch mode settles them: items
// one after another (each 25 entries long, a start and an end crossing apiece) or
// overlapping ones out of order. Counted per crossing.
void BM_WalkManyItems(benchmark::State& state) {
  velmark::Trace trace;
  const std::int64_t entries = 2000000;
  for (std::int64_t k = 0; k < entries; ++k) {
    velmark::TraceEntry e;
    e.lineNumber = k + 1;
    e.rtpTs = k % 50 == 7 ? -1 : 20 * k;
    e.rcvTime = -1;
    e.playTime = 20.0 * static_cast<double>(k) + 100.0 + (k % 3 == 0 ? 5.0 : 0.0);
    trace.entries.push_back(e);
  }
  velmark::validateTrace(trace);
  const bool shuffled = state.range(0) != 0;
  const int items = 75000;
  std::vector<double> starts;
  for (int k = 0; k < items; ++k) starts.push_back(0.5 * k + 0.013);
  if (shuffled) std::shuffle(starts.begin(), starts.end(), std::mt19937_64(2));
  for (auto _ : state) {
    velmark::MappingWalks walks;
    for (const double start : starts) walks.add(start, shuffled ? 2.0 : 0.49);
    velmark::walkTrace(trace, walks);
    double s = 0, l = 0;
    benchmark::DoNotOptimize(walks.finish(items - 1, s, l));
  }
  state.SetItemsProcessed(state.iterations() * items * 2);
}
BENCHMARK(BM_WalkManyItems)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
