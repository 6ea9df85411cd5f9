// The undo_concat rewriting on arbitrary bytes as the segmentation file, against a
// fixed valid trace. Checked against an independent reading of the same bytes: one
// output line per item line up to the first line of fewer than eight tokens, each
// "astrip -sample -start N -n N" followed by tokens 7 and 8 exactly; after a failed
// item, exactly the lines of the items before it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/rewrite.hpp"
#include "fault_streams.hpp"
#include "fuzz_common.hpp"
#include "trace/trace.hpp"

using namespace velmark;

namespace {

const Trace& fixedTrace() {
  static const Trace trace = [] {
    Trace t;
    for (int k = 0; k < 401; ++k) {
      TraceEntry e;
      e.lineNumber = k + 1;
      e.rtpTs = k % 37 == 5 ? -1 : 20 * k;
      e.rcvTime = -1;
      e.playTime = 20.0 * k + 100.0 + (k > 200 ? 40.0 : 0.0);
      t.entries.push_back(e);
    }
    FUZZ_CHECK(validateTrace(t));
    indexTrace(t);
    return t;
  }();
  return trace;
}

// The item lines of the input, each as its tokens 7 and 8, read the simple way.
std::vector<std::pair<std::string, std::string>> itemLines(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> items;
  while (!input.empty()) {
    const std::size_t lf = input.find('\n');
    std::string_view line = input.substr(0, lf);
    input = lf == std::string_view::npos ? std::string_view() : input.substr(lf + 1);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string> tokens;
    std::string token;
    for (const char c : line) {
      if (c == ' ' || c == '\t') {
        if (!token.empty()) tokens.push_back(token);
        token.clear();
      } else {
        token += c;
      }
    }
    if (!token.empty()) tokens.push_back(token);
    if (tokens.size() < 8) break;
    items.emplace_back(tokens[6], tokens[7]);
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  testing::FaultyReader source{input};
  testing::FaultyWriter sink;
  std::FILE* in = testing::openFaultyReader(source);
  std::FILE* out = testing::openFaultyWriter(sink);
  const bool ok = rewriteSegmentStream(in, "in", out, "out", 16000, fixedTrace());
  std::fclose(in);
  std::fclose(out);

  const auto items = itemLines(input);
  std::size_t lines = 0;
  std::string_view written = sink.written;
  while (!written.empty()) {
    const std::size_t lf = written.find('\n');
    FUZZ_CHECK(lf != std::string_view::npos);  // only complete lines
    const std::string_view line = written.substr(0, lf);
    written.remove_prefix(lf + 1);
    FUZZ_CHECK(lines < items.size());
    const std::string tail = " " + items[lines].first + " " + items[lines].second;
    FUZZ_CHECK(line.substr(0, 22) == "astrip -sample -start ");
    FUZZ_CHECK(line.size() > tail.size() && line.substr(line.size() - tail.size()) == tail);
    const std::string_view numbers = line.substr(22, line.size() - tail.size() - 22);
    const std::size_t n = numbers.find(" -n ");
    FUZZ_CHECK(n != std::string_view::npos && n > 0 && numbers.size() > n + 4);
    for (const std::string_view digits : {numbers.substr(0, n), numbers.substr(n + 4)}) {
      FUZZ_CHECK(digits.find_first_not_of("0123456789") == std::string_view::npos);
      FUZZ_CHECK(digits.size() == 1 || digits[0] != '0');
    }
    ++lines;
  }
  FUZZ_CHECK(ok ? lines == items.size() : lines < items.size());
  return 0;
}
