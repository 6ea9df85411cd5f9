// velmark-run as a lab runs it: conditions simulated through the play-out simulator,
// run whole and compared with the three programs run by hand; the conditions file's
// faults; resuming, --force, an interrupted run; shards and the page step.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cut_fixture.hpp"

namespace velmark {
namespace {

namespace fs = std::filesystem;

// The fields are filled by position in the tests, so their order matters. Leaving out `cut` and
// `verify` gives a condition that is cut and verified; `cut` false leaves the decoded and sent
// columns empty, and `verify` false empties sent alone.
struct Simulated {
  std::string label;
  std::uint32_t rate;
  Playout playout;
  bool cut = true;
  bool verify = true;
  double lateMs = 0;  // the decoded file starts this much after play-out time 0: a fault
};

// A run's output without its last line (how many conditions were run).
std::string verdictLines(const std::string& out) {
  const std::size_t last = out.rfind('\n', out.size() < 2 ? 0 : out.size() - 2);
  return last == std::string::npos ? std::string() : out.substr(0, last + 1);
}

class Run : public Cut {
 protected:
  void SetUp() override {
    Cut::SetUp();
    // The programs are handed to the shell as environment variables, which the command strings
    // quote, so a path with spaces stays one word. The final 1 replaces a value already set.
    setenv("RUN", programUnderTest("VELMARK_RUN_TOOL", VELMARK_RUN_BINARY).c_str(), 1);
    setenv("REPORT", VELMARK_REPORT_BINARY, 1);
    fs::create_directory(dir.path() / "exp");
  }
  // `args` is pasted in unquoted, so one string can carry several options and the shell splits it.
  // Paths in it are relative to the temporary folder.
  RunResult velmarkRun(const std::string& args) { return runShell("\"$RUN\" " + args, dir.path()); }
  // The Windows build reads raw PCM only and does not verify.
  bool raw() const { return cutIsRawOnly(); }
  // simulate() asks this before filling the sent column and byHand() before adding --verify, so
  // the run and the steps by hand agree on which conditions are verified in each build.
  bool verifies(const Simulated& s) const { return s.verify && !raw(); }
  std::string ext() const { return raw() ? ".raw" : ".wav"; }

  // Writes a condition's files into exp/LABEL-*, and returns its line of the
  // conditions file (format column included).
  std::string simulate(const Simulated& s, double seconds = 1.0) {
    const testing::SentItems sent = testing::makeSentItems(s.rate, {seconds, seconds * 1.5, seconds}, s.rate + 3);
    const std::string base = std::string("exp/") + s.label;
    const TestFormat format = raw() ? TestFormat::RawS16le : TestFormat::Wav16;
    testing::writeAudio(path(base + "-sent" + ext()), format, s.rate, sent.samples);
    std::vector<double> decoded = testing::simulatePlayout(sent.samples, s.rate, s.playout);
    decoded.insert(decoded.begin(), static_cast<std::size_t>(s.lateMs * s.rate / 1000), 0.0);
    testing::writeAudio(path(base + "-dec" + ext()), format, s.rate, decoded);
    dir.write(base + "-trace.txt", s.playout.text());
    const std::string decodedName = s.label + "-dec" + ext();
    const std::string e = ext();
    dir.write(base + "-items.txt", sent.undoConcat(decodedName, {"a" + e, "b" + e, "c" + e}));
    return s.label + "," + s.label + "-trace.txt," + s.label + "-items.txt," + std::to_string(s.rate) + "," +
           (s.cut ? decodedName : "") + "," + (s.cut && verifies(s) ? s.label + "-sent" + ext() : "") + "," +
           (raw() ? "s16le" : "") + "\n";
  }
  // Three healthy conditions: ok for the check whatever its limits.
  std::vector<Simulated> three() {
    return {{"steady16", 16000, testing::steadyPlayout(4.0, 80)},
            {"jitter48", 48000, testing::steadyPlayout(4.0, 60)},
            {"maponly", 8000, testing::steadyPlayout(4.0, 40), false}};
  }
  void writeConditions(const std::vector<Simulated>& conditions) {
    std::string csv = "label,trace,items,fs,decoded,sent,format\n";
    for (const Simulated& s : conditions) csv += simulate(s);
    dir.write("exp/conditions.csv", csv);
  }
  // The three programs by hand, from the conditions file's folder, into `into`.
  void byHand(const Simulated& s, const std::string& into, const std::string& check = "") {
    const std::string fs = std::to_string(s.rate);
    const std::string t = s.label + "-trace.txt", u = s.label + "-items.txt";
    fs::create_directories(dir.path() / "exp" / into / "items");
    EXPECT_EQ(runShell("\"$VELMARK\" -file " + fs + " " + t + " " + u + " " + into + "/trim.txt", dir.path() / "exp").status, 0);
    runShell("\"$REPORT\" " + check + "--fs " + fs + " --items " + u + " --json --html " + into + "/report.html " + t + " >" + into +
                 "/report.json",
             dir.path() / "exp");
    if (!s.cut) return;
    const std::string format = raw() ? "--raw s16le " : "";
    const std::string verify =
        verifies(s) ? "--verify " + s.label + "-sent" + ext() + " --sent-items " + u + " --trace " + t + " " : "";
    runShell("\"$CUT\" " + format + "--fs " + fs + " --into " + into + "/items --json " + verify + into + "/trim.txt >" +
                 into + "/cut.json",
             dir.path() / "exp");
  }
  // Every file under `folder`, by its path within it, with its bytes.
  std::map<std::string, std::string> files(const std::string& folder) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir.path() / folder)) {
      if (e.is_regular_file()) all[fs::relative(e.path(), dir.path() / folder).string()] = readFile(e.path().string());
    }
    return all;
  }
  // Every entry under `folder`: files with their bytes, folders and links by kind.
  std::map<std::string, std::string> tree(const std::string& folder) {
    std::map<std::string, std::string> all;
    for (auto e = fs::recursive_directory_iterator(dir.path() / folder); e != fs::recursive_directory_iterator(); ++e) {
      const std::string name = fs::relative(e->path(), dir.path() / folder).string();
      if (e->is_symlink()) all[name] = "link to " + fs::read_symlink(e->path()).string();
      else if (e->is_directory()) all[name] = "folder";
      else all[name] = readFile(e->path().string());
    }
    return all;
  }
  // The lab's layout: each condition's inputs in a folder named like its label, with
  // a notes file beside them; returns the conditions file's line.
  std::string simulateInFolder(const Simulated& s) {
    const std::string line = simulate(s);
    const fs::path into = dir.path() / "exp" / s.label;
    fs::create_directory(into);
    for (const std::string part : {"-trace.txt", "-items.txt", "-dec", "-sent"}) {
      const std::string name = s.label + part + (part.starts_with("-d") || part.starts_with("-s") ? ext() : "");
      fs::rename(dir.path() / "exp" / name, into / name);
    }
    dir.write("exp/" + s.label + "/notes.txt", "what this condition is\n");
    const std::string l = s.label + "/" + s.label;
    return s.label + "," + l + "-trace.txt," + l + "-items.txt," + std::to_string(s.rate) + "," + l + "-dec" + ext() + "," +
           (verifies(s) ? l + "-sent" + ext() : "") + "," + (raw() ? "s16le" : "") + "\n";
  }
  fs::file_time_type made(const std::string& label, const std::string& into = "out") {
    return fs::last_write_time(dir.path() / into / label / "condition.txt");
  }
};

