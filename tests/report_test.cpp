// Whole-program tests of velmark-report: the built binary, byte for byte.

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "jbm_conditions.hpp"
#include "tool_fixture.hpp"

namespace velmark {
namespace {

class Report : public Tool {
 protected:
  void SetUp() override {
    Tool::SetUp();
    setenv("REPORT", programUnderTest("VELMARK_REPORT_TOOL", VELMARK_REPORT_BINARY).c_str(), 1);
  }
  RunResult report(const std::string& args) { return runShell("\"$REPORT\" " + args, dir.path()); }
};

const std::string kExamples = VELMARK_EXAMPLES;
const std::string kUsageTail =
    "Usage: velmark-report [--fs RATE] [--items UNDO_CONCAT] [--html FILE] [--svg FILE] [--json]\n"
    "                      [--limit NAME=VALUE]... [--fail-on NOTE]... [--check] [-j N] TRACE...\n"
    "Try 'velmark-report --help'.\n";

const std::string kKnownLimits =
    " (the limits are length-change-percent, length-change-ms, item-concealment-percent, trace-concealment-percent, "
    "delay-p99-ms, late-start-ms, playout-gap-ms, trace-after-items-percent and clock-drift-ppm)";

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
      {"--json=1 trace.txt", "option --json takes no value"},
      {"--check=1 trace.txt", "option --check takes no value"},
      {"--html= trace.txt", "option --html needs a file name"},
      {"--svg p.svg trace.txt trace.txt", "--svg takes one trace"},
      {"--limit trace.txt", "unknown limit 'trace.txt'" + kKnownLimits},
      {"--limit bogus=1 trace.txt", "unknown limit 'bogus'" + kKnownLimits},
      {"--limit delay-p99-ms trace.txt", "--limit delay-p99-ms needs =VALUE"},
      {"--limit delay-p99-ms=-1 trace.txt", "--limit delay-p99-ms needs a number of at least 0, not '-1'"},
      {"--limit delay-p99-ms=1e999 trace.txt", "--limit delay-p99-ms needs a number of at least 0, not '1e999'"},
      {"--limit delay-p99-ms=5x trace.txt", "--limit delay-p99-ms needs a number of at least 0, not '5x'"},
      {"--limit=length-change-ms= trace.txt", "--limit length-change-ms needs a number of at least 0, not ''"},
      {"-j 0 trace.txt", "-j needs a number of jobs from 1 to 4096, not '0'"},
      {"-jx trace.txt", "-j needs a number of jobs from 1 to 4096, not 'x'"},
      {"--jobs=4097 trace.txt", "-j needs a number of jobs from 1 to 4096, not '4097'"},
      {"-j 00000000008 trace.txt", "-j needs a number of jobs from 1 to 4096, not '00000000008'"},
      {"-j", "option --jobs needs a value"},
      {"--fail-on trace.txt", "--fail-on needs the id of a note (trace-concealment, trace-delay, trace-clock-drift, "
                              "item-length-change, item-concealment, item-lost), not 'trace.txt'"},
      {"--fail-on item-failed trace.txt", "--fail-on needs the id of a note (trace-concealment, trace-delay, "
                                          "trace-clock-drift, item-length-change, item-concealment, item-lost), not "
                                          "'item-failed'"},
      {"--fail-on=", "--fail-on needs the id of a note (trace-concealment, trace-delay, trace-clock-drift, "
                     "item-length-change, item-concealment, item-lost), not ''"},
  };
  for (const auto& c : cases) expectRun(report(c.args), 2, "", "velmark-report: " + c.message + "\n" + kUsageTail, c.args);
}

