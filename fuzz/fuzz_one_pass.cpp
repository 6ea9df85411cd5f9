// The one-pass single-item run against the stored-trace operations on arbitrary
// bytes: the first 16 bytes give the item's start and length (two doubles), the next
// two a byte position at which reading fails (0xFFFF: never), the rest is the trace
// file. Both must give the same outcome, the same messages in the same order and,
// bit for bit, the same mapped start and length.

#include <cstdint>
#include <cstring>
#include <string>

#include "fault_streams.hpp"
#include "fuzz_common.hpp"
#include "single_item_runs.hpp"

using namespace velmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 18) return 0;
  double item[2];
  std::memcpy(item, data, sizeof item);
  const std::size_t failAt = data[16] == 0xFF && data[17] == 0xFF ? testing::kNeverFail : data[16] | data[17] << 8;
  const std::string text(reinterpret_cast<const char*>(data) + 18, size - 18);
  testing::FaultyReader first{text, failAt};
  testing::FaultyReader second{text, failAt};
  std::FILE* a = testing::openFaultyReader(first);
  std::FILE* b = testing::openFaultyReader(second);
  const testing::SingleItemRun stored = testing::storedRun(a, item[0], item[1]);
  const testing::SingleItemRun onePass = testing::onePassRun(b, item[0], item[1]);
  std::fclose(a);
  std::fclose(b);
  FUZZ_CHECK(testing::sameRun(stored, onePass));
  return 0;
}