TEST_F(Run, EachConditionIsTheStepsByHand) {
  const std::vector<Simulated> conditions = {{"steady16", 16000, testing::steadyPlayout(4.0, 80)},
                                             {"jitter48", 48000, testing::jitteredPlayout(4.0, 5)},
                                             {"unverified", 16000, testing::jitteredPlayout(4.0, 6), true, false},
                                             {"stretch8", 8000, testing::stretchedPlayout(4.0, 30, 20, 60), false}};
  writeConditions(conditions);
  const RunResult r = velmarkRun("--into out -j 2 exp/conditions.csv");
  expectRun(r, 0,
            "verdict ok (4 conditions: 4 ok, 0 warnings, 0 errors, 0 failed)\n"
            "steady16    ok        check ok, items 3 ok 0 flagged\n"
            "jitter48    ok        check ok, items 3 ok 0 flagged\n"
            "unverified  ok        check ok, items 3 ok 0 flagged\n"
            "stretch8    ok        check ok, items 3 ok 0 flagged\n"
            "4 conditions run, 0 up to date\n",
            "", "velmark-run");
  for (const Simulated& s : conditions) {
    byHand(s, "hand-" + s.label);
    std::map<std::string, std::string> run = files("out/" + s.label);
    EXPECT_TRUE(run.erase("condition.json") && run.erase("condition.txt")) << s.label;
    const std::map<std::string, std::string> hand = files("exp/hand-" + s.label);
    EXPECT_EQ(run.size(), s.cut ? 4u + 3u : 3u) << s.label;
    for (const auto& [name, bytes] : hand) EXPECT_TRUE(run[name] == bytes) << s.label << ": " << name;
    for (const auto& [name, bytes] : run) EXPECT_TRUE(hand.count(name)) << s.label << ": " << name << " not by hand";
  }
  // As many jobs as conditions, or one: the same results, page and summary.
  EXPECT_EQ(velmarkRun("--into one -j 1 exp/conditions.csv").out, r.out);
  EXPECT_EQ(files("one"), files("out"));
  const std::string summary = file("out/summary.json");
  EXPECT_EQ(velmarkRun("--json --into out exp/conditions.csv").out, summary);
  // The check's limits and gates are velmark-report's.
  const std::string gates = "--limit delay-p99-ms=50 --fail-on trace-delay --fail-on item-length-change ";
  const RunResult gated = velmarkRun(gates + "--into gated exp/conditions.csv");
  EXPECT_EQ(gated.status, 1);
  EXPECT_EQ(gated.out.substr(0, gated.out.find('\n')), "verdict warnings (4 conditions: 1 ok, 3 warnings, 0 errors, 0 failed)");
  for (const Simulated& s : conditions) {
    byHand(s, "gated-" + s.label, gates);
    EXPECT_EQ(file("gated/" + s.label + "/report.json"), file("exp/gated-" + s.label + "/report.json")) << s.label;
  }
  EXPECT_TRUE(summary.starts_with("{\"verdict\": \"ok\", \"conditions\": [\n  {\"label\": \"steady16\", \"verdict\": \"ok\""));
}

// A segmentation file shared by conditions names one IN; each condition's own
// decoded file is the one cut.
TEST_F(Run, TheDecodedFileOfTheConditionIsCut) {
  writeConditions({{"steady16", 16000, testing::steadyPlayout(4.0, 80)}});
  // The same audio under a second name: the items file still names steady16-dec, so cut.json can
  // show which of the two was opened while the items come out equal.
  fs::copy_file(dir.path() / ("exp/steady16-dec" + ext()), dir.path() / ("exp/other" + ext()));
  std::string csv = file("exp/conditions.csv");
  const std::string e = ext();
  csv += "shared,steady16-trace.txt,steady16-items.txt,16000,other" + e + "," + (raw() ? "" : "steady16-sent" + e) + "," +
         (raw() ? "s16le" : "") + "\n";
  dir.write("exp/conditions.csv", csv);
  ASSERT_EQ(velmarkRun("--into out exp/conditions.csv").status, 0) << csv;
  const std::string cut = file("out/shared/cut.json");
  EXPECT_NE(cut.find("\"in\": \"other" + ext() + "\""), std::string::npos) << cut;
  EXPECT_EQ(files("out/shared/items"), files("out/steady16/items"));
}

// The verification's judgements reach the condition's verdict, line and entry.
TEST_F(Run, AFaultThatTheCutFindsMarksItsCondition) {
  SKIP_FOR_RAW_ONLY();
  writeConditions({{"clean", 16000, testing::steadyPlayout(4.0, 80)},
                   {"late", 16000, testing::steadyPlayout(4.0, 80), true, true, 10.0}});
  const RunResult r = velmarkRun("--into out exp/conditions.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "verdict errors (2 conditions: 1 ok, 0 warnings, 1 errors, 0 failed)\n"
            "clean  ok        check ok, items 3 ok 0 flagged\n"
            "late   errors    check ok, items 0 ok 3 flagged, decoded-offset\n"
            "2 conditions run, 0 up to date\n");
  const std::string entry = file("out/late/condition.json");
  EXPECT_NE(entry.find("\"decoded_offset_ms\": 10,"), std::string::npos) << entry;
  EXPECT_NE(entry.find("{\"from\": \"cut\", \"id\": \"decoded-offset\", \"severity\": \"error\""), std::string::npos);
  EXPECT_NE(file("out/clean/condition.json").find("\"decoded_offset_ms\": 0,"), std::string::npos);
}

