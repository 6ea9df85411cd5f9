/*
 * Checks how trace text becomes a list of entries and how that list is then validated and indexed.
 * Text goes through a scratch file into loadTrace, or through an open stream into
 * loadTraceFromStream, and both fill a Trace whose entries carry their line numbers. validateTrace
 * then works on the same Trace in place, unwrapping its timestamps, and indexTrace comes last
 * because validation drops an index built earlier. Failed loads and validations are checked by a
 * false result together with the exact text on stderr, so a changed message breaks these tests as
 * surely as changed logic.
 */
#include "trace.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "fault_streams.hpp"
#include "test_support.hpp"

namespace velmark {
namespace {

using testing::captureStderr;
using testing::ScratchDir;

// What one load gave: its result, the entries it stored and whatever it printed to stderr.
struct Loaded {
  bool ok;
  Trace trace;
  std::string err;
};

// Runs loadTrace on a real file with the given content. The captured text is the return value of
// captureStderr, so the load's own result has to leave the lambda through the reference to
// `result`.
Loaded load(const std::string& content) {
  ScratchDir dir;
  const std::string path = dir.write("trace.txt", content);
  Loaded result{false, {}, {}};
  result.err = captureStderr([&] { result.ok = loadTrace(path, result.trace); });
  return result;
}

// Line numbers show which lines became entries, so one comparison reveals both a line wrongly
// skipped and a line wrongly counted.
std::vector<std::int64_t> lineNumbers(const Trace& trace) {
  std::vector<std::int64_t> numbers;
  for (const auto& e : trace.entries) numbers.push_back(e.lineNumber);
  return numbers;
}

TEST(LoadTrace, ReadsFieldsAndSkipsComments) {
  const Loaded r = load("# header\n7;1000;-1;1020.5;1;x;y\n;;;;;\n1;2;990ms;12.5 ms;0\n#\n3;4;5;1e999;-3\n");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.err, "");
  // Comments give no entry but still count as lines: those at 1 and 5 leave the numbers 2, 3, 4
  // and 6.
  EXPECT_EQ(lineNumbers(r.trace), (std::vector<std::int64_t>{2, 3, 4, 6}));
  const TraceEntry& first = r.trace.entries[0];
  EXPECT_EQ(first.col1Value, 7u);
  EXPECT_EQ(first.rtpTs, 1000);
  EXPECT_EQ(first.rcvTime, -1);
  EXPECT_EQ(first.playTime, 1020.5);
  EXPECT_TRUE(first.col5Flag);
  // A line of nothing but semicolons still has five fields, so it is an entry, and its empty
  // fields read as zero.
  const TraceEntry& empty = r.trace.entries[1];
  EXPECT_EQ(empty.col1Value, 0u);
  EXPECT_EQ(empty.rtpTs, 0);
  EXPECT_EQ(empty.playTime, 0.0);
  EXPECT_FALSE(empty.col5Flag);
  // Text after a number is ignored, with or without a blank before it: "990ms" gives 990 and "12.5
  // ms" gives 12.5.
  EXPECT_EQ(r.trace.entries[2].rcvTime, 990);
  EXPECT_EQ(r.trace.entries[2].playTime, 12.5);
  // 1e999 is too large for a double and becomes infinity; the line is kept and the load succeeds.
  EXPECT_EQ(r.trace.entries[3].playTime, std::numeric_limits<double>::infinity());
  // Any nonzero number sets the flag, here -3.
  EXPECT_TRUE(r.trace.entries[3].col5Flag);
}

// A line with fewer than five fields ends the data quietly, and the good lines after it are not
// read. The cases put three entries before the short line because a load with two fails.
// "1;2;3;4;" has four fields, as the last semicolon opens no new one, while "1;2;3;4;;" has an
// empty fifth and counts. A '#' after a blank starts no comment, so " # 1;2;3" is a data line of
// three fields and ends the data.
TEST(LoadTrace, DataEndsAtTheFirstShortLine) {
  const struct {
    const char* name;
    std::string content;
    std::size_t entries;
  } cases[] = {
      {"empty line", "1;0;0;0;0\n2;20;0;20;0\n3;40;0;40;0\n\n4;60;0;60;0\n5;80;0;80;0\n6;90;0;90;0\n", 3},
      {"four fields", "1;0;0;0;0\n2;20;0;20;0\n3;40;0;40;0\n1;2;3;4\n5;80;0;80;0\n", 3},
      {"trailing semicolon adds no field", "1;0;0;0;0\n2;20;0;20;0\n3;40;0;40;0\n1;2;3;4;\n5;80;0;80;0\n", 3},
      {"empty fifth field counts", "1;0;0;0;0\n2;20;0;20;0\n3;40;0;40;0\n1;2;3;4;;\n", 4},
      {"blank then hash is data", "1;0;0;0;0\n2;20;0;20;0\n3;40;0;40;0\n # 1;2;3\n4;60;0;60;0\n", 3},
      {"last line without line end", "1;0;0;0;0\n2;20;0;20;0\n3;40;0;40;0", 3},
  };
  for (const auto& c : cases) {
    const Loaded r = load(c.content);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.trace.entries.size(), c.entries) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST(LoadTrace, CrLfFilesGiveTheSameEntries) {
  const std::string lf = "# c\n1;0;5;100;1;\n2;20;6;120.25;0\n3;40;7;140;1;\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const Loaded a = load(lf);
  const Loaded b = load(crlf);
  ASSERT_TRUE(a.ok && b.ok);
  // The loop below uses the positions of the first list in both, so the sizes must match before it
  // runs.
  ASSERT_EQ(a.trace.entries.size(), b.trace.entries.size());
  for (std::size_t i = 0; i < a.trace.entries.size(); ++i) {
    const TraceEntry& x = a.trace.entries[i];
    const TraceEntry& y = b.trace.entries[i];
    EXPECT_EQ(x.lineNumber, y.lineNumber);
    EXPECT_EQ(x.rtpTs, y.rtpTs);
    EXPECT_EQ(x.rcvTime, y.rcvTime);
    EXPECT_EQ(x.playTime, y.playTime);
    EXPECT_EQ(x.col5Flag, y.col5Flag);
  }
}

// No content, comments alone and two entries all fail alike, with one message. Together with the
// three-entry cases above this fixes the minimum at three.
TEST(LoadTrace, TooFewEntries) {
  for (const char* content : {"", "# only\n# comments\n", "# c\n1;0;0;0;0\n2;20;0;20;0\n"}) {
    const Loaded r = load(content);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, "jbmTraceFile not valid, contains too few entries\n");
  }
}

TEST(LoadTrace, UnopenablePaths) {
  ScratchDir dir;
  // The second path is the scratch directory itself. On some systems a directory can be opened for
  // reading and fails only at the first read, yet the message must still be the one for a failed
  // open.
  for (const std::string& path : {(dir.path() / "missing.txt").string(), dir.path().string()}) {
    Trace trace;
    bool ok = true;
    const std::string err = captureStderr([&] { ok = loadTrace(path, trace); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "Failed to open jbmTraceFile: " + path + "\n");
    EXPECT_TRUE(trace.entries.empty());
  }
}

TEST(LoadTrace, ReadErrorAtAnyPositionFails) {
  SKIP_WITHOUT_FAULT_STREAMS();
  const std::string text = "# trace\n" + testing::steadyTraceText(40);
  // The error is placed at each byte in turn, up to and including the position just after the last
  // one. A read error must not pass for the end of the file, even when enough entries for a valid
  // trace came before it.
  for (std::size_t k = 0; k <= text.size(); ++k) {
    testing::FaultyReader source{text, k};
    std::FILE* file = testing::openFaultyReader(source);
    Trace trace;
    bool ok = true;
    const std::string err = captureStderr([&] { ok = loadTraceFromStream(file, "mem.txt", trace); });
    std::fclose(file);
    ASSERT_FALSE(ok) << "read error at byte " << k;
    ASSERT_EQ(err, "Failed to read jbmTraceFile: mem.txt\n") << "read error at byte " << k;
  }
  // The same text without an error must load in full, which shows that the failures above come
  // from the error and not from the text or the stream.
  testing::FaultyReader source{text};
  std::FILE* file = testing::openFaultyReader(source);
  Trace trace;
  EXPECT_TRUE(loadTraceFromStream(file, "mem.txt", trace));
  std::fclose(file);
  EXPECT_EQ(trace.entries.size(), 40u);
}

TEST(LoadTrace, LinesLongerThanTheBlockAreReadInConstantMemory) {
  const std::string big(3 << 20, '0');  // three times the reader's block
  const Loaded r = load("#" + big + "\n" + big + "1;" + big + "20;" + big + "5;" + big + "12.5e" + big + "1;" + big +
                        "7;" + big + "\r\n2;40;-1;200;0;" + big + "\n3;60;-1;250;" + big + "\n4;80;-1;" + big + "\n5;90;-1;300;0");
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(lineNumbers(r.trace), (std::vector<std::int64_t>{2, 3, 4}));  // line 5 has four fields
  const TraceEntry& first = r.trace.entries[0];
  EXPECT_EQ(first.col1Value, 1u);
  EXPECT_EQ(first.rtpTs, 20);
  EXPECT_EQ(first.rcvTime, 5);
  EXPECT_EQ(first.playTime, 125.0);
  EXPECT_TRUE(first.col5Flag);
  EXPECT_EQ(r.trace.entries[1].playTime, 200.0);
  EXPECT_FALSE(r.trace.entries[2].col5Flag);
}

TEST(LoadTrace, LineNumbersPastThirtyTwoBits) {
  const std::string text = "1;0;-1;10;0\n2;20;-1;5;0\n3;40;-1;30;0\n";
  // The last argument of the load is the number of lines already passed. With 2147483646 the
  // faulty second line is 2147483648, one past the signed 32-bit range. With 4294967297 it is
  // 4294967299, which would show as 3 if cut to 32 bits.
  for (const std::int64_t before : {std::int64_t{2147483646}, std::int64_t{4294967296} + 1}) {
    std::FILE* file = testing::memoryStream(text);
    Trace trace;
    // Play times of 10, 5 and 30 load without complaint, since their order is checked in
    // validateTrace and not while reading.
    ASSERT_TRUE(loadTraceFromStream(file, "mem.txt", trace, before));
    std::fclose(file);
    bool ok = true;
    const std::string err = captureStderr([&] { ok = validateTrace(trace); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "Error in JBM trace file at line " + std::to_string(before + 2) +
                       ": playTime not strictly increasing\n");
  }
}

// Validation: each case lists raw timestamps (with play times that pass unless given).
struct ValidationCase {
  const char* name;
  std::vector<std::int64_t> rtpTs;
  std::vector<std::int64_t> unwrapped;  // on success
  // Empty means that validation must succeed and print nothing.
  std::string error;                    // on failure
};

// Entry i with the given rtpTs, played at 20i.
Trace traceOf(const std::vector<std::int64_t>& rtpTs) {
  std::vector<std::pair<std::int64_t, double>> points;
  for (std::size_t i = 0; i < rtpTs.size(); ++i) points.emplace_back(rtpTs[i], 20.0 * static_cast<double>(i));
  return testing::makeTrace(points);
}

// A drop of more than 2^31 from the previous timestamp is a 32-bit wrap and adds 2^32 to that
// entry and the later ones; a smaller drop, or one of exactly 2^31, is an error. From 3000000000
// to 852516351 the drop is 2147483649, so the second becomes 852516351 + 4294967296 = 5147483647.
// An entry of -1 is a gap: it stays -1, and the next timestamp is compared with the last one
// before it.
TEST(ValidateTrace, TimestampsAndUnwrapping) {
  const std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
  const std::string prefix = "Error in JBM trace file at line ";
  // The number in an "unexpected rtpTs" message matches the low 32 bits of the timestamp, which is
  // why the most negative 64-bit value is expected as 0.
  const ValidationCase cases[] = {
      {"wrap", {4294967000, 4294967200, 100, 300}, {4294967000, 4294967200, 4294967396, 4294967596}, ""},
      {"step back", {1000, 2000, 1500}, {}, prefix + "3: rtpTs not strictly increasing\n"},
      {"step back of exactly 2^31", {2147483648, 0}, {}, prefix + "2: rtpTs not strictly increasing\n"},
      {"just over 2^31 wraps", {2147483649, 0}, {2147483649, 4294967296}, ""},
      {"3e9 then 852516352", {3000000000, 852516352}, {}, prefix + "2: rtpTs not strictly increasing\n"},
      {"3e9 then 852516351", {3000000000, 852516351}, {3000000000, 5147483647}, ""},
      {"max then 0", {4294967295, 0}, {4294967295, 4294967296}, ""},
      {"duplicate", {500, 500}, {}, prefix + "2: duplicated rtpTs found\n"},
      {"duplicate after wrap", {4294967000, 100, 100}, {}, prefix + "3: duplicated rtpTs found\n"},
      {"rise after wrap", {4294967000, 100, 4294967100}, {4294967000, 4294967396, 8589934396}, ""},
      {"gap", {1000, -1, 1100}, {1000, -1, 1100}, ""},
      {"gap then back", {1000, -1, 900}, {}, prefix + "3: rtpTs not strictly increasing\n"},
      {"leading gaps", {-1, -1, 5}, {-1, -1, 5}, ""},
      {"minus two", {10, -2}, {}, prefix + "2: unexpected rtpTs: -2\n"},
      {"most negative", {std::numeric_limits<std::int64_t>::min()}, {}, prefix + "1: unexpected rtpTs: 0\n"},
      {"above 32 bits", {10000000000, 10000000020}, {10000000000, 10000000020}, ""},
      {"largest timestamp", {max64 - 1, max64}, {max64 - 1, max64}, ""},
      // A wrap past the largest 64-bit timestamp cannot be unwrapped.
      {"unwrap overflow", {max64, max64 - 4294967295}, {}, prefix + "2: unexpected rtpTs: 0\n"},
  };
  for (const auto& c : cases) {
    Trace trace = traceOf(c.rtpTs);
    bool ok = false;
    const std::string err = captureStderr([&] { ok = validateTrace(trace); });
    EXPECT_EQ(err, c.error) << c.name;
    EXPECT_EQ(ok, c.error.empty()) << c.name;
    // After a failure the stored timestamps are not compared, so these cases promise nothing about
    // their state.
    if (!ok) continue;
    std::vector<std::int64_t> stored;
    for (const auto& e : trace.entries) stored.push_back(e.rtpTs);
    EXPECT_EQ(stored, c.unwrapped) << c.name;
    // Every case ends on a timestamp, which carries the whole unwrapping offset.
    EXPECT_EQ(trace.wraps, (c.unwrapped.back() - c.rtpTs.back()) >> 32) << c.name;
  }
}

// Play times must start at zero or later, rise strictly, and not lie before the receive time;
// equal to it is allowed. A receive time of -1 means there is none to compare with. An infinite
// play time passes on its own line, and the error falls on the next line, which cannot exceed it.
TEST(ValidateTrace, PlayAndReceiveTimes) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    std::vector<double> playTimes;
    std::vector<std::int32_t> rcvTimes;
    std::string error;
  } cases[] = {
      {"rising from zero", {0, 20, 40}, {-1, -1, -1}, ""},
      {"repeated play time", {0, 20, 20}, {-1, -1, -1}, "Error in JBM trace file at line 3: playTime not strictly increasing\n"},
      {"negative first", {-0.5, 20}, {-1, -1}, "Error in JBM trace file at line 1: playTime < 0\n"},
      {"received when played", {20, 40}, {20, 40}, ""},
      {"played before received", {0, 10, 20}, {0, 10, 21}, "Error in JBM trace file at line 3: playTime(20.000000) < rcvTime(21)\n"},
      {"no receive time", {0, 10}, {-1, 2000000000}, "Error in JBM trace file at line 2: playTime(10.000000) < rcvTime(2000000000)\n"},
      {"infinite play time", {10, inf, 30}, {-1, -1, -1}, "Error in JBM trace file at line 3: playTime not strictly increasing\n"},
  };
  for (const auto& c : cases) {
    Trace trace;
    for (std::size_t i = 0; i < c.playTimes.size(); ++i) {
      TraceEntry e;
      e.lineNumber = static_cast<std::int64_t>(i + 1);
      // Timestamps rise by 20 per entry, so the times under test alone decide the result.
      e.rtpTs = static_cast<std::int64_t>(i) * 20;
      e.rcvTime = c.rcvTimes[i];
      e.playTime = c.playTimes[i];
      trace.entries.push_back(e);
    }
    bool ok = false;
    const std::string err = captureStderr([&] { ok = validateTrace(trace); });
    EXPECT_EQ(err, c.error) << c.name;
    EXPECT_EQ(ok, c.error.empty()) << c.name;
  }
}

// Validation builds no index: only a caller that asks for one gets it.
TEST(IndexTrace, IndexesTheUsableEntriesWhenAskedTo) {
  Trace trace = traceOf({-1, 0, 20, -1, 40});
  ASSERT_TRUE(validateTrace(trace));
  EXPECT_FALSE(trace.indexed);
  EXPECT_TRUE(trace.usable.empty());
  indexTrace(trace);
  EXPECT_TRUE(trace.indexed);
  // The index holds zero-based positions in `entries`, not line numbers, and leaves out the gaps
  // at 0 and 3. A timestamp of 0 is usable.
  EXPECT_EQ(trace.usable, (std::vector<std::uint32_t>{1, 2, 4}));
  // Validating again drops it: the timestamps it indexed are rewritten.
  ASSERT_TRUE(validateTrace(trace));
  EXPECT_FALSE(trace.indexed);
  EXPECT_TRUE(trace.usable.empty());
  // With no entries the index is empty even once built, so `indexed` is what tells a built index
  // from a missing one.
  Trace empty;
  EXPECT_TRUE(validateTrace(empty));
  indexTrace(empty);
  EXPECT_TRUE(empty.indexed);
  EXPECT_TRUE(empty.usable.empty());
}

}  // namespace
}  // namespace velmark
