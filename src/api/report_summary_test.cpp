/*
 * Checks that the routes to a report summary agree: the struct from a stored trace, the struct
 * from a file, and the JSON document. Traces and items are written to a scratch directory,
 * summarized by each route, and the two structs compared field by field through the expectSame
 * overloads, while the document is searched for selected fields. Separate cases pin the exact
 * findings, the figures of a small trace built from columns, and the messages and codes of failing
 * calls.
 */
#include "report_summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "api_test_support.hpp"

namespace velmark {
namespace {

using apitest::Scratch;

TEST(ReportSummary, TheJsonDocumentOfTheReport) {
  Scratch scratch;
  const std::string trace = scratch.write("t.txt", apitest::steadyTraceText(401));
  // The item starts at sample 0 and lasts 16000, one second at the rate used below.
  const std::string items = scratch.write("u.txt", "a b c 0 e 16000 in.raw one.raw\n");
  const std::optional<std::string> plain = reportSummaryFile(trace);
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find("\"frames\": 401"), std::string::npos) << *plain;
  const std::optional<std::string> withItems = reportSummaryFile(trace, 16000, items);
  ASSERT_TRUE(withItems);
  EXPECT_NE(withItems->find("one.raw"), std::string::npos) << *withItems;
  std::vector<std::string> messages;
  // Trace and items are both good here, so the rate of 0 is the sole reason for refusal, and the
  // comparison shows that nothing else is reported.
  EXPECT_FALSE(reportSummaryFile(trace, 0, items, collectMessages(messages)));
  EXPECT_EQ(messages, (std::vector<std::string>{"No summary: items need a rate above 0\n"}));
  // The collecting sink appends, so the vector has to be emptied before the next exact comparison.
  messages.clear();
  EXPECT_FALSE(reportSummaryFile(trace, 16000, scratch.path("none.txt"), collectMessages(messages)));
  EXPECT_EQ(messages, (std::vector<std::string>{"Failed to read undo_concat input file:" + scratch.path("none.txt") + "\n"}));
}

// Equal, NaN included.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The doubles go through same, because an empty set has NaN throughout and NaN never equals itself
// under EXPECT_EQ.
void expectSame(const SummaryDistribution& a, const SummaryDistribution& b) {
  EXPECT_EQ(a.count, b.count);
  for (const auto field : {&SummaryDistribution::min, &SummaryDistribution::mean, &SummaryDistribution::p50,
                           &SummaryDistribution::p95, &SummaryDistribution::p99, &SummaryDistribution::max}) {
    EXPECT_TRUE(same(a.*field, b.*field)) << a.*field << " " << b.*field;
  }
}

// Compares every field of the two summaries, nested structs included. A field added to one of the
// structs goes unchecked until it is added here too.
void expectSame(const ReportSummary& a, const ReportSummary& b) {
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.verdict, b.verdict);
  // Only the unsigned counts share this vector, since its element type is deduced from one common
  // type; the signed rtpWraps and frameMs are compared on their own below.
  EXPECT_EQ(std::vector({a.errors, a.warnings, a.notes, a.frames, a.timestamped, a.concealed, a.dropped, a.inserted}),
            std::vector({b.errors, b.warnings, b.notes, b.frames, b.timestamped, b.concealed, b.dropped, b.inserted}));
  // The sizes must agree before the loop indexes both vectors. A failed ASSERT leaves only this
  // helper, so the calling test carries on.
  ASSERT_EQ(a.findings.size(), b.findings.size());
  for (std::size_t k = 0; k < a.findings.size(); ++k) {
    const SummaryFinding& f = a.findings[k];
    const SummaryFinding& g = b.findings[k];
    EXPECT_EQ(std::vector({f.id, f.severity, f.message, f.hint}), std::vector({g.id, g.severity, g.message, g.hint}));
    EXPECT_EQ(f.line, g.line);
    EXPECT_EQ(f.item, g.item);
  }
  EXPECT_EQ(a.rtpWraps, b.rtpWraps);
  EXPECT_EQ(a.frameMs, b.frameMs);
  EXPECT_TRUE(same(a.sentMs, b.sentMs) && same(a.playedMs, b.playedMs) && same(a.stretch, b.stretch));
  expectSame(a.delayMs, b.delayMs);
  expectSame(a.offsetMs, b.offsetMs);
  const SummaryJitterBuffer& j = a.jitterBuffer;
  const SummaryJitterBuffer& k = b.jitterBuffer;
  EXPECT_EQ(std::vector({j.accelerated, j.stretched, j.jitterFrames}), std::vector({k.accelerated, k.stretched, k.jitterFrames}));
  // A list of member pointers lets one loop cover the floating-point figures and print the pair
  // that differs; as some may be NaN, they too are compared with same.
  for (const auto field : {&SummaryJitterBuffer::removedMs, &SummaryJitterBuffer::addedMs,
                           &SummaryJitterBuffer::removedPercent, &SummaryJitterBuffer::addedPercent,
                           &SummaryJitterBuffer::expandMs, &SummaryJitterBuffer::expandPercent,
                           &SummaryJitterBuffer::clockDriftPpm, &SummaryJitterBuffer::clockDriftUncertaintyPpm,
                           &SummaryJitterBuffer::jitterMs, &SummaryJitterBuffer::jitterMeanMs,
                           &SummaryJitterBuffer::jitterMaxMs}) {
    EXPECT_TRUE(same(j.*field, k.*field)) << j.*field << " " << k.*field;
  }
  EXPECT_EQ(a.withItems, b.withItems);
  EXPECT_EQ(a.fs, b.fs);
  ASSERT_EQ(a.items.size(), b.items.size());
  for (std::size_t k = 0; k < a.items.size(); ++k) {
    const SummaryItem& i = a.items[k];
    const SummaryItem& j = b.items[k];
    EXPECT_EQ(std::vector({i.token7, i.token8, i.failure}), std::vector({j.token7, j.token8, j.failure}));
    EXPECT_EQ(std::vector({i.line, i.mappedStart, i.mappedLength, i.concealed, i.dropped}),
              std::vector({j.line, j.mappedStart, j.mappedLength, j.concealed, j.dropped}));
    EXPECT_EQ(i.mapped, j.mapped);
    EXPECT_TRUE(same(i.sentStart, j.sentStart) && same(i.sentLength, j.sentLength) && same(i.changeMs, j.changeMs) &&
                same(i.changePercent, j.changePercent) && same(i.delayMinMs, j.delayMinMs) &&
                same(i.delayMaxMs, j.delayMaxMs));
  }
}