TEST_F(Run, EveryFaultOfTheConditionsFileIsToldAndNothingRuns) {
  writeConditions(three());
  dir.write("exp/bad.csv",
            "label,trace,items,fs,decoded,sent,format\n"
            "steady16,steady16-trace.txt,steady16-items.txt,16000,,,\n"
            "steady16,missing.txt,steady16-items.txt,16 kHz,,,\n"
            "a/b,steady16-trace.txt,steady16-items.txt,16000,,x.wav,\n");
  expectRun(velmarkRun("--into out exp/bad.csv"), 1, "",
            "velmark-run: exp/bad.csv:3: label 'steady16' is also the label of line 2\n"
            "velmark-run: exp/bad.csv:3: trace 'missing.txt' is not a file that can be read\n"
            "velmark-run: exp/bad.csv:3: fs '16 kHz' is not a rate in Hz from 1 to 4294967295\n"
            "velmark-run: exp/bad.csv:4: label 'a/b' may hold only letters, digits, '-', '_' and '.'\n"
            "velmark-run: exp/bad.csv:4: sent 'x.wav' is not a file that can be read\n"
            "velmark-run: exp/bad.csv:4: sent needs decoded: there is no cut to compare with it\n" +
                std::string(raw() ? "velmark-run: exp/bad.csv:4: this build does not verify (it has no FFT library): "
                                    "sent must be empty\n"
                                  : "") +
                "velmark-run: nothing was run\n",
            "faults");
  EXPECT_FALSE(exists("out"));
  const std::string usage =
      "Usage: velmark-run [--into DIR] [-j N] [--shard K/N] [--force] [--json] [--quiet]\n"
      "                   [--limit NAME=VALUE]... [--fail-on NAME]... CONDITIONS.csv\n"
      "       velmark-run --page [--into DIR] [--json] CONDITIONS.csv\n"
      "Try 'velmark-run --help'.\n";
  const std::vector<std::pair<std::string, std::string>> usageErrors = {
      {"", "no conditions file given"},
      {"--shard 3/2 exp/conditions.csv", "--shard needs K/N, 1 <= K <= N, not '3/2'"},
      {"-j0 exp/conditions.csv", "-j needs a number of jobs from 1 to 4096, not '0'"},
      {"-j 00000000001 exp/conditions.csv", "-j needs a number of jobs from 1 to 4096, not '00000000001'"},
      {"--shard 00000000001/2 exp/conditions.csv", "--shard needs K/N, 1 <= K <= N, not '00000000001/2'"},
      {"--page --force exp/conditions.csv", "--page builds the page from results: it takes --into and --json only"},
      {"--limit delay=1 exp/conditions.csv",
       "unknown limit 'delay' (the limits are length-change-percent, length-change-ms, item-concealment-percent, "
       "trace-concealment-percent, delay-p99-ms, late-start-ms, playout-gap-ms, trace-after-items-percent and "
       "clock-drift-ppm)"},
      {"exp/conditions.csv exp/bad.csv", "more than one conditions file: 'exp/bad.csv'"},
  };
  for (const auto& [args, message] : usageErrors) {
    const RunResult r = velmarkRun(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "velmark-run: " + message + "\n") << args;
    EXPECT_TRUE(r.err.ends_with(usage)) << args;
  }
  // Up to ten digits, leading zeros included, as velmark-report reads its -j.
  const RunResult zeros = velmarkRun("-j 0000004096 --shard 0000000001/0000000001 --into out exp/bad.csv");
  EXPECT_EQ(zeros.status, 1);
  EXPECT_EQ(zeros.err, velmarkRun("--into out exp/bad.csv").err);
  EXPECT_FALSE(exists("out"));
}

// The limits --limit takes, with their defaults, in the help: velmark-report's list.
TEST_F(Run, TheHelpListsTheLimits) {
  const RunResult help = velmarkRun("--help");
  EXPECT_EQ(help.status, 0);
  const auto limits = [](const std::string& text) {
    const std::size_t from = text.find("\n  length-change-percent=");
    return from == std::string::npos ? std::string() : text.substr(from + 1, text.find("\n\n", from) - from);
  };
  EXPECT_EQ(limits(help.out),
            "  length-change-percent=1       item-length-change when the change is above this percentage of the sent "
            "length\n"
            "  length-change-ms=20           and above this many ms (the larger of the two counts)\n"
            "  item-concealment-percent=5    item-concealment above this concealed share\n"
            "  trace-concealment-percent=5   trace-concealment above this concealed share\n"
            "  delay-p99-ms=500              trace-delay when the delay's 99th percentile is above this\n"
            "  late-start-ms=1000            trace-starts-late when the first timestamp is at or after this\n"
            "  playout-gap-ms=200            trace-playout-gap when play-out time jumps by more than this\n"
            "  trace-after-items-percent=40  segmentation-ends-early when the trace plays on past the items for more than "
            "this share\n"
            "  clock-drift-ppm=100           trace-clock-drift when the clock drift is above this by more than its "
            "uncertainty\n")
      << help.out;
  EXPECT_EQ(limits(runShell("\"$REPORT\" --help", dir.path()).out), limits(help.out));
}