TEST_F(Report, HelpAndVersion) {
  const RunResult help = report("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: velmark-report [--fs RATE]", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--items UNDO_CONCAT"), std::string::npos);
  // Every limit with its default.
  for (const std::string limit : {"length-change-percent=1 ", "length-change-ms=20 ", "item-concealment-percent=5 ",
                                  "trace-concealment-percent=5 ", "delay-p99-ms=500 ", "late-start-ms=1000 ",
                                  "playout-gap-ms=200 ", "trace-after-items-percent=40 ", "clock-drift-ppm=100 "}) {
    EXPECT_NE(help.out.find("\n  " + limit), std::string::npos) << limit;
  }
  EXPECT_NE(help.out.find("The notes:\n  trace-concealment trace-delay trace-clock-drift item-length-change item-concealment "
                          "item-lost\n"),
            std::string::npos)
      << help.out;
  expectRun(report("-h"), 0, help.out, "", "-h");
  expectRun(report("--version"), 0, "velmark-report " VELMARK_VERSION "\nLicense: Apache-2.0\n", "", "version");
  // A full device: said, not silent.
  for (const std::string args : {"--help", "-h", "--version"}) {
    expectRun(report(args + " >/dev/full"), 1, "", "velmark-report: write error\n", args);
  }
  // "--" ends the options: a trace may be named like one.
  dir.write("-t.txt", file("trace.txt"));
  EXPECT_EQ(report("-- -t.txt").status, 0);
}

TEST_F(Report, SummaryOfTheExample) {
  const std::string trace = "'" + kExamples + "/trace.txt'";
  const RunResult r = report("--fs 16000 --items '" + kExamples + "/undo_concat.txt' " + trace);
  const std::string path = kExamples + "/trace.txt";
  expectRun(r, 0,
            "verdict                     ok (0 errors, 0 warnings, 0 notes)\n"
            "trace                       " + path + "\n"
            "\n"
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
            "accelerated steps           0 (0.000 ms removed, 0.00 % of play-out)\n"
            "stretched steps             0 (0.000 ms added, 0.00 % of play-out)\n"
            "concealment (expand)        60.000 ms (0.50 % of play-out)\n"
            "jitter-buffer delay (ms)    min 15.000  mean 36.340  p50 36.000  p95 57.000  p99 60.000  max 60.000\n"
            "play-out offset (ms)        min 0.000  mean 8.342  p50 0.000  p95 20.000  p99 20.000  max 20.000\n"
            "clock drift                 0.0 ppm +- 682.6\n"
            "RFC 3550 jitter (ms)        last 7.962  mean 8.746  max 12.153  (played frames only)\n"
            "\n"
            "items at 16000 Hz\n"
            "line  IN              OUT             sent start        sent length      mapped start      mapped length    change ms  change %  concealed  dropped  delay ms\n"
            "1     concat_dec.raw  item01_dec.raw  0 (0.000 s)       64000 (4.000 s)  1280 (0.080 s)    64319 (4.020 s)  19.938     0.50      1          0        15.000 .. 40.000\n"
            "2     concat_dec.raw  item02_dec.raw  64000 (4.000 s)   64000 (4.000 s)  65600 (4.100 s)   64000 (4.000 s)  0.000      0.00      1          0        35.000 .. 60.000\n"
            "3     concat_dec.raw  item03_dec.raw  128000 (8.000 s)  64000 (4.000 s)  129600 (8.100 s)  63360 (3.960 s)  -40.000    -1.00     0          1        15.000 .. 60.000\n",
            "", "example");
  // Without items: the trace part alone, and the same figures as JSON.
  const RunResult json = report("--json " + trace);
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("\"delay_ms\": {\"count\": 597, \"min\": 15, \"mean\": 36.34003350083752, \"p50\": 36, "
                          "\"p95\": 57, \"p99\": 60, \"max\": 60}"),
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
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(reportNumbers(r.out), (std::vector<std::string>{"49600 63999", "49600 63999"}));
  // The library's own message as the item's failure; the finding says where the item
  // and the trace's end are (the steady trace's last timestamp is at 8 s), and gives
  // the library's message in its hint.
  EXPECT_NE(r.out.find("\"line\": 2, \"token7\": \"late.raw\", \"token8\": \"x.raw\", \"sent_start\": 6416000, "
                       "\"sent_length\": 64000, \"failure\": \"Invalid item start position specified: 401\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("{\"id\": \"item-failed\", \"severity\": \"error\", \"line\": 2, \"item\": 2, "
                       "\"message\": \"item 2 starts at 401.0 s; the trace ends at 8.0 s\", \"hint\": \"velmark cannot "
                       "map it (Invalid item start position specified: 401); check the item's start and the rate given "
                       "with --fs.\"}"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(report("--check --fs 16000 --items u.txt trace.txt").status, 1);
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
  EXPECT_EQ(page.find("<b>&"), std::string::npos);
}

TEST_F(Report, AFailingTraceGivesVelmarksMessagesAndNoPage) {
  dir.write("bad.txt", "1;0;-1;0;0\n2;20;-1;20;0\n3;-5;-1;40;0\n");
  dir.write("two.txt", "1;0;0;0;0\n2;20;0;20;0\n");
  dir.write("u.txt", kItem);
  for (const std::string trace : {"bad.txt", "two.txt", "missing.txt"}) {
    const RunResult velmark = run("-file 16000 " + trace + " u.txt o.txt");
    ASSERT_EQ(velmark.status, 255);
    // velmark's messages on standard error; on standard output, the same as the
    // finding that explains the failure.
    std::string messages = velmark.err;
    messages.pop_back();
    for (std::size_t end; (end = messages.find('\n')) != std::string::npos;) messages.replace(end, 1, "; ");
    expectRun(report("--fs 16000 --items u.txt --html page.html --svg picture.svg " + trace), 1,
              "verdict                     errors (1 error, 0 warnings, 0 notes)\n"
              "trace                       " + trace + "\n"
              "\n"
              "findings\n"
              "error trace-invalid: " + messages + "\n"
              "  hint: Fix the trace: velmark refuses it with these messages.\n",
              velmark.err, trace);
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
  // The report keeps each frame's delay: an endless trace runs out of memory, and
  // says so.
  const RunResult r = runShell(
      "awk 'BEGIN { for (k = 0; ; k++) printf \"%d;%d;%d;%d;0\\n\", k, 20 * k, 20 * k, 20 * k + 50 }' | "
      "(ulimit -v 200000; \"$REPORT\" /dev/stdin)",
      dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Out of memory reading jbmTraceFile: /dev/stdin\nFailed to parse jbmTraceFile: /dev/stdin\n");
  EXPECT_NE(r.out.find("error trace-invalid: Out of memory reading jbmTraceFile: /dev/stdin; Failed to parse"),
            std::string::npos)
      << r.out;
}

TEST_F(Report, OutputFiles) {
  dir.write("u.txt", kItem);
  // Never written over an input.
  for (const std::string output : {"trace.txt", "./u.txt"}) {
    expectRun(report("--fs 16000 --items u.txt --html " + output + " trace.txt"), 1, "",
              "velmark-report: output file is an input file: " + output + "\n", output);
  }
  EXPECT_EQ(file("u.txt"), kItem);
  expectRun(report("--svg nodir/p.svg trace.txt"), 1, "",
            "velmark-report: cannot create a file beside nodir/p.svg: no such file or directory\n", "no dir");
  expectRun(report("trace.txt >/dev/full"), 1, "", "velmark-report: failed to write to standard output\n", "stdout");
  ASSERT_EQ(report("--html page.html --svg picture.svg trace.txt").status, 0);
  EXPECT_EQ(file("page.html").rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(file("picture.svg").rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
}

// A page is written beside its file and renamed into place: a write that fails
// leaves the older page whole, and nothing but a regular file is replaced.
TEST_F(Report, PagesWholeOrNotAtAll) {
  SKIP_FOR_WINDOWS("file-size limits, FIFOs and devices are POSIX's");
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const std::string option : {"--html", "--svg"}) {
    dir.write("page", "older");
    const std::vector<std::string> before = listing();
    const RunResult r = runShell("ulimit -f 1; \"$REPORT\" " + option + " page trace.txt", dir.path());
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.err, "velmark-report: failed to write page: file too large\n") << option;
    EXPECT_EQ(file("page"), "older") << option;
    EXPECT_EQ(listing(), before) << "nothing left beside it: " << option;
  }
  const struct {
    std::string setup, target, message;
  } refusals[] = {
      {"mkfifo fifo", "fifo", "it is a FIFO, not a regular file"},
      {"ln -s /dev/null null", "null", "it is a link to a device, not to a regular file"},
      {"echo older > ro.html && chmod 444 ro.html", "ro.html", "it is read-only"},
      {"mkdir -p folder", "folder", "it is a directory"},
      {"", "/dev/full", "it is a device, not a regular file"},
  };
  for (const auto& c : refusals) {
    if (!c.setup.empty()) {
      ASSERT_EQ(runShell(c.setup, dir.path()).status, 0) << c.setup;
    }
    expectRun(report("--html " + c.target + " trace.txt"), 1, "", "velmark-report: refused " + c.target + ": " + c.message + "\n",
              c.target);
  }
  EXPECT_EQ(runShell("[ -p fifo ] && [ -L null ] && [ \"$(cat ro.html)\" = older ]", dir.path()).status, 0);
}

// A trace of 600 frames of 20 ms from timestamp `firstTs`, each received 10 ms after
// it was sent and played `playDelay` ms after, with one fault or none planted.
struct TraceShape {
  std::int64_t firstTs = 0;
  double playDelay = 50;
  const char* header = "";    // a first line
  int blankAfter = -1;        // a blank line after this frame
  int concealFrom = -1;       // frames from here...
  int concealTo = -1;         // ...to before here played concealed
  int concealEvery = 0;       // every so many frames one concealed
  int holdAt = -1;            // from this frame on, play-out later by holdMs
  double holdMs = 0;
  int tsScale = 1;            // timestamps written this many times too large (in samples)
  double driftPpm = 0;        // the receiver's clock runs this much apart from the sender's
};

std::string traceText(const TraceShape& shape) {
  std::ostringstream out;
  out << shape.header;
  double held = 0;
  for (int k = 0; k < 600; ++k) {
    const std::int64_t ts = shape.firstTs + 20 * k;
    if (k == shape.holdAt) held = shape.holdMs;
    const bool concealed =
        (k >= shape.concealFrom && k < shape.concealTo) || (shape.concealEvery > 0 && k % shape.concealEvery == 7);
    out << k << ';' << (concealed ? -1 : ts * shape.tsScale) << ';' << (concealed ? -1 : static_cast<std::int64_t>(std::floor(static_cast<double>(ts) * (1 + shape.driftPpm * 1e-6))) + 10) << ';'
        << static_cast<double>(ts) + shape.playDelay + held << ";0\n";
    if (k == shape.blankAfter) out << '\n';
  }
  return out.str();
}

std::string itemLine(std::int64_t start, std::int64_t length, const std::string& name) {
  return "astrip -sample -start " + std::to_string(start) + " -n " + std::to_string(length) + " cat.raw " + name + "\n";
}

// Three items of 4 s at 16 kHz, back to back: they fill a 12 s trace.
const std::string kThreeItems = itemLine(0, 64000, "a.raw") + itemLine(64000, 64000, "b.raw") +
                                itemLine(128000, 64000, "c.raw");

// The ids of the findings in a JSON report, in their order.
std::vector<std::string> findingIds(const std::string& json) {
  std::vector<std::string> ids;
  const std::string key = "\"id\": \"";
  for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
    at += key.size();
    const std::size_t end = json.find('"', at);
    ids.push_back(json.substr(at, end - at));
  }
  return ids;
}

// One planted fault per finding: each is named by its id, and nothing else is
// flagged; a clean trace gives ok. (A trace that fails also gets the finding that
// explains it.) --check fails on errors and warnings; the condition's notes pass it
// unless --fail-on names them.
TEST_F(Report, EachPlantedFaultIsNamedByItsFinding) {
  // A burst of 40 lost frames, with the concealment it brings let through.
  const std::string kLossLimits = "--limit item-concealment-percent=100 --limit trace-concealment-percent=100";
  const std::string brokenTrace = "1;0;-1;0;0\n2;20;-1;20;0\n3;-5;-1;40;0\n";
  const struct {
    std::string verdict;
    std::vector<std::string> ids;
    TraceShape shape;
    std::string items;  // none when empty
    std::string trace = {};  // instead of the shape's
    std::string args = {};
  } cases[] = {
      {"ok", {}, {}, kThreeItems},
      {"ok", {}, {}, ""},
      {"errors", {"trace-data-after-end"}, {.blankAfter = 299}, ""},
      {"errors", {"trace-header-without-hash"}, {.firstTs = 20, .header = "frame;rtpTs;rcvTime;playTime;concealed\n"}, ""},
      {"errors", {"trace-header-without-hash", "trace-invalid"}, {.header = "frame;rtpTs;rcvTime;playTime;concealed\n"}, ""},
      {"errors", {"trace-header-without-hash", "trace-data-after-end", "trace-invalid"}, {.header = "rtpTs;playTime\n"}, ""},
      {"warnings", {"trace-starts-late"}, {.firstTs = 2000}, kThreeItems},
      {"warnings", {"item-starts-before-trace"}, {.firstTs = 500}, kThreeItems},
      {"warnings", {"item-past-trace-end"}, {}, itemLine(0, 64000, "a") + itemLine(64000, 64000, "b") + itemLine(128000, 96000, "c")},
      {"warnings", {"item-shorter-than-frame"}, {}, itemLine(0, 48080, "a") + itemLine(48080, 80, "short.raw") +
                                                       itemLine(48160, 143840, "c")},
      {"warnings", {"item-overlap"}, {}, itemLine(0, 64000, "a") + itemLine(56000, 72000, "b") + itemLine(128000, 64000, "c")},
      {"warnings", {"item-out-of-order"}, {}, itemLine(64000, 64000, "b") + itemLine(0, 64000, "a") + itemLine(128000, 64000, "c")},
      {"ok", {"item-length-change"}, {.holdAt = 300, .holdMs = 100}, kThreeItems},
      {"ok", {"item-concealment"}, {.concealFrom = 250, .concealTo = 270}, kThreeItems},
      {"ok", {"trace-concealment"}, {.concealEvery = 15}, ""},
      {"ok", {"trace-delay"}, {.playDelay = 650}, ""},
      {"ok", {"trace-clock-drift"}, {.driftPpm = 500}, ""},
      {"ok", {"trace-clock-drift"}, {.driftPpm = -500}, kThreeItems},
      {"ok", {}, {.driftPpm = 50}, ""},
      {"ok", {}, {.driftPpm = 500}, "", "", "--limit clock-drift-ppm=600"},
      {"warnings", {"trace-clock-drift"}, {.driftPpm = 500}, "", "", "--fail-on trace-clock-drift"},
      {"warnings", {"fs-suspect"}, {}, itemLine(0, 576000, "made-at-48k.raw")},
      {"errors", {"segmentation-data-after-end"}, {}, itemLine(0, 64000, "a") + "\n" + itemLine(64000, 64000, "b")},
      // A file with no item line, from a blank first line or of something else; item
      // lines after a blank first line are the finding above's, and that alone.
      {"warnings", {"segmentation-no-items"}, {}, "\n"},
      {"warnings", {"segmentation-no-items"}, {}, "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/:/bin/sh\n"},
      {"errors", {"segmentation-data-after-end"}, {}, "\n" + kThreeItems},
      {"errors", {"item-failed"}, {}, itemLine(320000, 16000, "late.raw")},
      {"errors", {"trace-invalid"}, {}, "", brokenTrace},
      {"warnings", {"trace-playout-gap", "trace-delay"}, {.holdAt = 300, .holdMs = 10000}, ""},
      {"warnings", {"trace-last-line-cut"}, {}, "", traceText({}).substr(0, traceText({}).size() - 11)},
      {"errors", {"trace-timestamp-units"}, {.tsScale = 48}, ""},
      {"warnings", {"item-empty"}, {}, itemLine(0, 64000, "a") + itemLine(64000, 0, "b") + itemLine(64000, 128000, "c")},
      // The rate both ways: made at 8 kHz, and at 16 kHz given as 32 or 48 kHz.
      {"warnings", {"fs-suspect"}, {}, itemLine(0, 32000, "a") + itemLine(32000, 32000, "b") + itemLine(64000, 32000, "c")},
      {"warnings", {"fs-suspect"}, {}, kThreeItems, "", "--fs 32000"},
      {"warnings", {"fs-suspect"}, {}, kThreeItems, "", "--fs 48000"},
      // Items that cover most of the trace but do not fill it at any common rate are a
      // choice of the lab; items that leave most of it are a shorter condition's.
      {"ok", {}, {}, itemLine(0, 64000, "a") + itemLine(64000, 56000, "b")},
      {"warnings", {"segmentation-ends-early"}, {}, itemLine(0, 64000, "a") + itemLine(64000, 24000, "b")},
      {"ok", {}, {}, itemLine(0, 64000, "a") + itemLine(64000, 24000, "b"), "", "--limit trace-after-items-percent=60"},
      // Garbled numbers are read as velmark reads them, and named.
      {"warnings", {"item-field-garbled"}, {}, "astrip -sample -start 0x0 -n 64000 a b\n" + itemLine(64000, 64000, "b") +
                                                   itemLine(128000, 64000, "c")},
      {"warnings", {"item-field-garbled"}, {}, itemLine(0, 64000, "a") + "astrip -sample -start 64000 -n 64000samples b c\n" +
                                                   itemLine(128000, 64000, "c")},
      // An item in a run of lost frames is the condition's loss: a note; an item shorter
      // than a frame is the inputs' fault, there too.
      {"ok", {"item-lost"}, {.concealFrom = 290, .concealTo = 330}, itemLine(0, 96000, "a") + itemLine(96000, 3200, "b") +
                                                   itemLine(99200, 92800, "c"), "", kLossLimits},
      {"warnings", {"item-shorter-than-frame"}, {.concealFrom = 290, .concealTo = 330}, itemLine(0, 96000, "a") +
                                                   itemLine(96000, 80, "b") + itemLine(96080, 95920, "c"), "", kLossLimits},
      // Limits move the line.
      {"ok", {}, {.playDelay = 650}, "", "", "--limit delay-p99-ms=640"},
      {"ok", {"trace-delay"}, {.playDelay = 650}, "", "", "--limit delay-p99-ms=639.9"},
      {"ok", {}, {.holdAt = 300, .holdMs = 100}, kThreeItems, "", "--limit length-change-ms=100"},
      {"ok", {"item-length-change"}, {}, kThreeItems, "", "--limit length-change-ms=0 --limit length-change-percent=0"},
      {"ok", {}, {.concealEvery = 15}, "", "", "--limit trace-concealment-percent=6.7"},
      {"warnings", {"item-starts-before-trace"}, {.firstTs = 2000}, kThreeItems, "", "--limit late-start-ms=3000"},
      {"ok", {"trace-delay"}, {.holdAt = 300, .holdMs = 10000}, "", "", "--limit playout-gap-ms=10020"},
      {"warnings", {"trace-playout-gap", "trace-delay"}, {.holdAt = 300, .holdMs = 10000}, "", "",
       "--limit playout-gap-ms=10019.9"},
      // A trace that starts or ends a little early, as lost first or last frames leave
      // it: the item's length changes, a property of the condition.
      {"ok", {"item-length-change"}, {.firstTs = 200}, kThreeItems},
      {"ok", {"item-length-change"}, {}, itemLine(0, 64000, "a") + itemLine(64000, 64000, "b") + itemLine(128000, 67200, "c")},
      {"warnings", {"item-past-trace-end"}, {}, itemLine(0, 64000, "a") + itemLine(64000, 64000, "b") +
                                                    itemLine(128000, 67200, "c"), "", "--limit playout-gap-ms=199"},
      // A lab that gates on a note: that note, and no other, fails the check.
      {"warnings", {"trace-delay"}, {.playDelay = 650}, "", "", "--fail-on trace-delay"},
      {"warnings", {"trace-delay"}, {.playDelay = 650}, "", "", "--fail-on item-concealment --fail-on=trace-delay"},
      {"ok", {"trace-delay"}, {.playDelay = 650}, "", "", "--fail-on item-concealment --fail-on trace-concealment"},
      {"warnings", {"item-concealment"}, {.concealFrom = 250, .concealTo = 270}, kThreeItems, "", "--fail-on item-concealment"},
      {"ok", {}, {.playDelay = 650}, "", "", "--fail-on trace-delay --limit delay-p99-ms=650"},
  };
  for (const auto& c : cases) {
    const std::string what = (c.ids.empty() ? std::string("clean") : c.ids[0]) + " " + c.args;
    dir.write("t.txt", c.trace.empty() ? traceText(c.shape) : c.trace);
    dir.write("u.txt", c.items);
    const std::string items = c.items.empty() ? "" : " --fs 16000 --items u.txt";
    const RunResult r = report("--json --check" + items + " " + c.args + " t.txt");
    EXPECT_EQ(findingIds(r.out), c.ids) << what << "\n" << r.out;
    EXPECT_EQ(r.status, c.verdict == "ok" ? 0 : 1) << what;
    EXPECT_NE(r.out.find("\"verdict\": \"" + c.verdict + "\""), std::string::npos) << what << "\n" << r.out;
    // A promoted note is a warning wherever it is shown.
    if (c.args.find("--fail-on") != std::string::npos && c.verdict == "warnings") {
      EXPECT_NE(r.out.find("\"severity\": \"warning\""), std::string::npos) << what;
      EXPECT_EQ(r.out.find("\"severity\": \"note\""), std::string::npos) << what;
    }
    // Without --check the exit status says only whether the trace could be read.
    const bool invalid = std::find(c.ids.begin(), c.ids.end(), "trace-invalid") != c.ids.end();
    EXPECT_EQ(report(items + " " + c.args + " t.txt").status, invalid ? 1 : 0) << what;
  }
}

// What the engineer who made a mistake sees: each fault named, with where it is.
TEST_F(Report, FindingsSayWhereAndWhy) {
  dir.write("blank.txt", traceText({.blankAfter = 299}));
  dir.write("u.txt", itemLine(0, 16000, "one.raw") + itemLine(96000, 16000, "two.raw"));
  const RunResult r = report("--check --fs 16000 --items u.txt blank.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, r.out.find("\n\nframes played")),
            "verdict                     errors (2 errors, 0 warnings, 0 notes)\n"
            "trace                       blank.txt\n"
            "\n"
            "findings\n"
            "error trace-data-after-end (line 301): 300 data lines follow line 301, which has fewer than five "
            "fields and ends the data; velmark reads none of them.\n"
            "  hint: Remove the blank or short line 301 from the trace.\n"
            // As many decimals as tell the two apart.
            "error item-failed (line 2, item 2): item 2 starts at 6.00 s; the trace ends at 5.98 s\n"
            "  hint: velmark cannot map it (Invalid item start position specified: 6); check the item's start and "
            "the rate given with --fs.");
  // The header is line 2 after a comment; the segmentation file ends at line 2.
  dir.write("header.txt", "# made by hand\nframe;rtpTs;rcvTime;playTime;concealed\n" + traceText({}));
  dir.write("v.txt", itemLine(0, 64000, "a") + "\n" + itemLine(64000, 64000, "b"));
  const RunResult h = report("--json --fs 16000 --items v.txt header.txt");
  EXPECT_EQ(h.status, 1);
  EXPECT_NE(h.out.find("{\"id\": \"trace-header-without-hash\", \"severity\": \"error\", \"line\": 2, \"item\": null, "
                       "\"message\": \"Line 2, the trace's first data line, is a header: velmark reads it as a frame or "
                       "as the end of the data.\", \"hint\": \"Start the header line with # so that it is a comment.\"}"),
            std::string::npos)
      << h.out;
  const RunResult v = report("--json --fs 16000 --items v.txt trace.txt");
  EXPECT_NE(v.out.find("{\"id\": \"segmentation-data-after-end\", \"severity\": \"error\", \"line\": 2, \"item\": null, "
                       "\"message\": \"1 item line follow"),
            std::string::npos)
      << v.out;
  // Made at 48 kHz, reported at 16 kHz.
  dir.write("w.txt", itemLine(0, 192000, "a") + itemLine(192000, 192000, "b") + itemLine(384000, 192000, "c"));
  dir.write("twelve.txt", traceText({}));
  const RunResult w = report("--json --check --fs 16000 --items w.txt twelve.txt");
  EXPECT_EQ(w.status, 1);
  EXPECT_NE(w.out.find("\"id\": \"fs-suspect\", \"severity\": \"warning\", \"line\": null, \"item\": null, \"message\": "
                       "\"The items do not fit the trace at 16000 Hz but do at 48000 Hz: was 48000 meant?\""),
            std::string::npos)
      << w.out;
  EXPECT_EQ(report("--check --fs 48000 --items w.txt twelve.txt").status, 0);
  // An empty segmentation file: velmark maps nothing and succeeds, the check warns.
  dir.write("empty.txt", "");
  const RunResult e = report("--check --fs 16000 --items empty.txt twelve.txt");
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out.substr(0, e.out.find("\n\nframes played")),
            "verdict                     warnings (0 errors, 1 warning, 0 notes)\n"
            "trace                       twelve.txt\n"
            "\n"
            "findings\n"
            "warning segmentation-no-items: The segmentation file holds no item line (a line of eight fields or "
            "more): velmark maps nothing.\n"
            "  hint: Give the segmentation file of the concatenated signal, one line per item.");
  EXPECT_EQ(findingIds(report("--json --fs 16000 --items empty.txt twelve.txt").out),
            std::vector<std::string>{"segmentation-no-items"});
}

// The findings that tell a broken input from an impaired condition, each on a small
// fixture, as the lab reads them: what, where, and what to do.
TEST_F(Report, InputFaultsSayWhereAndWhy) {
  const std::string whole = traceText({});
  const std::string eightKilohertz = itemLine(0, 32000, "a") + itemLine(32000, 32000, "b") + itemLine(64000, 32000, "c");
  const struct {
    std::string trace, items, finding;
  } cases[] = {
      {traceText({.holdAt = 300, .holdMs = 10000}), "",
       "{\"id\": \"trace-playout-gap\", \"severity\": \"warning\", \"line\": 301, \"item\": null, \"message\": "
       "\"Play-out time jumps by 10020.000 ms at line 301 (from 6030.000 to 16050.000 ms) with nothing played, more "
       "than the limit of 200.000 ms: lines are missing from the trace.\", \"hint\": \"Take the trace as the decoder "
       "wrote it, every frame played; raise the limit with --limit playout-gap-ms=VALUE.\"}"},
      // "599;11980;11990;12030;0" cut after "599;11980;119".
      {whole.substr(0, whole.size() - 11), "",
       "{\"id\": \"trace-last-line-cut\", \"severity\": \"warning\", \"line\": 600, \"item\": null, \"message\": "
       "\"The file ends inside line 600, 13 bytes with 3 of a frame line's five fields and no line end: the trace was "
       "cut short.\", \"hint\": \"Copy the trace again, whole; velmark reads none of line 600.\"}"},
      {traceText({.tsScale = 48}), "",
       "{\"id\": \"trace-timestamp-units\", \"severity\": \"error\", \"line\": null, \"item\": null, \"message\": "
       "\"The timestamps step by 960 per frame where play-out steps by 20 ms: 48 times as far, the samples per ms at "
       "48000 Hz; the timestamps are in samples, not ms.\", \"hint\": \"Write the trace's timestamps in ms (divided "
       "by 48): velmark maps every position through them.\"}"},
      {whole, itemLine(0, 64000, "a") + itemLine(64000, 0, "b") + itemLine(64000, 128000, "c"),
       "{\"id\": \"item-empty\", \"severity\": \"warning\", \"line\": 2, \"item\": 2, \"message\": \"Item 2's "
       "length (token 6 of line 2) is 0 samples: it holds no audio.\", \"hint\": \"Give the item's length in "
       "samples.\"}"},
      {whole, eightKilohertz,
       "{\"id\": \"fs-suspect\", \"severity\": \"warning\", \"line\": null, \"item\": null, \"message\": \"The "
       "items end at 6.000 s at 16000 Hz, far before the trace (12.000 s), but fill it at 8000 Hz: was 8000 "
       "meant?\", \"hint\": \"Give the rate the segmentation file was made at with --fs.\"}"},
  };
  for (const auto& c : cases) {
    dir.write("t.txt", c.trace);
    dir.write("u.txt", c.items);
    const RunResult r = report("--json --check" + std::string(c.items.empty() ? "" : " --fs 16000 --items u.txt") + " t.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.finding), std::string::npos) << c.finding << "\n" << r.out;
  }
  // A comment or a short line with a line end is no cut. A frame line of five fields
  // without one may be cut inside a field ("12030;0" of "12030;01"): it is named, and
  // read as it stands.
  for (const std::string& end : {std::string("# the end"), std::string("599;11980;11990;12030;0\nend\n")}) {
    dir.write("t.txt", whole.substr(0, whole.rfind("599;")) + end);
    EXPECT_EQ(findingIds(report("--json t.txt").out), std::vector<std::string>{}) << end;
  }
  dir.write("t.txt", whole.substr(0, whole.size() - 1));
  const RunResult five = report("--json t.txt");
  EXPECT_EQ(findingIds(five.out), std::vector<std::string>{"trace-last-line-cut"});
  EXPECT_NE(five.out.find("\"message\": \"The file ends inside line 600, 23 bytes with a frame line's five fields but "
                          "no line end: the trace was cut short, maybe inside a field's digits.\", \"hint\": \"Copy the "
                          "trace again, whole; velmark reads line 600 as a frame as it stands.\"}"),
            std::string::npos)
      << five.out;
  EXPECT_NE(five.out.find("\"frames\": 600,"), std::string::npos) << five.out;
  // A last line cut after data that ended early is both.
  dir.write("t.txt", traceText({.blankAfter = 299}).substr(0, whole.size() + 1 - 11));
  EXPECT_EQ(findingIds(report("--json t.txt").out),
            (std::vector<std::string>{"trace-data-after-end", "trace-last-line-cut"}));
}

TEST_F(Report, ItemShorterThanAFrameShowsBothLengths) {
  // Frames at 3000, 3020 and 3040 ms play at 3100, 3130 and 3140 ms. The item from
  // 3005 to 3010 ms starts at 3107.5 ms; its end, mapped through the segment from
  // 3020 to 3040, at 3125 ms: 17.5 ms long, where its own segment gives 7.5 ms.
  std::string trace = file("trace.txt");
  const std::string frame = "151;3020;3020;3120;0\n";
  ASSERT_NE(trace.find(frame), std::string::npos);
  trace.replace(trace.find(frame), frame.size(), "151;3020;3020;3130;0\n");
  dir.write("held.txt", trace);
  dir.write("u.txt", itemLine(48080, 80, "short.raw"));
  const RunResult r = report("--fs 16000 --items u.txt held.txt");
  EXPECT_NE(r.out.find("warning item-shorter-than-frame (line 1, item 1): Item 1 starts and ends between the same two "
                       "timestamped frames, so its end is mapped through the next segment: mapped length 17.500 ms, "
                       "straight through its own segment 7.500 ms.\n"),
            std::string::npos)
      << r.out;
}

// Several conditions: one document per trace, in the order given, the same bytes
// however many at a time are read.
TEST_F(Report, SeveralTracesAnyNumberOfJobs) {
  std::string names;
  for (int t = 0; t < 10; ++t) {
    std::string name = "c";
    name += std::to_string(t);
    name += ".txt";
    dir.write(name, traceText({.playDelay = 50.0 + 60 * t, .concealEvery = t == 3 ? 10 : 0}));
    names += " " + name;
  }
  dir.write("u.txt", kThreeItems);
  const RunResult one = report("-j 1 --json --fs 16000 --items u.txt" + names);
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.rfind("{\"verdict\": \"ok\", \"errors\": 0, \"warnings\": 0, \"notes\": 6, \"traces\": [\n{\n  "
                          "\"trace\": \"c0.txt\",",
                          0),
            0u)
      << one.out;
  EXPECT_EQ(one.out.substr(one.out.size() - 5), "}\n]}\n");
  EXPECT_EQ(findingIds(one.out), (std::vector<std::string>{"trace-concealment", "item-concealment", "item-concealment",
                                                           "item-concealment", "trace-delay", "trace-delay"}));
  for (const std::string jobs : {"-j 8", "-j3", "--jobs=16", "-j 0000004096", ""}) {
    EXPECT_EQ(report(jobs + " --json --fs 16000 --items u.txt" + names).out, one.out) << jobs;
  }
  const RunResult text1 = report("-j 1 --fs 16000 --items u.txt --html one.html" + names);
  const RunResult text8 = report("-j 8 --fs 16000 --items u.txt --html eight.html" + names);
  EXPECT_EQ(text1.out, text8.out);
  EXPECT_EQ(file("one.html"), file("eight.html"));
  EXPECT_NE(file("one.html").find("<table id=\"traces\">"), std::string::npos);
  // Their notes pass the check, until the lab gates on one of them.
  EXPECT_EQ(report("--check --fs 16000 --items u.txt" + names).status, 0);
  EXPECT_EQ(report("--check --fail-on trace-delay --fs 16000 --items u.txt" + names).status, 1);
  // One trace that fails: its findings among the others', velmark's messages, no page.
  dir.write("bad.txt", "1;0;-1;0;0\n2;20;-1;20;0\n3;-5;-1;40;0\n");
  const RunResult bad = report("--json --html page.html c0.txt bad.txt c1.txt");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "Error in JBM trace file at line 3: unexpected rtpTs: -5\nFailed to validate jbmTraceFile: bad.txt\n");
  EXPECT_EQ(findingIds(bad.out), (std::vector<std::string>{"trace-invalid"}));
  EXPECT_LT(bad.out.find("\"trace\": \"c0.txt\""), bad.out.find("\"trace\": \"bad.txt\""));
  EXPECT_LT(bad.out.find("\"trace\": \"bad.txt\""), bad.out.find("\"trace\": \"c1.txt\""));
  EXPECT_FALSE(exists("page.html"));
}

// With several traces the first line and the JSON's top-level verdict are the
// worst of them, what --check goes by; the comparison table follows, then each trace.
TEST_F(Report, SeveralTracesLeadWithTheWorstVerdict) {
  dir.write("a.txt", traceText({}));
  dir.write("b.txt", traceText({.holdAt = 300, .holdMs = 10000}));  // a stall: a warning, and the delay's note
  dir.write("c.txt", traceText({.concealEvery = 10}));             // concealment: a note
  const RunResult text = report("--check a.txt b.txt c.txt");
  EXPECT_EQ(text.status, 1);
  const std::string table =
      "verdict                     warnings (0 errors, 1 warning, 2 notes) over 3 traces\n"
      "\n"
      "traces compared\n"
      "trace  frames  concealed %  dropped  inserted  stretch   delay p50 ms  delay p95 ms  delay p99 ms  errors  "
      "warnings  notes  verdict\n"
      "a.txt  600     0.00         0        0         1.000000  40.000        40.000        40.000        0       0   "
      "      0      ok\n"
      "b.txt  600     0.00         0        0         1.834725  40.000        10040.000     10040.000     0       1   "
      "      1      warnings\n"
      "c.txt  600     10.00        0        0         1.000000  40.000        40.000        40.000        0       0   "
      "      1      ok\n"
      "\n"
      "verdict                     ok (0 errors, 0 warnings, 0 notes)\n"
      "trace                       a.txt\n";
  EXPECT_EQ(text.out.substr(0, table.size()), table) << text.out;
  EXPECT_NE(text.out.find("\nverdict                     warnings (0 errors, 1 warning, 1 note)\ntrace                       b.txt\n"),
            std::string::npos);
  const RunResult json = report("--json a.txt c.txt b.txt");
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out.rfind("{\"verdict\": \"warnings\", \"errors\": 0, \"warnings\": 1, \"notes\": 2, \"traces\": [\n", 0), 0u)
      << json.out;
  // All well: the first line says so, and the check passes.
  const RunResult fine = report("--check a.txt c.txt");
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.out.substr(0, fine.out.find('\n')), "verdict                     ok (0 errors, 0 warnings, 1 note) over 2 traces");
  // The page's two lists of the traces are told apart.
  ASSERT_EQ(report("--html page.html a.txt b.txt c.txt").status, 0);
  const std::string page = file("page.html");
  for (const std::string heading : {"<h2>Traces compared</h2>", "<h2>Trace numbers</h2>"}) {
    const std::size_t at = page.find(heading);
    EXPECT_NE(at, std::string::npos) << heading;
    EXPECT_EQ(page.find(heading, at + 1), std::string::npos) << heading;
  }
  EXPECT_EQ(page.find("<h2>Traces</h2>"), std::string::npos);
  EXPECT_NE(page.find("<p><b>verdict</b>: warnings (0 errors, 1 warning, 2 notes) over 3 traces</p>"), std::string::npos);
}

TEST_F(Report, HostileNamesAndNumbers) {
  SKIP_FOR_WINDOWS("file names with control characters");
  // Control characters reach a terminal escaped; characters that XML forbids never
  // reach the page or the picture.
  dir.write("u.txt", "a b c 48000 e 64000 \x1b[31mred\x07 \xef\xbf\xbe\xef\xbf\xbf\xc2\x9b.raw\n");
  dir.write("t\x1b\xef\xbf\xbf.txt", file("trace.txt"));
  const RunResult r = report("--fs 16000 --items u.txt --html page.html --svg p.svg 't\x1b\xef\xbf\xbf.txt'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("trace                       t\\033\xef\xbf\xbf.txt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\\033[31mred\\007  \xef\xbf\xbe\xef\xbf\xbf\\302\\233.raw"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  for (const std::string name : {"page.html", "p.svg"}) {
    const std::string page = file(name);
    EXPECT_EQ(page.find("\xef\xbf\xbe"), std::string::npos) << name;
    EXPECT_EQ(page.find("\xef\xbf\xbf"), std::string::npos) << name;
    EXPECT_EQ(page.find('\x1b'), std::string::npos) << name;
  }
  EXPECT_NE(file("page.html").find("\xef\xbf\xbd\xef\xbf\xbd\xc2\x9b.raw"), std::string::npos);
  // Items far outside the trace: no coordinate is infinite or not a number, and the
  // item in the trace keeps its width in the items picture (a quarter of the trace's
  // eight seconds, of 1000 pixels).
  dir.write("far.txt", "a b c 1e300 e 64000 far.raw x\na b c -1e300 e 1e308 far.raw y\na b c 1e12 e 16000 far.raw z\n" +
                           kItem);
  ASSERT_EQ(report("--fs 16000 --items far.txt --html far.html --svg far.svg trace.txt").status, 0);
  for (const std::string name : {"far.html", "far.svg"}) {
    const std::string page = file(name);
    EXPECT_EQ(page.find("inf"), std::string::npos) << name;
    EXPECT_EQ(page.find("nan"), std::string::npos) << name;
  }
  const std::string page = file("far.html");
  const std::string mark = "<title>line 4: one.raw</title><rect x=\"";
  const std::size_t rect = page.find(mark);
  ASSERT_NE(rect, std::string::npos) << page;
  const std::string widthKey = "\" y=\"60.0\" width=\"";
  const std::size_t width = page.find(widthKey, rect + mark.size());
  ASSERT_NE(width, std::string::npos);
  // Only the x coordinate lies between the two.
  EXPECT_EQ(page.substr(rect + mark.size(), width - rect - mark.size()).find_first_not_of("0123456789."),
            std::string::npos);
  EXPECT_GT(std::stod(page.substr(width + widthKey.size())), 400) << page.substr(rect, 120);
}

TEST_F(Report, OutputsThatAreOneFile) {
  dir.write("u.txt", kItem);
  for (const auto& [html, svg] : {std::pair<std::string, std::string>{"p.x", "p.x"}, {"p.x", "./p.x"}, {"p.x", "../" + dir.path().filename().string() + "/p.x"}}) {
    expectRun(report("--html " + html + " --svg " + svg + " trace.txt"), 1, "",
              "velmark-report: --html and --svg name the same file: " + svg + "\n", html + " " + svg);
    EXPECT_FALSE(exists("p.x"));
  }
  dir.write("q.x", "kept");
  expectRun(report("--html q.x --svg ./q.x trace.txt"), 1, "", "velmark-report: --html and --svg name the same file: ./q.x\n",
            "existing");
  EXPECT_EQ(file("q.x"), "kept");
  ASSERT_EQ(report("--html p.html --svg p.svg trace.txt").status, 0);
}

// The (id, severity) of each finding of a JSON report, in their order.
std::vector<std::pair<std::string, std::string>> findingsOf(const std::string& json) {
  std::vector<std::pair<std::string, std::string>> found;
  const std::string key = "{\"id\": \"";
  const std::string between = "\", \"severity\": \"";
  for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
    at += key.size();
    const std::size_t idEnd = json.find('"', at);
    const std::size_t severity = idEnd + between.size();
    found.emplace_back(json.substr(at, idEnd - at), json.substr(severity, json.find('"', severity) - severity));
  }
  return found;
}

// The ids of the findings that fail a check, each once.
std::vector<std::string> failingIds(const std::string& json) {
  std::vector<std::string> ids;
  for (const auto& [id, severity] : findingsOf(json)) {
    if (severity != "note" && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Healthy conditions: rates from 8 to 48 kHz, common or not; jitter up to 200 ms;
// loss up to 15 %, spread or in bursts; a buffer that inserts and drops whole frames
// or one that time-scales them.
std::vector<testing::JbmCondition> healthyConditions() {
  std::vector<testing::JbmCondition> conditions;
  std::uint32_t seed = 1;
  for (const std::uint32_t rate : {8000u, 11025u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
    for (const double jitter : {0.0, 20.0, 60.0, 100.0, 150.0, 200.0}) {
      for (const double loss : {0.0, 1.0, 3.0, 5.0, 10.0, 15.0}) {
        conditions.push_back({rate, jitter, loss, seed % 2 == 0, seed / 2 % 2 == 0, seed});
        ++seed;
      }
    }
  }
  return conditions;
}

std::string describe(const testing::JbmCondition& c) {
  return std::to_string(c.rate) + " Hz, jitter " + std::to_string(static_cast<int>(c.jitterMs)) + " ms, loss " +
         std::to_string(static_cast<int>(c.lossPercent)) + " %" + (c.burstyLoss ? " in bursts" : "") +
         (c.timeScaling ? ", time-scaled" : "") + ", seed " + std::to_string(c.seed);
}

// The page as a lab reads it: the item table's IN and OUT named so, the item axis
// ticked at whole items, every element id once, and no "-0.000" from offsets that
// are zero but for the last bit of the times' sums.
TEST_F(Report, ThePageReadsAsALabReadsIt) {
  std::string trace = "# frame;rtpTs;rcvTime;playTime;concealed\n";
  char line[100];
  for (int k = 0; k < 500; ++k) {
    // Items 1 and 2 with a stretch of concealment each: two findings of one id.
    const bool concealed = (k >= 100 && k < 130) || (k >= 200 && k < 230);
    const double play = 20 * k + 100.3 + (k % 7 == 3 ? 5 : 0);
    if (concealed) {
      std::snprintf(line, sizeof line, "%d;-1;-1;%.1f;1\n", k, play);
    } else {
      std::snprintf(line, sizeof line, "%d;%d;%.1f;%.1f;0\n", k, 20 * k, 20 * k + 30.3, play);
    }
    trace += line;
  }
  dir.write("t.txt", trace);
  dir.write("u.txt",
            "astrip -sample -start 0 -n 48000 cat.raw one.raw\nastrip -sample -start 48000 -n 48000 cat.raw two.raw\n"
            "astrip -sample -start 96000 -n 48000 cat.raw three.raw\n");
  ASSERT_EQ(report("--fs 16000 --items u.txt --html page.html t.txt").status, 0);
  const std::string page = file("page.html");
  EXPECT_NE(page.find("item-concealment</b> (line 2, item 2)"), std::string::npos);
  EXPECT_NE(page.find("<th>IN</th><th>OUT</th>"), std::string::npos);
  EXPECT_EQ(page.find("token"), std::string::npos);
  EXPECT_EQ(page.find("-0.000"), std::string::npos);
  EXPECT_NE(report("t.txt").out.find("play-out offset (ms)        min 0.000  mean"), std::string::npos);
  std::vector<std::string> ids;
  for (std::size_t at = page.find("id=\""); at != std::string::npos; at = page.find("id=\"", at + 1)) {
    ids.push_back(page.substr(at + 4, page.find('"', at + 4) - at - 4));
  }
  std::vector<std::string> unique = ids;
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end()) << joined(ids);
  // The item axis's tick labels (below each panel, under the frame): items 1, 2, 3.
  const std::string bars = page.substr(page.find("<svg id=\"plot-item-bars\""));
  std::vector<std::string> labels;
  for (std::size_t at = bars.find("text-anchor=\"middle\">"); at != std::string::npos && at < bars.find("</svg>");
       at = bars.find("text-anchor=\"middle\">", at + 1)) {
    labels.push_back(bars.substr(at + 21, bars.find('<', at) - at - 21));
  }
  EXPECT_EQ(joined(labels), joined({"1", "2", "3", "item, in file order", "1", "2", "3", "item, in file order"}));
}

// The comparison of many traces draws each delay CDF in a colour and dash of its
// own, also past the twentieth, and its legend shows the same.
TEST_F(Report, TheComparisonTellsEveryTraceApart) {
  std::string names;
  for (int t = 0; t < 24; ++t) {
    // Appended rather than "c" + ...: GCC 12 at -O3 warns of an overlap that cannot be.
    std::string name = "c";
    name += std::to_string(t) + ".txt";
    dir.write(name, file(kExamples + "/trace.txt"));
    names += " " + name;
  }
  ASSERT_EQ(report("--html page.html" + names).status, 0);
  const std::string page = file("page.html");
  const std::string plot = page.substr(page.find("<svg id=\"plot-cdfs\""), page.find("</svg>", page.find("<svg id=\"plot-cdfs\"")) -
                                                                             page.find("<svg id=\"plot-cdfs\""));
  const auto styles = [&](const std::string& part) {
    std::vector<std::string> found;
    for (std::size_t at = part.find(" stroke=\""); at != std::string::npos; at = part.find(" stroke=\"", at + 1)) {
      const std::size_t end = part.find("fill=\"none\"", at);
      const std::size_t close = part.find('>', at);
      if (end < close) found.push_back(part.substr(at, end - at));
    }
    return found;
  };
  const std::string data = plot.substr(plot.find("<g class=\"data\">"), plot.find("<g class=\"legend\"") - plot.find("<g class=\"data\">"));
  std::vector<std::string> curves = styles(data);
  ASSERT_EQ(curves.size(), 24u) << data.substr(0, 2000);
  std::sort(curves.begin(), curves.end());
  EXPECT_EQ(std::unique(curves.begin(), curves.end()), curves.end()) << joined(curves);
  EXPECT_NE(plot.find("stroke-width=\"2\" stroke-dasharray=\"7 4\"/>"), std::string::npos);  // a dashed key in the legend
}

// The check on impaired but correct conditions: the notes describe them, and none
// fails it.
TEST_F(Report, HealthyConditionsPassTheCheck) {
  std::size_t falseAlarms = 0, withNotes = 0, conditions = 0, driftNotes = 0;
  for (const testing::JbmCondition& c : healthyConditions()) {
    const testing::JbmRun run = testing::simulateCondition(c);
    dir.write("t.txt", run.trace);
    dir.write("u.txt", run.items);
    const RunResult r = report("--check --json --fs " + std::to_string(c.rate) + " --items u.txt t.txt");
    ++conditions;
    if (r.status != 0) {
      ++falseAlarms;
      ADD_FAILURE() << describe(c) << ": exit " << r.status << ", " << joined(failingIds(r.out)) << "\n" << r.err
                    << r.out.substr(0, 3000);
    }
    const auto found = findingsOf(r.out);
    withNotes += std::any_of(found.begin(), found.end(), [](const auto& f) { return f.second == "note"; }) ? 1 : 0;
    // No clock runs apart in these conditions, however much the delay wanders.
    if (std::any_of(found.begin(), found.end(), [](const auto& f) { return f.first == "trace-clock-drift"; })) {
      ++driftNotes;
      ADD_FAILURE() << describe(c) << ": trace-clock-drift\n" << r.out.substr(0, 3000);
    }
  }
  std::printf("healthy conditions: %zu, false alarms: %zu, with notes: %zu, trace-clock-drift notes: %zu\n", conditions,
              falseAlarms, withNotes, driftNotes);
  EXPECT_EQ(falseAlarms, 0u);
  EXPECT_EQ(driftNotes, 0u);
  // The impairments are there to be seen: heavy loss conceals whole stretches of items.
  EXPECT_GT(withNotes, conditions / 4);
}

// The trace's data lines, split into their fields.
std::vector<std::vector<std::string>> traceRows(const std::string& trace) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ';');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

std::string traceOf(const std::vector<std::vector<std::string>>& rows) {
  std::string text = "# frame;rtpTs;rcvTime;playTime;concealed\n";
  for (const auto& fields : rows) text += fields[0] + ";" + fields[1] + ";" + fields[2] + ";" + fields[3] + ";" + fields[4] + "\n";
  return text;
}

// The first row whose timestamp reaches `ms`.
std::size_t rowAt(const std::vector<std::vector<std::string>>& rows, double ms) {
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k][1] != "-1" && std::stod(rows[k][1]) >= ms) return k;
  }
  return rows.size();
}