// The stored trace says what one pass over its file says, the findings about the
// file's text included; each case's findings are those of velmark-report --json.
TEST(ReportSummary, OfAStoredTraceAsOfItsFile) {
  // The steady trace has 401 frames, 20 ms apart, the last at 8000. The cut line therefore
  // continues it at 8020, and the concealed case resumes at 8060 after two lines of -1 that fill
  // the places of 8020 and 8040.
  const std::string steady = apitest::steadyTraceText(401);
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> ids;  // the findings, in order
  } cases[] = {
      {"plain", steady, {}},
      // The header reads as a frame of timestamp 0, so the frames start at 20.
      {"header", "rtp;rcv;play;x;y\n" + steady.substr(steady.find("\n1;") + 1), {"trace-header-without-hash"}},
      {"data after the end", steady + "\n7;9000;9050;9100;0\n", {"trace-data-after-end"}},
      {"last line cut", steady + "401;8020", {"trace-last-line-cut"}},
      {"concealed", steady + "1;-1;-1;8120;0\n2;-1;-1;8140;0\n3;8060;8110;8160;0\n", {}},
  };
  Scratch scratch;
  // At 16000 samples per second the items cover 0 to 1 s and 3 to 5 s of an 8 s trace, while the
  // third starts at 9e9 samples, or 562500 s, far beyond its end, and must fail to map.
  const std::string items =
      scratch.write("u.txt", "a b c 0 e 16000 in.raw one.raw\na b c 48000 e 32000 in.raw two.raw\n"
                             "a b c 9e9 e 160 in.raw far.raw\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.write("t.txt", c.text);
    for (const bool withItems : {false, true}) {
      const std::optional<std::string> itemsPath = withItems ? std::optional(items) : std::nullopt;
      // The rate is 0 in the runs without items, which is allowed; only items need a rate.
      const std::uint32_t Fs = withItems ? 16000 : 0;
      const std::optional<TraceData> trace = readTraceFile(path);
      ASSERT_TRUE(trace);
      // The stored trace was read from this same path, so even the trace names in the two
      // summaries have to match.
      const std::optional<ReportSummary> stored = reportSummary(*trace, Fs, itemsPath);
      const std::optional<ReportSummary> file = reportSummary(path, Fs, itemsPath);
      ASSERT_TRUE(stored && file);
      expectSame(*stored, *file);
      std::vector<std::string> ids;
      for (const SummaryFinding& f : file->findings) {
        // Findings tied to an item are left out, so one expected list serves the runs with and
        // without items.
        if (f.item == 0) ids.push_back(f.id);
      }
      EXPECT_EQ(ids, c.ids);
      const std::optional<std::string> json = reportSummaryFile(path, Fs, itemsPath);
      ASSERT_TRUE(json);
      // The comma after the number makes the match exact: without it, a search for 40 would also
      // succeed on 401.
      EXPECT_NE(json->find("\"frames\": " + std::to_string(file->frames) + ","), std::string::npos);
      EXPECT_NE(json->find("\"verdict\": \"" + file->verdict + "\""), std::string::npos);
      if (withItems) {
        ASSERT_EQ(file->items.size(), 3u);
        EXPECT_TRUE(file->items[0].mapped);
        EXPECT_FALSE(file->items[2].mapped);
        // The failure text is searched for as it stands, so this works only while the message
        // holds nothing that JSON escapes.
        EXPECT_NE(json->find("\"failure\": \"" + file->items[2].failure + "\""), std::string::npos);
      }
    }
  }
}

