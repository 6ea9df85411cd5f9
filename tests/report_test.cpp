// Whole-program tests of velmark-report: the built binary, byte for byte.

#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tool_fixture.hpp"

namespace velmark {
namespace {

class Report : public Tool {
 protected:
  void SetUp() override {
    Tool::SetUp();
    const char* other = std::getenv("VELMARK_REPORT_TOOL");
    setenv("REPORT", other != nullptr && *other != '\0' ? other : VELMARK_REPORT_BINARY, 1);
  }
  RunResult report(const std::string& args) { return runShell("\"$REPORT\" " + args, dir.path()); }
};

const std::string kExamples = VELMARK_EXAMPLES;
const std::string kUsageTail =
    "Usage: velmark-report [--fs RATE] [--items UNDO_CONCAT] [--html FILE] [--svg FILE] [--json] TRACE\n"
    "Try 'velmark-report --help'.\n";

TEST_F(Report, UsageErrors) {
  const struct {
    std::string args, message;
  } cases[] = {
      {"", "no trace file given"},
      {"--bogus trace.txt", "unknown option '--bogus'"},
      {"-x trace.txt", "unknown option '-x'"},
      {"trace.txt --fs", "option --fs needs a value"},
      {"--fs 0 trace.txt", "--fs needs a rate in Hz from 1 to 4294967295, not '0'"},
      {"--fs 16k trace.txt", "--fs needs a rate in Hz from 1 to 4294967295, not '16k'"},
      {"--fs=4294967296 trace.txt", "--fs needs a rate in Hz from 1 to 4294967295, not '4294967296'"},
      {"--fs -16000 trace.txt", "--fs needs a rate in Hz from 1 to 4294967295, not '-16000'"},
      {"--items u.txt trace.txt", "--items needs --fs"},
      {"trace.txt other.txt", "more than one trace file: 'other.txt'"},
      {"--json=1 trace.txt", "option --json takes no value"},
      {"--html= trace.txt", "option --html needs a file name"},
  };
  for (const auto& c : cases) expectRun(report(c.args), 2, "", "velmark-report: " + c.message + "\n" + kUsageTail, c.args);
}

TEST_F(Report, HelpAndVersion) {
  const RunResult help = report("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: velmark-report [--fs RATE]", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--items UNDO_CONCAT"), std::string::npos);
  expectRun(report("--version"), 0, "velmark-report " VELMARK_VERSION "\n", "", "version");
  // "--" ends the options: a trace may be named like one.
  dir.write("-t.txt", file("trace.txt"));
  EXPECT_EQ(report("-- -t.txt").status, 0);
}

TEST_F(Report, SummaryOfTheExample) {
  const std::string trace = "'" + kExamples + "/trace.txt'";
  const RunResult r = report("--fs 16000 --items '" + kExamples + "/undo_concat.txt' " + trace);
  const std::string path = kExamples + "/trace.txt";
  expectRun(r, 0,
            "trace                       " + path + "\n"
            "frames played               600\n"
            "frames with a timestamp     597 (99.50 %)\n"
            "concealed frames            3 (0.50 %)\n"
            "RTP wraps                   0\n"
            "sent duration               11.980 s\n"
            "played duration             11.980 s\n"
            "stretch                     1.000000\n"
            "frame duration              20 ms\n"
            "frames dropped              1\n"
            "concealed frames inserted   1\n"
            "jitter-buffer delay (ms)    min 15.000  mean 36.340  p50 36.000  p95 57.000  p99 60.000  max 60.000\n"
            "play-out offset (ms)        min 0.000  mean 8.342  p50 0.000  p95 20.000  p99 20.000  max 20.000\n"
            "\n"
            "items at 16000 Hz\n"
            "line  token 7         token 8         sent start        sent length      mapped start      mapped length    change ms  change %  concealed  dropped  delay ms\n"
            "1     concat_dec.raw  item01_dec.raw  0 (0.000 s)       64000 (4.000 s)  1280 (0.080 s)    64319 (4.020 s)  19.938     0.50      1          0        15.000 .. 40.000\n"
            "2     concat_dec.raw  item02_dec.raw  64000 (4.000 s)   64000 (4.000 s)  65600 (4.100 s)   64000 (4.000 s)  0.000      0.00      1          0        35.000 .. 60.000\n"
            "3     concat_dec.raw  item03_dec.raw  128000 (8.000 s)  64000 (4.000 s)  129600 (8.100 s)  63360 (3.960 s)  -40.000    -1.00     0          1        15.000 .. 60.000\n",
            "", "example");
  // Without items: the trace part alone, and the same figures as JSON.
  const RunResult json = report("--json " + trace);
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("\"delay_ms\": {\"count\": 597, \"min\": 15.000, \"mean\": 36.340, \"p50\": 36.000, "
                          "\"p95\": 57.000, \"p99\": 60.000, \"max\": 60.000}"),
            std::string::npos)
      << json.out;
  EXPECT_EQ(json.out.find("\"items\""), std::string::npos);
}

// Mapped starts and lengths, in file order: the digits after each `before` and after
// the `between` that follows them. (No <regex>: GCC 12 finds uninitialized values in
// it at -O3, which would fail the optimized sanitizer build.)
std::vector<std::string> numberPairs(const std::string& text, const std::string& before, const std::string& between) {
  const auto digitsAt = [&text](std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return text.substr(at, end - at);
  };
  std::vector<std::string> numbers;
  for (std::size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
    const std::string first = digitsAt(at + before.size());
    if (first.empty() || text.compare(at + before.size() + first.size(), between.size(), between) != 0) continue;
    const std::string second = digitsAt(at + before.size() + first.size() + between.size());
    if (!second.empty()) numbers.push_back(first + " " + second);
  }
  return numbers;
}

// From velmark -file's lines and from the report's JSON.
std::vector<std::string> astripNumbers(const std::string& lines) {
  return numberPairs(lines, "astrip -sample -start ", " -n ");
}

std::vector<std::string> reportNumbers(const std::string& json) {
  return numberPairs(json, "\"mapped_start\": ", ", \"mapped_length\": ");
}

TEST_F(Report, ItemsAreWhatVelmarkWrites) {
  // The example, and a long trace with jitter, concealment, drops and a wrap.
  std::mt19937 random(5);
  std::ostringstream trace;
  std::int64_t rtp = 4294000000;
  double play = 100;
  for (int k = 0; k < 200000; ++k) {
    const bool concealed = random() % 40 == 0;
    trace << k << ';' << (concealed ? -1 : rtp % 4294967296) << ';' << (concealed ? -1 : play - 30 - random() % 50)
          << ';' << play << ";0\n";
    rtp += random() % 60 == 0 ? 40 : concealed && random() % 2 ? 0 : 20;
    play += 20 + static_cast<double>(random() % 5) / 4;
  }
  dir.write("long.txt", trace.str());
  std::string items;
  for (int i = 0; i < 500; ++i) {
    // Sample positions on the trace's own timeline, which starts at 4294000000 ms.
    const std::uint64_t startMs = 4294000000u + random() % 3900000;
    items += "a b c " + std::to_string(startMs * 16 + random() % 16) + " e " + std::to_string(random() % 200000) +
             " cat.raw item" + std::to_string(i) + ".raw\n";
  }
  dir.write("items.txt", items);
  for (const auto& [traceFile, itemsFile] : {std::pair<std::string, std::string>{"'" + kExamples + "/trace.txt'",
                                                                                  "'" + kExamples + "/undo_concat.txt'"},
                                             {"long.txt", "items.txt"}}) {
    const RunResult batch = run("-file 16000 " + traceFile + " " + itemsFile + " trim.txt");
    ASSERT_EQ(batch.status, 0) << batch.err;
    const RunResult json = report("--json --fs 16000 --items " + itemsFile + " " + traceFile);
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> expected = astripNumbers(file("trim.txt"));
    EXPECT_GE(expected.size(), 3u);
    EXPECT_EQ(reportNumbers(json.out), expected) << traceFile;
  }
}

TEST_F(Report, AnItemThatFailsDoesNotHideTheOthers) {
  dir.write("u.txt", kItem + "a b c 6416000 e 64000 late.raw x.raw\n" + kItem);
  const RunResult r = report("--json --fs 16000 --items u.txt trace.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Invalid item start position specified: 401\n");  // the library's own message
  EXPECT_EQ(reportNumbers(r.out), (std::vector<std::string>{"49600 63999", "49600 63999"}));
  EXPECT_NE(r.out.find("\"line\": 2, \"token7\": \"late.raw\", \"token8\": \"x.raw\", \"sent_start\": 6416000, "
                       "\"sent_length\": 64000, \"failure\": \"no frame to map the start onto\""),
            std::string::npos)
      << r.out;
}

// Paths and tokens are bytes: the JSON and the page stay valid whatever they hold.
TEST_F(Report, AnyBytesInPathsAndTokens) {
  SKIP_FOR_WINDOWS("file names that are not UTF-8 or hold quotes");
  dir.write("tr\xe4\"ce.txt", file("trace.txt"));
  dir.write("u.txt", "a b c 48000 e 64000 x\"y\\z\x1f <b>&\xff.raw\n");
  const RunResult r = report("--json --fs 16000 --items u.txt --html page.html 'tr\xe4\"ce.txt'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"trace\": \"tr\xEF\xBF\xBD\\\"ce.txt\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"token7\": \"x\\\"y\\\\z\\u001f\", \"token8\": \"<b>&\xEF\xBF\xBD.raw\""), std::string::npos)
      << r.out;
  const std::string page = file("page.html");
  EXPECT_NE(page.find("<title>velmark-report: tr\xEF\xBF\xBD&quot;ce.txt</title>"), std::string::npos);
  EXPECT_NE(page.find("<td>&lt;b&gt;&amp;\xEF\xBF\xBD.raw</td>"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
}

TEST_F(Report, AFailingTraceGivesVelmarksMessagesAndNoPage) {
  dir.write("bad.txt", "1;0;-1;0;0\n2;20;-1;20;0\n3;-5;-1;40;0\n");
  dir.write("two.txt", "1;0;0;0;0\n2;20;0;20;0\n");
  dir.write("u.txt", kItem);
  for (const std::string trace : {"bad.txt", "two.txt", "missing.txt"}) {
    const RunResult velmark = run("-file 16000 " + trace + " u.txt o.txt");
    ASSERT_EQ(velmark.status, 255);
    expectRun(report("--fs 16000 --items u.txt --html page.html --svg picture.svg " + trace), 1, "", velmark.err,
              trace);
    EXPECT_FALSE(exists("page.html")) << trace;
    EXPECT_FALSE(exists("picture.svg")) << trace;
  }
  expectRun(report("--fs 16000 --items missing.txt trace.txt"), 1, "",
            "Failed to read undo_concat input file:missing.txt\n", "missing items");
}

TEST_F(Report, OutOfMemoryIsADiagnostic) {
  if (VELMARK_SANITIZED) GTEST_SKIP() << "a sanitized build cannot run under ulimit -v";
  SKIP_FOR_WINDOWS("Wine cannot start under a memory limit (ulimit -v)");
  SKIP_FOR_AN_EMULATOR("qemu-user cannot start under a memory limit (ulimit -v)");
  // The report holds the trace: an endless one runs out of memory, and says so.
  expectRun(runShell("yes '1;2;3;4;5' | (ulimit -v 100000; \"$REPORT\" /dev/stdin)", dir.path()), 1, "",
            "Out of memory reading jbmTraceFile: /dev/stdin\nFailed to parse jbmTraceFile: /dev/stdin\n",
            "endless trace");
}

TEST_F(Report, OutputFiles) {
  dir.write("u.txt", kItem);
  // Never written over an input.
  for (const std::string output : {"trace.txt", "./u.txt"}) {
    expectRun(report("--fs 16000 --items u.txt --html " + output + " trace.txt"), 1, "",
              "velmark-report: output file is an input file: " + output + "\n", output);
  }
  EXPECT_EQ(file("u.txt"), kItem);
  expectRun(report("--svg nodir/p.svg trace.txt"), 1, "", "velmark-report: cannot create nodir/p.svg\n", "no dir");
  expectRun(report("--html /dev/full trace.txt"), 1, "", "velmark-report: failed to write /dev/full\n", "full");
  expectRun(report("trace.txt >/dev/full"), 1, "", "velmark-report: failed to write to standard output\n", "stdout");
  ASSERT_EQ(report("--html page.html --svg picture.svg trace.txt").status, 0);
  EXPECT_EQ(file("page.html").rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(file("picture.svg").rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
}

}  // namespace
}  // namespace velmark