// A loss burst of 1.2 s that swallows a short item whole, in healthy conditions: the
// item is lost to the condition, a note; the check passes.
TEST_F(Report, AnItemLostInALossBurstIsTheCondition) {
  std::size_t conditions = 0, falseAlarms = 0, lost = 0;
  const std::vector<testing::JbmCondition> all = healthyConditions();
  for (std::size_t n = 0; n < all.size(); n += 5) {
    const testing::JbmCondition& c = all[n];
    const testing::JbmRun run = testing::simulateCondition(c);
    // Item 2 split in three: 0.3 s, 0.5 s, the rest; frames from 0.1 s to 1.3 s into it lost.
    const std::uint64_t s = run.starts[1], tenth = c.rate / 10;
    std::string items = run.items;
    const std::string line = "astrip -sample -start " + std::to_string(s) + " -n " + std::to_string(run.lengths[1]) +
                             " cat.raw item2.raw\n";
    const auto itemText = [](std::uint64_t start, std::uint64_t length, const char* name) {
      return "astrip -sample -start " + std::to_string(start) + " -n " + std::to_string(length) + " cat.raw " + name + "\n";
    };
    ASSERT_NE(items.find(line), std::string::npos) << describe(c);
    items.replace(items.find(line), line.size(),
                  itemText(s, 3 * tenth, "a.raw") + itemText(s + 3 * tenth, 5 * tenth, "b.raw") +
                      itemText(s + 8 * tenth, run.lengths[1] - 8 * tenth, "c.raw"));
    auto rows = traceRows(run.trace);
    const double fromMs = static_cast<double>(s) * 1000 / c.rate + 100, toMs = fromMs + 1200;
    for (auto& fields : rows) {
      if (fields[1] != "-1" && std::stod(fields[1]) >= fromMs && std::stod(fields[1]) < toMs) fields[1] = fields[2] = "-1";
    }
    dir.write("t.txt", traceOf(rows));
    dir.write("u.txt", items);
    const RunResult r = report("--check --json --fs " + std::to_string(c.rate) + " --items u.txt t.txt");
    ++conditions;
    if (r.status != 0) {
      ++falseAlarms;
      ADD_FAILURE() << describe(c) << ": exit " << r.status << ", " << joined(failingIds(r.out)) << "\n" << r.out.substr(0, 3000);
    }
    const auto found = findingsOf(r.out);
    lost += std::count(found.begin(), found.end(), std::pair<std::string, std::string>{"item-lost", "note"}) == 1 ? 1 : 0;
  }
  std::printf("conditions with a lost item: %zu, false alarms: %zu, named item-lost: %zu\n", conditions, falseAlarms, lost);
  EXPECT_EQ(falseAlarms, 0u);
  EXPECT_EQ(lost, conditions);
}