TEST_F(Run, ResumesWhatIsNotUpToDateAndForceRedoesAll) {
  writeConditions(three());
  const RunResult first = velmarkRun("--into out exp/conditions.csv");
  ASSERT_EQ(first.status, 0) << first.err;
  const auto times = [&] {
    std::vector<fs::file_time_type> t;
    for (const char* label : {"steady16", "jitter48", "maponly"}) t.push_back(made(label));
    return t;
  };
  const std::vector<fs::file_time_type> before = times();
  const std::map<std::string, std::string> results = files("out");
  EXPECT_EQ(velmarkRun("--into out exp/conditions.csv").out, verdictLines(first.out) + "0 conditions run, 3 up to date\n");
  EXPECT_EQ(times(), before) << "up-to-date conditions redone";
  EXPECT_EQ(files("out"), results);

  // An input with another time, and a changed line: those two are redone.
  fs::last_write_time(dir.path() / "exp/jitter48-trace.txt", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  std::string csv = file("exp/conditions.csv");
  csv.replace(csv.find("maponly,maponly-trace.txt,maponly-items.txt,8000"), 48,
              "maponly,maponly-trace.txt,maponly-items.txt,16000");
  dir.write("exp/conditions.csv", csv);
  const RunResult second = velmarkRun("--into out exp/conditions.csv");
  const std::vector<fs::file_time_type> after = times();
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NE(after[1], before[1]);
  EXPECT_NE(after[2], before[2]);
  EXPECT_NE(file("out/maponly/trim.txt"), results.at("maponly/trim.txt"));

  // Another limit for the check changes every result; --force redoes them anyway.
  velmarkRun("--limit length-change-ms=30 --into out exp/conditions.csv");
  const std::vector<fs::file_time_type> limited = times();
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NE(limited[k], after[k]) << k;
  velmarkRun("--force --limit length-change-ms=30 --into out exp/conditions.csv");
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NE(times()[k], limited[k]) << k;
  for (const auto& e : fs::directory_iterator(dir.path() / "out")) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".velmark-run")) << e.path();
  }
}

