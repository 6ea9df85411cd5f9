/*
 * Checks that a trace read from a file, an open stream or columns in memory yields the right
 * frames or fails with the exact messages. The tests write small traces, read them with a
 * collecting sink, and compare the returned optional and the collected text. For columns, the file
 * reader is the reference, so both ways in must agree. Sinks are also checked for their default,
 * standard error, and for staying apart between threads.
 */
#include "trace_data.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api_test_support.hpp"
#include "item_mapping.hpp"
#include "test_support.hpp"

namespace velmark {
namespace {

using apitest::Scratch;

TEST(TraceData, ReadsAndValidatesWithTheFramesInFileOrder) {
  Scratch scratch;
  // The third raw timestamp wraps: it is stored unwrapped.
  const std::string path = scratch.write("t.txt", "# c\n7;4294967000;-1;10.5;1;x\n8;4294967200;5;30;0\n9;100;6;50;0\n");
  std::vector<std::string> messages;
  const std::optional<TraceData> trace = readTraceFile(path, collectMessages(messages));
  ASSERT_TRUE(trace);
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(trace->size(), 3u);
  EXPECT_EQ(trace->path(), path);
  EXPECT_EQ(trace->wraps(), 1);
  const TraceFrame first = trace->frame(0);
  EXPECT_EQ(first.lineNumber, 2);
  EXPECT_EQ(first.col1Value, 7u);
  EXPECT_EQ(first.rtpTs, 4294967000);
  EXPECT_EQ(first.rcvTime, -1);
  EXPECT_EQ(first.playTime, 10.5);
  EXPECT_TRUE(first.col5Flag);
  // Raw 100 follows 4294967200, so one wrap of 2^32 is added: 100 + 4294967296 = 4294967396.
  EXPECT_EQ(trace->frame(2).rtpTs, 4294967396);
  EXPECT_EQ(std::vector<std::int64_t>(trace->rtpTs().begin(), trace->rtpTs().end()),
            (std::vector<std::int64_t>{4294967000, 4294967200, 4294967396}));
  EXPECT_EQ(std::vector<std::int32_t>(trace->rcvTime().begin(), trace->rcvTime().end()),
            (std::vector<std::int32_t>{-1, 5, 6}));
  EXPECT_EQ(std::vector<double>(trace->playTime().begin(), trace->playTime().end()),
            (std::vector<double>{10.5, 30, 50}));
}

TEST(TraceData, FailuresSendTheProgramsMessagesToTheSink) {
  Scratch scratch;
  const auto traces = apitest::writeUnreadableTraces(scratch);
  const struct {
    std::string path;
    // In the order sent: the cause first, then the line naming the file, which says parse for a
    // missing or too short file and validate for play times out of order.
    std::vector<std::string> messages;
  } cases[] = {
      {traces.missing,
       {"Failed to open jbmTraceFile: " + traces.missing + "\n", "Failed to parse jbmTraceFile: " + traces.missing + "\n"}},
      {traces.few,
       {"jbmTraceFile not valid, contains too few entries\n", "Failed to parse jbmTraceFile: " + traces.few + "\n"}},
      {traces.back,
       {"Error in JBM trace file at line 3: playTime not strictly increasing\n",
        "Failed to validate jbmTraceFile: " + traces.back + "\n"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> messages;
    EXPECT_FALSE(readTraceFile(c.path, collectMessages(messages)));
    EXPECT_EQ(messages, c.messages) << c.path;
  }
}

TEST(TraceData, WithoutASinkMessagesGoToStandardErrorAsTheProgramsWriteThem) {
  Scratch scratch;
  const std::string missing = scratch.path("missing.txt");
  EXPECT_EQ(testing::captureStderr([&] { EXPECT_FALSE(readTraceFile(missing)); }),
            "Failed to open jbmTraceFile: " + missing + "\nFailed to parse jbmTraceFile: " + missing + "\n");
  const std::optional<TraceData> trace = readTraceFile(scratch.write("t.txt", apitest::steadyTraceText(10)));
  ASSERT_TRUE(trace);
  // The trace itself is valid, so this text comes from mapItem alone. Start 1000 at rate 1000 is
  // second 1, the number in the message.
  EXPECT_EQ(testing::captureStderr([&] { EXPECT_FALSE(mapItem(*trace, 1000, 1000, 1)); }),
            "Invalid item start position specified: 1\n");
}

TEST(TraceData, ReadsAStreamFromItsPositionCountingLinesOn) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  const std::string text = "header\n0;0;0;10;0\n1;20;0;30;0\n2;40;0;20;0\n";
  std::fputs(text.c_str(), stream);
  // Seven bytes are "header" and its line feed, so reading starts at the first entry. C also
  // requires such a seek between writing a stream and reading it.
  std::fseek(stream, 7, SEEK_SET);
  std::vector<std::string> messages;
  EXPECT_FALSE(readTraceStream(stream, "piped", 1, collectMessages(messages)));
  EXPECT_EQ(messages, (std::vector<std::string>{"Error in JBM trace file at line 4: playTime not strictly increasing\n",
                                                "Failed to validate jbmTraceFile: piped\n"}));
  std::fclose(stream);
}

// Columns and the file of the same entries (no comment line: entry k is line k).
struct Columns {
  std::vector<std::int64_t> rtpTs;
  std::vector<std::int32_t> rcvTime;
  std::vector<double> playTime;
  std::vector<std::string> playText;  // field 4 as the file has it
};

// Field 1 is the index and field 5 a constant 0, as the columns hold neither. The loop runs over
// rtpTs, so the other vectors need at least its size; no entries give an empty file.
std::string asFile(const Columns& columns) {
  std::string text;
  for (std::size_t k = 0; k < columns.rtpTs.size(); ++k) {
    text += std::to_string(k) + ";" + std::to_string(columns.rtpTs[k]) + ";" + std::to_string(columns.rcvTime[k]) +
            ";" + columns.playText[k] + ";0\n";
  }
  return text;
}

TEST(TraceData, ColumnsValidateAsAFileOfTheSameEntries) {
  const double inf = std::numeric_limits<double>::infinity();
  // Among the cases are a wrap followed by a -1, no entries, play times falling from 30 to 20,
  // repeated timestamps, and infinity, written 1e999 in the file so that it overflows. No verdict
  // is listed: the file reader supplies it.
  const Columns cases[] = {
      {{4294967000, 4294967200, 100, -1, 300},
       {-1, 5, 6, 7, 8},
       {10.5, 30, 50, 60, 70},
       {"10.5", "30", "50", "60", "70"}},
      {{0, 20, 40}, {0, 20, 40}, {0, 20, 40}, {"0", "20", "40"}},
      {{0, 20}, {0, 0}, {10, 30}, {"10", "30"}},
      {{}, {}, {}, {}},
      {{0, 20, 40}, {0, 0, 0}, {10, 30, 20}, {"10", "30", "20"}},
      {{0, 20, 40}, {0, 0, 41}, {10, 30, 40}, {"10", "30", "40"}},
      {{1000, 2000, 1500}, {0, 0, 0}, {10, 30, 40}, {"10", "30", "40"}},
      {{500, 500, 600}, {0, 0, 0}, {10, 30, 40}, {"10", "30", "40"}},
      {{0, -2, 60}, {0, 0, 0}, {10, 30, 40}, {"10", "30", "40"}},
      {{0, 20, 40}, {0, 0, 0}, {-0.5, 30, 40}, {"-0.5", "30", "40"}},
      {{0, 20, 40, 60}, {0, 0, 0, 0}, {10, inf, 30, 40}, {"10", "1e999", "30", "40"}},
  };
  Scratch scratch;
  for (const Columns& columns : cases) {
    const std::string path = scratch.write("t.txt", asFile(columns));
    std::vector<std::string> fileMessages;
    const std::optional<TraceData> fromFile = readTraceFile(path, collectMessages(fileMessages));
    std::vector<std::string> messages;
    const std::optional<TraceData> trace =
        traceFromColumns(columns.rtpTs, columns.rcvTime, columns.playTime, collectMessages(messages));
    const std::string shown = asFile(columns);
    ASSERT_EQ(trace.has_value(), fromFile.has_value()) << shown;
    // The file's messages but its summary line, which names the file.
    ASSERT_FALSE(fileMessages.empty() && !fromFile) << shown;
    // pop_back on an empty vector is undefined, hence the assertion before it. Columns have no
    // path, so this last line has no counterpart in messages.
    if (!fromFile) fileMessages.pop_back();
    EXPECT_EQ(messages, fileMessages) << shown;
    if (!trace) continue;
    EXPECT_EQ(trace->path(), "");
    EXPECT_EQ(trace->wraps(), fromFile->wraps());
    ASSERT_EQ(trace->size(), fromFile->size());
    for (std::size_t k = 0; k < trace->size(); ++k) {
      const TraceFrame frame = trace->frame(k);
      const TraceFrame fileFrame = fromFile->frame(k);
      EXPECT_EQ(frame.lineNumber, fileFrame.lineNumber);
      EXPECT_EQ(frame.rtpTs, fileFrame.rtpTs);
      EXPECT_EQ(frame.rcvTime, fileFrame.rcvTime);
      EXPECT_EQ(frame.playTime, fileFrame.playTime);
    }
    EXPECT_EQ(mapItem(*trace, 1000, 20, 10), mapItem(*fromFile, 1000, 20, 10)) << shown;
  }
}

TEST(TraceData, ColumnsOfUnequalSizeOrWithANaNAreRefused) {
  const std::vector<std::int64_t> rtpTs{0, 20, 40};
  const std::vector<std::int32_t> rcvTime{0, 0, 0};
  Error error;
  EXPECT_FALSE(traceFromColumns(rtpTs, std::vector<std::int32_t>{0, 0}, std::vector<double>{10, 30, 50},
                                collectError(error)));
  EXPECT_EQ(error.code, ErrorCode::invalidArgument);
  EXPECT_EQ(error.messages, (std::vector<std::string>{"No trace made: the columns differ in size\n"}));
  error = {};
  EXPECT_FALSE(traceFromColumns(rtpTs, rcvTime, std::vector<double>{10, std::numeric_limits<double>::quiet_NaN(), 50},
                                collectError(error)));
  EXPECT_EQ(error.code, ErrorCode::invalidArgument);
  // Entries are counted from 1 here, so the NaN at index 1 is entry 2.
  EXPECT_EQ(error.messages, (std::vector<std::string>{"No trace made: the play time of entry 2 is not a number\n"}));
}

TEST(TraceData, EachThreadsMessagesGoToItsOwnSink) {
  Scratch scratch;
  std::vector<std::string> paths;
  for (int t = 0; t < 4; ++t) paths.push_back(scratch.path("missing" + std::to_string(t)));
  // Sized before any thread starts, since the threads refer to its elements and growing it would
  // move them.
  std::vector<std::vector<std::string>> messages(paths.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < paths.size(); ++t) {
    // t is copied because the loop changes it while threads run. Each thread then fills only its
    // own vector, so no lock is needed.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) readTraceFile(paths[t], collectMessages(messages[t]));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < paths.size(); ++t) {
    // 50 rounds of two messages, the open and the parse failure. Each names this thread's path, so
    // one from another thread would show.
    ASSERT_EQ(messages[t].size(), 100u);
    for (const std::string& message : messages[t]) EXPECT_NE(message.find(paths[t]), std::string::npos);
  }
}

}  // namespace
}  // namespace velmark
