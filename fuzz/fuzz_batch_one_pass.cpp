// Batch mode in one pass against the stored-trace rewriting on arbitrary bytes: byte
// 0 picks the rate, bytes 1-6 three byte positions at which reading the trace,
// reading the items and writing the output fail (0xFFFF: never), bytes 7-8 the
// length of the trace file that follows; the rest is the segmentation file. Both
// must give the same outcome, the same messages in the same order and the same
// output bytes.

#include <cstdint>
#include <cstring>
#include <string>

#include "batch_runs.hpp"
#include "fault_streams.hpp"
#include "fuzz_common.hpp"

using namespace velmark;

namespace {

std::size_t position(const std::uint8_t* data) {
  return data[0] == 0xFF && data[1] == 0xFF ? testing::kNeverFail : static_cast<std::size_t>(data[0] | data[1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  const std::uint32_t rates[] = {16000, 1000, 48000, 1, 8000, 4294967295u, 44100, 3};
  const std::uint32_t Fs = rates[data[0] % 8];
  const std::size_t faults[] = {position(data + 1), position(data + 3), position(data + 5)};
  const std::size_t traceSize = std::min<std::size_t>(data[7] | data[8] << 8, size - 9);
  const std::string traceText(reinterpret_cast<const char*>(data) + 9, traceSize);
  const std::string itemsText(reinterpret_cast<const char*>(data) + 9 + traceSize, size - 9 - traceSize);
  testing::BatchRun runs[2];
  std::string written[2];
  for (const bool onePass : {false, true}) {
    testing::FaultyReader traceReader{traceText, faults[0]};
    testing::FaultyReader itemsReader{itemsText, faults[1]};
    testing::FaultyWriter writer{{}, faults[2]};
    std::FILE* trace = testing::openFaultyReader(traceReader);
    std::FILE* items = testing::openFaultyReader(itemsReader);
    const auto openOutput = [&] { return testing::openFaultyWriter(writer); };
    runs[onePass] = onePass ? testing::onePassBatchRun(trace, items, Fs, openOutput)
                            : testing::storedBatchRun(trace, items, Fs, openOutput);
    std::fclose(trace);
    std::fclose(items);
    written[onePass] = writer.written;
  }
  FUZZ_CHECK(runs[0].outcome == runs[1].outcome);
  FUZZ_CHECK(runs[0].err == runs[1].err);
  FUZZ_CHECK(written[0] == written[1]);
  return 0;
}