TEST_F(Run, AFailingConditionIsMarkedAndTheOthersRun) {
  std::vector<Simulated> conditions = three();
  writeConditions(conditions);
  std::string csv = file("exp/conditions.csv");
  dir.write("exp/broken-trace.txt", "0;0;0;20;0\n1;20;10;10;0\n");  // play-out goes back
  dir.write("exp/short-items.txt", "astrip -sample -start 0 -n 64000 x y\nastrip -sample -start 9000000 -n 10 x z\n");
  csv += "broken,broken-trace.txt,steady16-items.txt,16000,,,\n";
  csv += "late,steady16-trace.txt,short-items.txt,16000,steady16-dec" + ext() + ",," + (raw() ? "s16le" : "") + "\n";
  dir.write("exp/conditions.csv", csv);
  const RunResult r = velmarkRun("--into out exp/conditions.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "verdict failed (5 conditions: 3 ok, 0 warnings, 0 errors, 2 failed)\n"
            "steady16  ok        check ok, items 3 ok 0 flagged\n"
            "jitter48  ok        check ok, items 3 ok 0 flagged\n"
            "maponly   ok        check ok, items 3 ok 0 flagged\n"
            "broken    failed    check failed, items 0 ok 0 flagged, map failed\n"
            "late      failed    check errors, items 1 ok 1 flagged, map failed, not cut\n"
            "5 conditions run, 0 up to date\n");
  EXPECT_NE(r.err.find("broken: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("late: Failed to map position for item in line 2"), std::string::npos) << r.err;
  EXPECT_FALSE(exists("out/late/trim.txt"));
  EXPECT_TRUE(exists("out/late/report.json"));
  const std::string summary = file("out/summary.json");
  EXPECT_NE(summary.find("{\"label\": \"late\", \"verdict\": \"failed\""), std::string::npos);
  // The failed ones are tried again, the others kept.
  const fs::file_time_type kept = made("steady16");
  const fs::file_time_type failed = made("late");
  EXPECT_EQ(velmarkRun("--into out exp/conditions.csv").out, verdictLines(r.out) + "2 conditions run, 3 up to date\n");
  EXPECT_EQ(made("steady16"), kept);
  EXPECT_NE(made("late"), failed);
}

// What the lab sees of a condition that fails to map: velmark's own messages, then
// the check's findings on them, the unit of velmark's bare start and the rate meant.
TEST_F(Run, AConditionThatFailsToMapSaysWhy) {
  dir.write("exp/trace.txt", testing::steadyPlayout(12.0, 80).text());
  dir.write("exp/items.txt", "astrip -sample -start 0 -n 64000 x a\nastrip -sample -start 64000 -n 64000 x b\n"
                             "astrip -sample -start 128000 -n 64000 x c\n");
  dir.write("exp/conditions.csv", "label,trace,items,fs\nslow,trace.txt,items.txt,8000\nright,trace.txt,items.txt,16000\n");
  expectRun(velmarkRun("--into out exp/conditions.csv"), 1,
            "verdict failed (2 conditions: 1 ok, 0 warnings, 0 errors, 1 failed)\n"
            "slow   failed    check errors, items 2 ok 1 flagged, map failed\n"
            "right  ok        check ok, items 3 ok 0 flagged\n"
            "2 conditions run, 0 up to date\n",
            "slow: Invalid item start position specified: 16\n"
            "slow: Failed to map position for item in line 3: s=128000.000000 m=64000.000000\n"
            "slow: Failed to process undo_concat file!\n"
            "slow: velmark-run: item 3 starts at 16.0 s; the trace ends at 12.0 s (velmark's start position 16 is in "
            "seconds: sample 128000 at 8000 Hz). The items do not fit the trace at 8000 Hz but do at 16000 Hz: was "
            "16000 meant?\n",
            "wrong rate");
  // Far past the trace at a common rate: no rate is suspected, the rest is said.
  dir.write("exp/far.txt", "astrip -sample -start 0 -n 64000 x a\nastrip -sample -start 642309 -n 16000 x b\n");
  dir.write("exp/conditions.csv", "label,trace,items,fs\nfar,trace.txt,far.txt,16000\n");
  const RunResult far = velmarkRun("--into out exp/conditions.csv");
  EXPECT_EQ(far.status, 1);
  EXPECT_EQ(far.err,
            "far: Invalid item start position specified: 40.1443\n"
            "far: Failed to map position for item in line 2: s=642309.000000 m=16000.000000\n"
            "far: Failed to process undo_concat file!\n"
            "far: velmark-run: item 2 starts at 40.1 s; the trace ends at 12.0 s (velmark's start position 40.1443 is "
            "in seconds: sample 642309 at 16000 Hz)\n");
  // A trace whose data ends early: the check's finding on it says why.
  const std::string whole = file("exp/trace.txt");
  const std::size_t at = whole.find("\n300;") + 1;
  // Built anew rather than insert(): GCC 12 at -O3 warns of an overlap insert cannot have.
  const std::string blank = whole.substr(0, at) + "\n" + whole.substr(at);
  dir.write("exp/blank.txt", blank);
  dir.write("exp/conditions.csv", "label,trace,items,fs\nblank,blank.txt,items.txt,16000\n");
  const RunResult early = velmarkRun("--into out exp/conditions.csv");
  EXPECT_EQ(early.err.substr(early.err.rfind("blank: velmark-run")),
            "blank: velmark-run: item 3 starts at 8.0 s; the trace ends at 6.0 s (velmark's start position 8 is in "
            "seconds: sample 128000 at 16000 Hz). 300 data lines follow line 302, which has fewer than five fields "
            "and ends the data; velmark reads none of them.\n")
      << early.err;
  // velmark's own messages stay as they are.
  const RunResult velmark = runShell("\"$VELMARK\" -file 16000 trace.txt far.txt trim.txt", dir.path() / "exp");
  EXPECT_EQ(velmark.err,
            "Invalid item start position specified: 40.1443\n"
            "Failed to map position for item in line 2: s=642309.000000 m=16000.000000\n"
            "Failed to process undo_concat file!\n");
}

// The conditions file as a spreadsheet exports it where the decimal mark is a comma,
// with its own case of the column names and no audio columns; a segmentation file
// that holds no item (empty, or a file of something else) warns.
TEST_F(Run, ASpreadsheetsFileAndConditionsWithoutItems) {
  dir.write("exp/trace.txt", testing::steadyPlayout(12.0, 80).text());
  dir.write("exp/items.txt", "astrip -sample -start 0 -n 64000 x a\nastrip -sample -start 64000 -n 64000 x b\n"
                             "astrip -sample -start 128000 -n 64000 x c\n");
  dir.write("exp/empty.txt", "");
  dir.write("exp/conditions.csv", "\xEF\xBB\xBFLabel;Trace;Items;FS\r\nmapped;trace.txt;items.txt;16000\r\n"
                                  "empty;trace.txt;empty.txt;16000\r\npasswd;trace.txt;/etc/passwd;16000\r\n");
  expectRun(velmarkRun("--into out exp/conditions.csv"), 1,
            "verdict warnings (3 conditions: 1 ok, 2 warnings, 0 errors, 0 failed)\n"
            "mapped  ok        check ok, items 3 ok 0 flagged\n"
            "empty   warnings  check warnings, items 0 ok 0 flagged\n"
            "passwd  warnings  check warnings, items 0 ok 0 flagged\n"
            "3 conditions run, 0 up to date\n",
            "", "semicolons");
  EXPECT_NE(file("out/empty/condition.json")
                .find("\"findings\": [{\"from\": \"check\", \"id\": \"segmentation-no-items\", \"severity\": \"warning\", "
                      "\"item\": null, \"message\": \"The segmentation file holds no item line (a line of eight fields "
                      "or more): velmark maps nothing.\"}]"),
            std::string::npos)
      << file("out/empty/condition.json");
  // velmark itself maps the empty file into an empty one and succeeds, as before.
  expectRun(runShell("\"$VELMARK\" -file 16000 trace.txt empty.txt trim.txt", dir.path() / "exp"), 0, "", "", "velmark");
  EXPECT_EQ(file("exp/trim.txt"), "");
}

// A decoded file that is raw PCM without its format: the cut's message names the
// conditions file's column, not velmark-cut's option.
TEST_F(Run, RawPcmWithoutItsFormatNamesTheColumn) {
  SKIP_FOR_RAW_ONLY();
  writeConditions({{"steady16", 16000, testing::steadyPlayout(4.0, 80), true, false}});
  fs::rename(dir.path() / "exp/steady16-dec.wav", dir.path() / "exp/dec.raw");
  dir.write("exp/raw.csv", "label,trace,items,fs,decoded\nraw,steady16-trace.txt,steady16-items.txt,16000,dec.raw\n");
  std::string dec = file("exp/dec.raw");
  dir.write("exp/dec.raw", dec.substr(44));  // the samples without the WAV header
  const RunResult r = velmarkRun("--into out exp/raw.csv");
  EXPECT_EQ(r.status, 1);
  const std::string why = "dec.raw is not an audio file that this build reads (raw PCM needs the format column)";
  EXPECT_EQ(r.err, "raw: velmark-cut: raw/trim.txt:1: " + why + "\nraw: velmark-cut: raw/trim.txt:2: " + why +
                       "\nraw: velmark-cut: raw/trim.txt:3: " + why + "\n");
  EXPECT_NE(file("out/raw/condition.json").find("\"message\": \"" + why + "\"}"), std::string::npos);
}

// Interrupted while a condition is being written, or after some are done, a run
// leaves each condition whole or absent and no folder of its own behind; the next
// run completes it as if nothing had happened. The moment is certain: on a terminal
// that stops a background job when it writes there, the run stops at its first
// progress line, drawn once its first condition is in place; the signal comes then.
// With one job nothing else is under way; with two, the other job is (as a rule) in
// the middle of a condition, which the signal then cuts short.
TEST_F(Run, AnInterruptedRunLeavesNoHalfCondition) {
  SKIP_FOR_WINDOWS("signals and job control are POSIX's");
  if (runShell("command -v script && command -v bash", dir.path()).status != 0) {
    GTEST_SKIP() << "no script(1) to make a terminal, or no bash";
  }
  // Conditions that take a while to cut (10 MB of items each) but none to make: one
  // decoded file of silence, cut without verifying.
  const Playout playout = testing::steadyPlayout(310.0, 60);
  dir.write("exp/trace.txt", playout.text());
  dir.write("exp/items.txt", "astrip -sample -start 0 -n 1600000 dec.raw a.raw\n"
                             "astrip -sample -start 1600000 -n 1600000 dec.raw b.raw\n"
                             "astrip -sample -start 3200000 -n 1600000 dec.raw c.raw\n");
  dir.write("exp/dec.raw", "");
  fs::resize_file(dir.path() / "exp/dec.raw", 310 * 16000 * 2);
  std::string csv = "label,trace,items,fs,decoded,sent,format\n";
  for (int k = 0; k < 12; ++k) csv += std::string("c") + std::to_string(k) + ",trace.txt,items.txt,16000,dec.raw,,s16le\n";
  dir.write("exp/conditions.csv", csv);
  for (const auto& [jobs, most] : {std::pair{"1", 1u}, {"2", 2u}}) {
    fs::remove_all(dir.path() / "out");
    const RunResult r = testing::runStoppedAtFirstTerminalLine(
        "\"$RUN\" -j " + std::string(jobs) + " --into out exp/conditions.csv >run.out", "INT", dir.path());
    EXPECT_EQ(r.status, 130) << jobs << r.out;
    EXPECT_EQ(file("run.out"), "") << jobs;
    EXPECT_NE(r.out.find("velmark-run: interrupted: the conditions not finished were not written\r\n"), std::string::npos)
        << jobs << r.out;
    std::size_t whole = 0;
    for (const auto& e : fs::directory_iterator(dir.path() / "out")) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.starts_with("c")) << name;
      for (const char* part : {"trim.txt", "report.json", "report.html", "cut.json", "condition.json", "condition.txt"}) {
        EXPECT_TRUE(fs::exists(e.path() / part)) << name << " lacks " << part;
      }
      EXPECT_EQ(std::distance(fs::directory_iterator(e.path() / "items"), fs::directory_iterator()), 3) << name;
      ++whole;
    }
    // The first condition is in place; with one job, it alone.
    EXPECT_GE(whole, 1u) << jobs;
    EXPECT_LE(whole, most) << jobs;
    ASSERT_EQ(velmarkRun("-j 3 --into out exp/conditions.csv").status, 0);
  }
  ASSERT_EQ(velmarkRun("-j 3 --into clean exp/conditions.csv").status, 0);
  EXPECT_EQ(files("out"), files("clean"));
}

