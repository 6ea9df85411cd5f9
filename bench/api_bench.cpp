// The library's interface on its own: reading a trace, and mapping many items in one
// walk, timed inside the process (steady clock, median of ROUNDS calls after one more), to set beside
// the same calls from Python (bench/api_bench.py, the same items by the same formula).
//   velmark_api_bench load TRACE ROUNDS
//   velmark_api_bench map TRACE COUNT in-order|scattered ROUNDS
//   velmark_api_bench one TRACE COUNT in-order|scattered ROUNDS
// map maps the items in one call (mapItems), one maps them one call each (mapItem).
// Prints the median seconds of one call (of all COUNT calls, for one; the very first
// call, which builds the trace's search index, timed alone before) and, for map and
// one, a checksum of the results.

#include <velmark/velmark.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

template <typename Call>
double medianSeconds(int rounds, const Call& call) {
  call();  // warm-up: the first call also faults in the process's fresh memory
  std::vector<double> seconds;
  for (int r = 0; r < rounds; ++r) {
    const auto begin = std::chrono::steady_clock::now();
    call();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string what = argv[1];
  const std::string path = argv[2];
  if (what == "load" && argc == 4) {
    std::size_t frames = 0;
    const double median = medianSeconds(std::atoi(argv[3]), [&] {
      const std::optional<velmark::TraceData> trace = velmark::readTraceFile(path);
      if (!trace) std::exit(1);
      frames = trace->size();
    });
    std::printf("load %zu frames: %.4f s\n", frames, median);
    return 0;
  }
  if ((what != "map" && what != "one") || argc != 6) return 2;
  const std::optional<velmark::TraceData> trace = velmark::readTraceFile(path);
  if (!trace) return 1;
  const std::size_t count = std::strtoull(argv[3], nullptr, 10);
  const bool inOrder = std::strcmp(argv[4], "in-order") == 0;
  // Starts over the sent timeline at 16 kHz, lengths of 1 to 7 s: the formula of api_bench.py.
  // Over the timestamps from the first frame's on (concealed frames hold -1).
  const auto timestamps = trace->rtpTs();
  const double first = static_cast<double>(*std::find_if(timestamps.begin(), timestamps.end(), [](std::int64_t ts) { return ts != -1; }));
  const double last = static_cast<double>(*std::max_element(timestamps.begin(), timestamps.end()));
  std::vector<double> starts(count);
  std::vector<double> lengths(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t place = inOrder ? k : k * 7919 % count;
    starts[k] = (first + static_cast<double>(place) / static_cast<double>(count) * (last - first) * 0.9) / 1000.0 * 16000.0;
    lengths[k] = 16000.0 + static_cast<double>(k * 31 % 97) * 1000.0;
  }
  std::vector<std::optional<velmark::MappedItem>> results(count);
  if (what == "one") {
    // The first call on a trace also builds its search index.
    const auto begin = std::chrono::steady_clock::now();
    if (!velmark::mapItem(*trace, 16000, starts[0], lengths[0])) return 1;
    std::printf("first call: %.4f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  const double median = medianSeconds(std::atoi(argv[5]), [&] {
    if (what == "one") {
      for (std::size_t k = 0; k < count; ++k) {
        results[k] = velmark::mapItem(*trace, 16000, starts[k], lengths[k]);
        if (!results[k]) std::exit(1);
      }
    } else if (!velmark::mapItems(*trace, 16000, starts, lengths, results)) {
      std::exit(1);
    }
  });
  std::uint64_t sum = 0;
  for (const auto& result : results) sum += result->start + result->n;
  std::printf("%s %zu items %s: %.4f s, checksum %llu\n", what.c_str(), count, argv[4], median, static_cast<unsigned long long>(sum));
  return 0;
}
