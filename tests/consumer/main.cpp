// consumer TRACE UNDO_CONCAT OUTPUT: maps one item at 4 s and rewrites a segmentation file.
#include <velmark/batch/rewrite.hpp>
#include <velmark/trace/mapping.hpp>
#include <velmark/trace/samples.hpp>
#include <velmark/trace/trace.hpp>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  velmark::Trace trace;
  if (!velmark::loadTrace(argv[1], trace) || !velmark::validateTrace(trace)) return 1;
  double start = 0, length = 0;
  velmark::SampleRange samples;
  if (!velmark::mapItemPosition(trace, start, length, velmark::samplesToSeconds(64000, 16000),
                                velmark::samplesToSeconds(64000, 16000)) ||
      !velmark::backToSamples(16000, start, length, samples)) {
    return 1;
  }
  std::printf("%llu %llu\n", static_cast<unsigned long long>(samples.start),
              static_cast<unsigned long long>(samples.length));
  return velmark::rewriteSegmentFile(argv[2], argv[3], 16000, trace) ? 0 : 1;
}
