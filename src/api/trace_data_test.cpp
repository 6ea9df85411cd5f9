#include "trace_data.hpp"

#include <gtest/gtest.h>

#include <cstdio>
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
  const std::string missing = scratch.path("missing.txt");
  const std::string few = scratch.write("few.txt", "0;0;0;10;0\n1;20;0;30;0\n");
  const std::string back = scratch.write("back.txt", "0;0;0;10;0\n1;20;0;30;0\n2;40;0;20;0\n");
  const struct {
    std::string path;
    std::vector<std::string> messages;
  } cases[] = {
      {missing, {"Failed to open jbmTraceFile: " + missing + "\n", "Failed to parse jbmTraceFile: " + missing + "\n"}},
      {few, {"jbmTraceFile not valid, contains too few entries\n", "Failed to parse jbmTraceFile: " + few + "\n"}},
      {back,
       {"Error in JBM trace file at line 3: playTime not strictly increasing\n",
        "Failed to validate jbmTraceFile: " + back + "\n"}},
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
  EXPECT_EQ(testing::captureStderr([&] { EXPECT_FALSE(mapItem(*trace, 1000, 1000, 1)); }),
            "Invalid item start position specified: 1\n");
}

TEST(TraceData, ReadsAStreamFromItsPositionCountingLinesOn) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  const std::string text = "header\n0;0;0;10;0\n1;20;0;30;0\n2;40;0;20;0\n";
  std::fputs(text.c_str(), stream);
  std::fseek(stream, 7, SEEK_SET);
  std::vector<std::string> messages;
  EXPECT_FALSE(readTraceStream(stream, "piped", 1, collectMessages(messages)));
  EXPECT_EQ(messages, (std::vector<std::string>{"Error in JBM trace file at line 4: playTime not strictly increasing\n",
                                                "Failed to validate jbmTraceFile: piped\n"}));
  std::fclose(stream);
}

TEST(TraceData, EachThreadsMessagesGoToItsOwnSink) {
  Scratch scratch;
  std::vector<std::string> paths;
  for (int t = 0; t < 4; ++t) paths.push_back(scratch.path("missing" + std::to_string(t)));
  std::vector<std::vector<std::string>> messages(paths.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < paths.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) readTraceFile(paths[t], collectMessages(messages[t]));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < paths.size(); ++t) {
    ASSERT_EQ(messages[t].size(), 100u);
    for (const std::string& message : messages[t]) EXPECT_NE(message.find(paths[t]), std::string::npos);
  }
}

}  // namespace
}  // namespace velmark