// The lab's own layout: an input folder per condition, named like its label. Neither
// a run into that folder (the default) nor one into a folder of the user's files
// touches anything: every clash is told with its line, and nothing is run.
TEST_F(Run, NothingItDidNotWriteIsReplaced) {
  const std::string header = "label,trace,items,fs,decoded,sent,format\n";
  dir.write("exp/conditions.csv", header + simulateInFolder({"data", 16000, testing::steadyPlayout(4.0, 80)}) +
                                      simulateInFolder({"more", 8000, testing::steadyPlayout(4.0, 40)}));
  const std::string nothing = "velmark-run: nothing was run\n";
  struct Case {
    std::string what;
    std::string command;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"the default folder", "cd exp && \"$RUN\" conditions.csv",
       "velmark-run: conditions.csv:2: data exists and is not a result of velmark-run\n"
       "velmark-run: conditions.csv:3: more exists and is not a result of velmark-run\n" + nothing},
      {"--into the inputs' folder", "\"$RUN\" --into exp exp/conditions.csv",
       "velmark-run: exp/conditions.csv:2: exp/data exists and is not a result of velmark-run\n"
       "velmark-run: exp/conditions.csv:3: exp/more exists and is not a result of velmark-run\n" + nothing},
      {"a shard", "\"$RUN\" --shard 2/2 --into exp/ exp/conditions.csv",
       "velmark-run: exp/conditions.csv:3: exp/more exists and is not a result of velmark-run\n" + nothing},
  };
  for (const Case& c : cases) {
    const std::map<std::string, std::string> before = tree("exp");
    const RunResult r = runShell(c.command, dir.path());
    expectRun(r, 1, "", c.err, c.what);
    EXPECT_TRUE(tree("exp") == before) << c.what;
  }
  // What a user keeps in the experiment's folder: a file or a folder named like a
  // label, a link, a page and a summary of their own.
  const auto refused = [&](const std::string& name) { return "velmark-run: " + name + " exists and is not a result of velmark-run\n"; };
  fs::create_directories(dir.path() / "mine/more");
  dir.write("mine/data", "a user's notes\n");
  dir.write("mine/index.html", "<p>my page</p>\n");
  dir.write("mine/summary.json", "{\"mine\": true}\n");
  const std::map<std::string, std::string> before = tree("");
  expectRun(velmarkRun("--into mine exp/conditions.csv"), 1, "",
            "velmark-run: exp/conditions.csv:2: " + refused("mine/data").substr(13) + "velmark-run: exp/conditions.csv:3: " +
                refused("mine/more").substr(13) + refused("mine/index.html") + refused("mine/summary.json") + nothing,
            "a user's files");
  EXPECT_TRUE(tree("") == before);
  fs::remove_all(dir.path() / "mine");
  fs::create_directory(dir.path() / "mine");
  fs::create_directory_symlink(dir.path() / "exp/data", dir.path() / "mine/data");
  dir.write("mine/more", "");
  const std::map<std::string, std::string> linked = tree("");
  expectRun(velmarkRun("--into mine exp/conditions.csv"), 1, "",
            "velmark-run: exp/conditions.csv:2: " + refused("mine/data").substr(13) + "velmark-run: exp/conditions.csv:3: " +
                refused("mine/more").substr(13) + nothing,
            "a link");
  EXPECT_TRUE(tree("") == linked);

  // Into a folder of its own it runs, and its inputs stay as they were.
  const std::map<std::string, std::string> inputs = tree("exp");
  const RunResult r = velmarkRun("--into out exp/conditions.csv");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(tree("exp") == inputs);
  EXPECT_TRUE(file("out/data/condition.txt").starts_with("velmark-run result\n"));
  // Its own results, page and summary it replaces; an input inside them it refuses.
  EXPECT_EQ(velmarkRun("--force --into out exp/conditions.csv").status, 0);
  dir.write("out/data/kept.txt", file("exp/data/data-trace.txt"));
  std::string csv = file("exp/conditions.csv");
  csv.replace(csv.find("data/data-trace.txt"), 19, "../out/data/kept.txt");
  dir.write("exp/conditions.csv", csv);
  const std::map<std::string, std::string> results = tree("out");
  expectRun(velmarkRun("--into out exp/conditions.csv"), 1, "",
            "velmark-run: exp/conditions.csv:2: trace '../out/data/kept.txt' lies in out/data, which this run would replace\n" +
                nothing,
            "an input in a result");
  EXPECT_TRUE(tree("out") == results);
}