// Each fault planted in healthy conditions is caught: the check fails, on the
// finding that names it (and on no finding that misdescribes it).
TEST_F(Report, PlantedFaultsAreCaught) {
  struct Planted {
    std::string trace, items, args;
  };
  using Plant = bool (*)(const testing::JbmRun&, const testing::JbmCondition&, std::uint32_t other, Planted&);
  const struct {
    const char* name;
    std::vector<std::string> ids;  // the first must be among the findings; the others may be
    Plant plant;
    bool perRate = false;  // planted once for every other common rate
  } faults[] = {
      {"a 10 s play-out stall at item 2", {"trace-playout-gap"},
       [](const testing::JbmRun& run, const testing::JbmCondition& c, std::uint32_t, Planted& p) {
         auto rows = traceRows(run.trace);
         for (std::size_t k = rowAt(rows, static_cast<double>(run.starts[1]) * 1000 / c.rate); k < rows.size(); ++k) {
           rows[k][3] = std::to_string(std::stod(rows[k][3]) + 10000);
         }
         p.trace = traceOf(rows);
         return true;
       }},
      {"2 s of lines missing in item 2", {"trace-playout-gap"},
       [](const testing::JbmRun& run, const testing::JbmCondition& c, std::uint32_t, Planted& p) {
         auto rows = traceRows(run.trace);
         const std::size_t from = rowAt(rows, static_cast<double>(run.starts[1]) * 1000 / c.rate + 200);
         rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.begin() + static_cast<std::ptrdiff_t>(from + 100));
         p.trace = traceOf(rows);
         return true;
       }},
      {"the last line cut", {"trace-last-line-cut"},
       [](const testing::JbmRun& run, const testing::JbmCondition& c, std::uint32_t, Planted& p) {
         // Anywhere in the line, its fifth field included: at least a byte of it stays,
         // and its line end goes.
         const std::size_t last = run.trace.rfind('\n', run.trace.size() - 2) + 1;
         const std::size_t length = run.trace.size() - 1 - last;
         p.trace = run.trace.substr(0, last + 1 + c.seed * 7 % length);
         return true;
       }},
      {"the trace cut short", {"item-past-trace-end", "item-failed"},
       [](const testing::JbmRun& run, const testing::JbmCondition&, std::uint32_t, Planted& p) {
         auto rows = traceRows(run.trace);
         rows.resize(rows.size() * 6 / 10);
         p.trace = traceOf(rows);
         return true;
       }},
      {"an item of length 0", {"item-empty"},
       [](const testing::JbmRun& run, const testing::JbmCondition&, std::uint32_t, Planted& p) {
         const std::string line = " -n " + std::to_string(run.lengths[1]) + " cat.raw item2.raw";
         p.items.replace(p.items.find(line), line.size(), " -n 0 cat.raw item2.raw");
         return true;
       }},
      {"a number garbled", {"item-field-garbled"},
       [](const testing::JbmRun& run, const testing::JbmCondition&, std::uint32_t, Planted& p) {
         const std::string start = "-start " + std::to_string(run.starts[1]) + " ";
         p.items.replace(p.items.find(start), start.size(), "-start " + std::to_string(run.starts[1]) + "x5 ");
         return true;
       }},
      // Its first items, ending before half of the trace.
      {"the items of a shorter condition", {"segmentation-ends-early", "fs-suspect"},
       [](const testing::JbmRun& run, const testing::JbmCondition&, std::uint32_t, Planted& p) {
         const std::uint64_t total = run.starts.back() + run.lengths.back();
         std::size_t kept = 0;
         while (kept < run.starts.size() && run.starts[kept] + run.lengths[kept] < total / 2) ++kept;
         if (kept == 0) return false;
         std::size_t cut = 0;
         for (std::size_t k = 0; k < kept; ++k) cut = p.items.find('\n', cut) + 1;
         p.items.resize(cut);
         return true;
       }},
      {"another rate given", {"fs-suspect", "item-failed"},
       [](const testing::JbmRun&, const testing::JbmCondition& c, std::uint32_t other, Planted& p) {
         p.args = "--fs " + std::to_string(other);
         return other != c.rate;
       },
       true},
      // Its items start before the first timestamp, far enough for velmark to fail some.
      {"timestamps in samples", {"trace-timestamp-units", "item-failed"},
       [](const testing::JbmRun& run, const testing::JbmCondition& c, std::uint32_t, Planted& p) {
         auto rows = traceRows(run.trace);
         for (auto& fields : rows) {
           if (fields[1] != "-1") fields[1] = std::to_string(std::stoll(fields[1]) * c.rate / 1000);
         }
         p.trace = traceOf(rows);
         return true;
       }},
  };
  const std::vector<std::uint32_t> common = {8000, 16000, 32000, 44100, 48000};
  const std::vector<testing::JbmCondition> all = healthyConditions();
  for (const auto& fault : faults) {
    std::size_t planted = 0, caught = 0;
    for (std::size_t n = 0; n < all.size(); n += 5) {
      const testing::JbmCondition& c = all[n];
      const bool commonRate = std::find(common.begin(), common.end(), c.rate) != common.end();
      const testing::JbmRun run = testing::simulateCondition(c);
      for (const std::uint32_t other : fault.perRate ? common : std::vector<std::uint32_t>{c.rate}) {
        Planted p{run.trace, run.items, "--fs " + std::to_string(c.rate)};
        if ((fault.perRate && !commonRate) || !fault.plant(run, c, other, p)) continue;
        dir.write("t.txt", p.trace);
        dir.write("u.txt", p.items);
        const RunResult r = report("--check --json --items u.txt " + p.args + " t.txt");
        const std::vector<std::string> failing = failingIds(r.out);
        const auto has = [&](const char* id) { return std::find(failing.begin(), failing.end(), id) != failing.end(); };
        // Items that end where another common rate would make them fill the trace are
        // told as that rate.
        const bool named = has(fault.ids[0].c_str()) ||
                           (fault.ids[0] == std::string("item-past-trace-end") && has("item-failed")) ||
                           (fault.ids[0] == std::string("segmentation-ends-early") && has("fs-suspect"));
        const bool onlyThose = std::all_of(failing.begin(), failing.end(), [&](const std::string& id) {
          return std::find(fault.ids.begin(), fault.ids.end(), id) != fault.ids.end();
        });
        // The rate that the items were made at is the one named.
        const std::string made = std::to_string(c.rate);
        const bool rateNamed = !fault.perRate || r.out.find(made + " Hz: was " + made + " meant?") != std::string::npos;
        ++planted;
        if (r.status == 1 && named && onlyThose && rateNamed) {
          ++caught;
        } else {
          ADD_FAILURE() << fault.name << " in " << describe(c) << " (" << p.args << "): exit " << r.status << ", "
                        << joined(failing) << "\n" << r.out.substr(0, 2000);
        }
      }
    }
    std::printf("%s: %zu planted, %zu caught\n", fault.name, planted, caught);
    EXPECT_GT(planted, 0u) << fault.name;
  }
}

}  // namespace
}  // namespace velmark