// A segmentation file that holds no item (empty, or of something else) is a warning
// of the summary, of a stored trace as of its file; the items of a healthy one are not.
TEST(ReportSummary, ASegmentationFileWithoutItemsWarns) {
  Scratch scratch;
  const std::string path = scratch.write("t.txt", apitest::steadyTraceText(401));
  // Read once and reused by all cases, since only the segmentation file changes between them.
  const std::optional<TraceData> trace = readTraceFile(path);
  ASSERT_TRUE(trace);
  const struct {
    std::string items;
    std::string verdict;
    std::vector<std::string> ids;
  } cases[] = {
      {"", "warnings", {"segmentation-no-items"}},
      {"root:x:0:0:root:/root:/bin/bash\n", "warnings", {"segmentation-no-items"}},
      {"a b c 0 e 128000 in.raw one.raw\n", "ok", {}},
      // One second of an 8 s trace: the items of a shorter condition.
      {"a b c 0 e 16000 in.raw one.raw\n", "warnings", {"segmentation-ends-early"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    const std::string items = scratch.write("u.txt", c.items);
    const std::optional<ReportSummary> file = reportSummary(path, 16000, items);
    const std::optional<ReportSummary> stored = reportSummary(*trace, 16000, items);
    ASSERT_TRUE(file && stored);
    expectSame(*stored, *file);
    std::vector<std::string> ids;
    // Joining id and severity makes a finding of the right kind but the wrong severity fail the
    // comparison. No finding is filtered out here, so an unexpected one fails it too.
    for (const SummaryFinding& f : file->findings) ids.push_back(f.id + " " + f.severity);
    std::vector<std::string> wanted;
    for (const std::string& id : c.ids) wanted.push_back(id + " warning");
    EXPECT_EQ(ids, wanted);
    EXPECT_EQ(file->verdict, c.verdict);
  }
}

TEST(ReportSummary, OfTracesWithoutAFileAndFailures) {
  // Frames are sent every 20 ms and each is received 10 ms after its timestamp, so jitter and
  // clock drift come out as 0. The play times advance by 20, 30 and 10 ms.
  const std::vector<std::int64_t> rtpTs = {0, 20, 40, 60};
  const std::vector<std::int32_t> rcvTime = {10, 30, 50, 70};
  const std::vector<double> playTime = {60.0, 80.0, 110.0, 120.0};
  const std::optional<TraceData> columns = traceFromColumns(rtpTs, rcvTime, playTime);
  ASSERT_TRUE(columns);
  const std::optional<ReportSummary> s = reportSummary(*columns);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->trace, "");
  EXPECT_EQ(s->frames, 4u);
  EXPECT_EQ(s->frameMs, 20);
  // Play time minus receive time gives 50, 50, 60 and 50 ms. By nearest rank the median is the
  // second of the sorted values, 50.
  EXPECT_EQ(s->delayMs.p50, 50.0);
  // The third frame played 10 ms longer, the fourth as much shorter; the network steady.
  const SummaryJitterBuffer& jb = s->jitterBuffer;
  EXPECT_EQ(std::vector({jb.stretched, jb.accelerated, jb.jitterFrames}), std::vector<std::uint64_t>({1, 1, 4}));
  EXPECT_EQ(std::vector({jb.addedMs, jb.removedMs, jb.jitterMs, jb.jitterMaxMs, jb.clockDriftPpm}),
            std::vector({10.0, 10.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(s->verdict, "ok");
  std::vector<std::string> messages;
  // The items file is never opened, because the rate is checked first; its name needs no file
  // behind it.
  EXPECT_FALSE(reportSummary(*columns, 0, std::string("u.txt"), collectMessages(messages)));
  EXPECT_EQ(messages, (std::vector<std::string>{"No summary: items need a rate above 0\n"}));
  Scratch scratch;
  messages.clear();
  Error failure;
  EXPECT_FALSE(reportSummary(scratch.path("none.txt"), 0, std::nullopt, collectError(failure)));
  EXPECT_EQ(failure.code, ErrorCode::cannotOpen);
  // The code is still cannotOpen although this last message speaks of parsing, as a follow-up
  // message keeps the code of the failure it belongs to.
  EXPECT_EQ(failure.messages.back(), "Failed to parse jbmTraceFile: " + scratch.path("none.txt") + "\n");
}

}  // namespace
}  // namespace velmark
