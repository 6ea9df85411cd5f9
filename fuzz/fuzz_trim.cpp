// velmark-cut's trim-line reader on arbitrary bytes as one line. What it takes must
// be the very line that velmark -file would write for that item: written back from
// the item, the line comes out byte for byte.

#include <cstdint>
#include <string>
#include <string_view>

#include "cut/trim_file.hpp"
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  velmark::cut::TrimItem item;
  if (!velmark::cut::parseTrimLine(line, item)) return 0;
  const std::string written = "astrip -sample -start " + std::to_string(item.start) + " -n " +
                              std::to_string(item.count) + " " + item.in + " " + item.out;
  FUZZ_CHECK(written == line);
  FUZZ_CHECK(!item.in.empty() && !item.out.empty());
  FUZZ_CHECK(item.in.find_first_of(std::string_view(" \t\n\0", 4)) == std::string::npos);
  FUZZ_CHECK(item.out.find_first_of(std::string_view(" \t\n\0", 4)) == std::string::npos && item.out.back() != '\r');
  return 0;
}
