// Where a single-item run's time goes: the same trace read in process, median of
// ROUNDS rounds each, by steps that each add one stage to the one before:
//   copy      the file's bytes read into a buffer and thrown away (the page cache)
//   read      the one reader: every entry parsed and handed to a sink that drops it
//   validate  the driver with validation and an observer that takes nothing
//   walk      the driver with the mapping walk of one item, as velmark runs it
// The output of a single-item run is one line; it costs nothing beside these.
//   velmark_split TRACE START_SECONDS LENGTH_SECONDS [ROUNDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trace/driver.hpp"
#include "trace/entry_reader.hpp"
#include "trace/line_reader.hpp"
#include "trace/steps.hpp"

namespace {

template <typename Call>
double seconds(const Call& call) {
  const auto begin = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Sums the fields, so that none of the parsing is left out.
struct DroppingSink {
  double sum = 0;
  void take(velmark::TraceEntry& entry, std::string_view) {
    sum += entry.playTime + static_cast<double>(entry.rtpTs + entry.rcvTime + entry.lineNumber);
  }
};

struct TakingNothing {
  bool step(const velmark::TraceEntry&) { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const std::string path = argv[1];
  const double start = std::atof(argv[2]);
  const double length = std::atof(argv[3]);
  const int rounds = argc == 5 ? std::atoi(argv[4]) : 9;
  std::vector<char> block(std::size_t{1} << 20);
  // The stages in turn within each round, so that a change in the machine's speed
  // falls on all of them alike.
  std::vector<double> copies, reads, validations, walks;
  for (int r = 0; r < rounds; ++r) {
    copies.push_back(seconds([&] {
      const velmark::FilePtr file = velmark::openForReading(path);
      while (std::fread(block.data(), 1, block.size(), file.get()) == block.size()) {
      }
    }));
    reads.push_back(seconds([&] {
      const velmark::FilePtr file = velmark::openForReading(path);
      DroppingSink sink;
      velmark::readEntries(file.get(), sink, 0);
      if (sink.sum == 42.0) std::puts("");
    }));
    validations.push_back(seconds([&] {
      TakingNothing nothing;
      velmark::passTraceFile(path, nothing);
    }));
    walks.push_back(seconds([&] {
      velmark::MappingWalks item;
      item.add(start, length);
      velmark::passTraceFile(path, item);
    }));
  }
  const double copy = median(copies);
  const double read = median(reads);
  const double validate = median(validations);
  const double walk = median(walks);
  std::printf("copy %.4f s  read %.4f s (+%.4f)  validate %.4f s (+%.4f)  walk %.4f s (+%.4f)\n", copy, read,
              read - copy, validate, validate - read, walk, walk - validate);
  return 0;
}