// A stored result is read back whole, or the condition is redone.
TEST_F(Run, AStoredResultThatDoesNotParseIsRedone) {
  writeConditions(three());
  ASSERT_EQ(velmarkRun("--into out exp/conditions.csv").status, 0);
  const std::string good = file("out/steady16/condition.json");
  const std::vector<std::pair<std::string, std::string>> spoiled = {
      {"a second verdict", good.substr(0, good.size() - 2) + ", \"verdict\": \"ok\"}\n"},
      {"trailing garbage", good + "}\n"},
      {"cut short", good.substr(0, good.size() / 2)},
      {"a second object", good + good},
      {"a bad escape", std::string(good).replace(good.find("\"line\": \""), 9, "\"line\": \"\\x")},
  };
  for (const auto& [what, text] : spoiled) {
    dir.write("out/steady16/condition.json", text);
    const RunResult r = velmarkRun("--into out exp/conditions.csv");
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_TRUE(r.out.ends_with("\n1 condition run, 2 up to date\n")) << what << r.out;
    EXPECT_EQ(file("out/steady16/condition.json"), good) << what;
    const std::string summary = file("out/summary.json");
    std::size_t verdicts = 0;
    for (std::size_t at = summary.find("\"verdict\": "); at != std::string::npos; at = summary.find("\"verdict\": ", at + 1)) ++verdicts;
    EXPECT_EQ(verdicts, 4u) << what;
  }
  // Healthy ones are kept, and --quiet still shows the verdict.
  const RunResult quiet = velmarkRun("--quiet --into out exp/conditions.csv");
  EXPECT_TRUE(quiet.out.starts_with("verdict ok (3 conditions")) << quiet.out;
  EXPECT_TRUE(quiet.out.ends_with("\n0 conditions run, 3 up to date\n")) << quiet.out;
}

// What makes a condition up to date: the same inputs as they were read, the same
// --fail-on and the same sent file, whatever their times say.
TEST_F(Run, ResumeKeysOnTheInputsAsReadAndOnEveryOption) {
  writeConditions(three());
  ASSERT_EQ(velmarkRun("--into out exp/conditions.csv").status, 0);
  const auto redone = [&](const std::string& options) {
    const RunResult r = velmarkRun(options + "--into out exp/conditions.csv");
    return r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  };
  EXPECT_EQ(redone(""), "0 conditions run, 3 up to date\n");
  // Another --fail-on alone.
  EXPECT_EQ(redone("--fail-on trace-delay "), "3 conditions run, 0 up to date\n");
  EXPECT_EQ(redone("--fail-on trace-delay "), "0 conditions run, 3 up to date\n");
  // An input replaced by another of the same size with the time of the one it
  // replaces, as cp -p, rsync -a and tar x can leave it: only its change time tells.
  const auto replaceKeepingTime = [&](const std::string& name) {
    const fs::path path = dir.path() / "exp" / name;
    const fs::file_time_type old = fs::last_write_time(path);
    std::string bytes = file("exp/" + name);
    bytes[bytes.size() / 2] ^= 1;
    fs::remove(path);
    dir.write("exp/" + name, bytes);
    fs::last_write_time(path, old);
  };
  replaceKeepingTime("jitter48-trace.txt");
  EXPECT_EQ(redone("--fail-on trace-delay "), "1 condition run, 2 up to date\n");
  // The sent file alone.
  if (!raw()) {
    replaceKeepingTime("steady16-sent" + ext());
    const RunResult r = velmarkRun("--fail-on trace-delay --into out exp/conditions.csv");
    EXPECT_TRUE(r.out.ends_with("\n1 condition run, 2 up to date\n")) << r.out;
  }
}

// A condition that fails for a reason of writing leaves its earlier results as they
// were: here every file is limited to a few kB, as a full disk would stop it.
TEST_F(Run, AFailedWriteKeepsTheEarlierResults) {
  SKIP_FOR_WINDOWS("file size limits from the shell");
  writeConditions(three());
  ASSERT_EQ(velmarkRun("--into out exp/conditions.csv").status, 0);
  const std::map<std::string, std::string> before = tree("out");
  const RunResult r = runShell("trap '' XFSZ; ulimit -f 8; \"$RUN\" --force --into out exp/conditions.csv", dir.path());
  EXPECT_EQ(r.status, 1);
  for (const char* label : {"steady16", "jitter48", "maponly"}) {
    EXPECT_NE(r.err.find(std::string("velmark-run: ") + label +
                         ": not written for a reason of writing: its earlier results are kept\n"),
              std::string::npos)
        << r.err;
  }
  // The summary and the page are its own to replace, and the limit stops them too.
  EXPECT_TRUE(r.err.ends_with("velmark-run: failed to write out/summary.json: file too large\n") ||
              r.err.ends_with("velmark-run: failed to write out/index.html: file too large\n"))
      << r.err;
  const std::map<std::string, std::string> after = tree("out");
  for (const char* label : {"steady16/", "jitter48/", "maponly/"}) {
    for (const auto& [name, bytes] : before) {
      if (name.starts_with(label)) {
        EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name;
      }
    }
  }
  for (const auto& [name, bytes] : after) EXPECT_FALSE(name.starts_with(".velmark-run")) << name;
}

// Shards started together into a folder that none of them has made yet.
TEST_F(Run, ShardsStartedTogetherShareTheFolderTheyMake) {
  writeConditions(three());
  std::string command;
  for (int k = 1; k <= 6; ++k) command += "\"$RUN\" -j 1 --shard " + std::to_string(k) + "/6 --into new/a/b exp/conditions.csv >/dev/null 2>err" + std::to_string(k) + " & ";
  const RunResult r = runShell(command + "s=0; for j in 1 2 3 4 5 6; do wait %$j || s=1; done; cat err*; exit $s", dir.path());
  expectRun(r, 0, "", "", "shards");
  expectRun(velmarkRun("--into exp/conditions.csv/x exp/conditions.csv"), 1, "",
            // Windows finds no path through a file.
            std::string("velmark-run: cannot create exp/conditions.csv/x: ") +
                (toolIsWindows() ? "no such file or directory\n" : "not a directory\n"),
            "a file on the way");
}

TEST_F(Run, ShardsAndThePageStepAreOneRun) {
  std::vector<Simulated> conditions = three();
  conditions.push_back({"steady8", 8000, testing::steadyPlayout(4.0, 40)});
  conditions.push_back({"jitter16", 16000, testing::steadyPlayout(4.0, 120)});
  writeConditions(conditions);
  const RunResult whole = velmarkRun("--into whole exp/conditions.csv");
  ASSERT_EQ(whole.status, 0) << whole.err;
  const RunResult one = velmarkRun("--shard 1/2 --into shared exp/conditions.csv");
  const RunResult two = velmarkRun("--shard 2/2 --into shared exp/conditions.csv");
  EXPECT_EQ(one.out,
            "verdict ok (3 conditions: 3 ok, 0 warnings, 0 errors, 0 failed)\n"
            "steady16  ok        check ok, items 3 ok 0 flagged\n"
            "maponly   ok        check ok, items 3 ok 0 flagged\n"
            "jitter16  ok        check ok, items 3 ok 0 flagged\n"
            "3 conditions run, 0 up to date\n");
  EXPECT_EQ(two.status, 0);
  EXPECT_FALSE(exists("shared/index.html") || exists("shared/summary.json"));
  // From another working directory, with the conditions file named another way.
  const RunResult page = runShell("cd exp && \"$RUN\" --page --into ../shared ./conditions.csv", dir.path());
  // The page step runs nothing: the verdict lines only.
  expectRun(page, 0, verdictLines(whole.out), "", "page step");
  EXPECT_EQ(files("shared"), files("whole"));

  // A condition without results is failed on the page, not left out.
  fs::remove_all(dir.path() / "shared/jitter48");
  const RunResult missing = velmarkRun("--page --into shared exp/conditions.csv");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "velmark-run: jitter48: no results, or results of another condition line\n");
  EXPECT_NE(missing.out.find("\njitter48  failed    no results\n"), std::string::npos) << missing.out;

  // A page that may not be replaced is left as it is, and said so.
  fs::permissions(dir.path() / "shared/index.html", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string before = file("shared/index.html");
  const RunResult refused = velmarkRun("--page --into shared exp/conditions.csv");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.ends_with("velmark-run: refused shared/index.html: it is read-only\n")) << refused.err;
  EXPECT_EQ(file("shared/index.html"), before);
  // Nor is a summary of the user's own, nor a link in the page's place.
  fs::permissions(dir.path() / "shared/index.html", fs::perms::owner_write, fs::perm_options::add);
  dir.write("shared/summary.json", "[]\n");
  fs::remove(dir.path() / "shared/index.html");
  // Wine shows a link as the file it leads to: the Windows build sees one of its own.
  if (toolIsWindows()) dir.write("shared/index.html", "<p>my page</p>\n");
  else fs::create_symlink(dir.path() / "whole/index.html", dir.path() / "shared/index.html");
  expectRun(velmarkRun("--page --into shared exp/conditions.csv"), 1, "",
            "velmark-run: shared/index.html exists and is not a result of velmark-run\n"
            "velmark-run: shared/summary.json exists and is not a result of velmark-run\n"
            "velmark-run: nothing was run\n",
            "a user's summary");
  EXPECT_EQ(file("shared/summary.json"), "[]\n");
}

// What the page shows of each condition, from its entry: why a bad one is bad (its
// first finding: the check's error, else the whole cut's, else an item's cut), its
// notes and the worst of them, and figures held to what the trace's times carry.
TEST_F(Run, EachEntrySaysWhyAndShowsItsNotes) {
  SKIP_FOR_RAW_ONLY();
  writeConditions({{"clean", 16000, testing::steadyPlayout(4.0, 80)},
                   {"lossy", 16000, testing::impairedPlayout(4.0, 60, 0.3, 7)},
                   {"late", 16000, testing::steadyPlayout(4.0, 80), true, true, 10.0}});
  std::string csv = file("exp/conditions.csv");
  const std::string clean = file("exp/clean-trace.txt");
  const std::size_t gapAt = clean.find("\n40;") + 1;
  dir.write("exp/gap-trace.txt", clean.substr(0, gapAt) + "\n" + clean.substr(gapAt));
  csv += "gap,gap-trace.txt,clean-items.txt,16000,,,\n";
  dir.write("exp/conditions.csv", csv);
  EXPECT_EQ(velmarkRun("--into out --limit delay-p99-ms=300 exp/conditions.csv").status, 1);
  const struct {
    std::string label, why, notes, worstNote;
  } cases[] = {
      {"clean", "null", "0", "null"},
      {"lossy", "null", "", "\"trace-concealment: "},
      {"late", "\"decoded-offset: ", "0", "null"},
      {"gap", "\"trace-data-after-end: ", "1", "\"item-length-change (item 1): "},
  };
  for (const auto& c : cases) {
    const std::string entry = file("out/" + c.label + "/condition.json");
    EXPECT_NE(entry.find(", \"why\": " + c.why), std::string::npos) << c.label << ": " << entry;
    EXPECT_NE(entry.find(", \"notes\": " + c.notes), std::string::npos) << c.label << ": " << entry;
    EXPECT_NE(entry.find(", \"worst_note\": " + c.worstNote), std::string::npos) << c.label << ": " << entry;
    EXPECT_NE(entry.find(", \"limits\": {\"concealed_percent\": 5, \"delay_p99_ms\": 300, \"length_change_ms\": 20}"),
              std::string::npos) << c.label;
  }
  EXPECT_EQ(file("out/lossy/condition.json").find("\"notes\": 0,"), std::string::npos);
  // No figure carries the float noise of sums of times: at most the microsecond (a
  // millionth for the stretch).
  const std::string summary = file("out/summary.json");
  for (std::size_t at = summary.find('.'); at != std::string::npos; at = summary.find('.', at + 1)) {
    std::size_t digits = 0;
    while (at + 1 + digits < summary.size() && std::isdigit(static_cast<unsigned char>(summary[at + 1 + digits]))) ++digits;
    const bool inNumber = at > 0 && std::isdigit(static_cast<unsigned char>(summary[at - 1]));
    EXPECT_TRUE(!inNumber || digits <= 6) << summary.substr(at > 20 ? at - 20 : 0, 50);
  }
}

}  // namespace
}  // namespace velmark
