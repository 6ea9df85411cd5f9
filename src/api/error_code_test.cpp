#include "error_code.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "api_test_support.hpp"
#include "fault_streams.hpp"
#include "item_mapping.hpp"
#include "messages.hpp"
#include "report_summary.hpp"
#include "segments.hpp"
#include "test_support.hpp"
#include "trace_data.hpp"
#include "velmark.h"

// Memory that runs out on demand: while armed, every allocation of this thread from
// the given count on fails. Replaces the global allocation functions of this test
// program, and so of the library linked into it.
namespace {
thread_local long allocationsLeft = -1;  // -1: never fail
}  // namespace

// (These allocate with malloc and free with free, which GCC cannot see through.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (allocationsLeft == 0) throw std::bad_alloc();
  if (allocationsLeft > 0) --allocationsLeft;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { operator delete(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { operator delete(memory); }

namespace velmark {
namespace {

using apitest::Scratch;

// Each message with the code it came with.
struct Coded {
  ErrorCode code;
  std::string message;
  bool operator==(const Coded&) const = default;
};

MessageSink collectCoded(std::vector<Coded>& messages) {
  return [&messages](ErrorCode code, std::string_view message) { messages.push_back({code, std::string(message)}); };
}

TEST(ErrorCode, EachFailureCarriesItsKindOnEveryMessage) {
  Scratch scratch;
  const auto traces = apitest::writeUnreadableTraces(scratch);
  const std::string folder = scratch.path("folder");
  std::filesystem::create_directory(folder);
  const std::string tracePath = scratch.write("t.txt", apitest::steadyTraceText(401));
  const std::optional<TraceData> trace = readTraceFile(tracePath);
  ASSERT_TRUE(trace);
  const std::string items = scratch.write("items.txt", "a b c 0 e 16000 x y\n");
  const std::string badItem = scratch.write("bad.txt", "a b c 1e9 e 1 x y\n");
  const std::string out = scratch.path("out.txt");
  const std::vector<double> two = {0, 1};
  const std::vector<double> one = {0};
  std::vector<std::optional<MappedItem>> results(2);

  const struct {
    const char* what;
    std::function<bool(const MessageSink&)> call;
    ErrorCode code;
    std::size_t messages;
  } cases[] = {
      {"missing trace", [&](auto& sink) { return !!readTraceFile(traces.missing, sink); }, ErrorCode::cannotOpen, 2},
      {"folder as trace", [&](auto& sink) { return !!readTraceFile(folder, sink); }, ErrorCode::cannotOpen, 2},
      {"too few entries", [&](auto& sink) { return !!readTraceFile(traces.few, sink); }, ErrorCode::invalidTrace, 2},
      {"play-out steps back", [&](auto& sink) { return !!readTraceFile(traces.back, sink); }, ErrorCode::invalidTrace,
       2},
      {"too few columns' entries",
       [&](auto& sink) { return !!traceFromColumns(std::vector<std::int64_t>{0}, std::vector<std::int32_t>{0},
                                                   std::vector<double>{10}, sink); },
       ErrorCode::invalidTrace, 1},
      {"missing segmentation file read", [&](auto& sink) { return !!readSegmentsFile(traces.missing, sink); },
       ErrorCode::cannotOpen, 1},
      {"item past the trace", [&](auto& sink) { return !!mapItem(*trace, 16000, 1e9, 1, sink); },
       ErrorCode::invalidItem, 1},
      {"items of two sizes", [&](auto& sink) { return mapItems(*trace, 16000, two, one, results, sink); },
       ErrorCode::invalidArgument, 1},
      {"an item in many", [&](auto& sink) { return mapItems(*trace, 16000, std::vector<double>{0, 1e9}, two, results, sink); },
       ErrorCode::invalidItem, 0},
      {"missing segmentation file",
       [&](auto& sink) { return rewriteSegmentsFile(*trace, 16000, traces.missing, out, sink); }, ErrorCode::cannotOpen,
       2},
      {"output in a missing folder",
       [&](auto& sink) { return rewriteSegmentsFile(*trace, 16000, items, scratch.path("no/out.txt"), sink); },
       ErrorCode::cannotWrite, 2},
      {"output is the input", [&](auto& sink) { return rewriteSegmentsFile(*trace, 16000, items, items, sink); },
       ErrorCode::invalidArgument, 2},
      {"output is the trace", [&](auto& sink) { return rewriteSegmentsFile(*trace, 16000, items, tracePath, sink); },
       ErrorCode::invalidArgument, 2},
      {"item past the trace in a file",
       [&](auto& sink) { return rewriteSegmentsFile(*trace, 16000, badItem, out, sink); }, ErrorCode::invalidItem, 3},
      {"output that takes nothing",
       [&](auto& sink) { return rewriteSegmentsFile(*trace, 16000, items, "/dev/full", sink); },
       ErrorCode::cannotWrite, 2},
      {"summary of a missing trace",
       [&](auto& sink) { return !!reportSummaryFile(traces.missing, 0, {}, sink); },
       ErrorCode::cannotOpen, 2},
      {"summary of items without a rate", [&](auto& sink) { return !!reportSummaryFile(tracePath, 0, items, sink); },
       ErrorCode::invalidArgument, 1},
  };
  for (const auto& c : cases) {
    std::vector<Coded> messages;
    EXPECT_FALSE(c.call(collectCoded(messages))) << c.what;
    ASSERT_FALSE(messages.empty()) << c.what;
    if (c.messages > 0) {
      EXPECT_EQ(messages.size(), c.messages) << c.what;
    }
    for (const Coded& message : messages) EXPECT_EQ(message.code, c.code) << c.what << ": " << message.message;
    // A sink of messages alone gets the same text.
    std::vector<std::string> texts;
    EXPECT_FALSE(c.call(collectMessages(texts))) << c.what;
    ASSERT_EQ(texts.size(), messages.size()) << c.what;
    for (std::size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(texts[k], messages[k].message) << c.what;
  }
}

// A stream that fails mid-way: what was open already is a read error.
TEST(ErrorCode, AStreamThatFailsIsAReadError) {
  SKIP_WITHOUT_FAULT_STREAMS();
  Scratch scratch;
  const std::optional<TraceData> trace = readTraceFile(scratch.write("t.txt", apitest::steadyTraceText(401)));
  ASSERT_TRUE(trace);
  testing::FaultyReader items{"a b c 0 e 16000 x y\na b c 16000 e 16000 x y\n", 25};
  std::FILE* input = testing::openFaultyReader(items);
  std::FILE* output = std::tmpfile();
  ASSERT_TRUE(input && output);
  Error error;
  EXPECT_FALSE(rewriteSegmentsStream(*trace, 16000, input, "in", output, "out", 0, collectError(error)));
  EXPECT_EQ(error.code, ErrorCode::readError);
  EXPECT_EQ(error.messages, (std::vector<std::string>{"Failed to read undo_concat input file:in\n",
                                                      "Failed to process undo_concat file!\n"}));
  std::fclose(input);
  std::fclose(output);

  testing::FaultyReader lines{"a b c 0 e 16000 x y\na b c 16000 e 16000 x y\n", 25};
  std::FILE* linesInput = testing::openFaultyReader(lines);
  ASSERT_NE(linesInput, nullptr);
  Error linesError;
  EXPECT_FALSE(readSegmentItemsStream(linesInput, "in", 0, collectError(linesError)));
  EXPECT_EQ(linesError.code, ErrorCode::readError);
  EXPECT_EQ(linesError.messages, std::vector<std::string>{"Failed to read undo_concat input file:in\n"});
  std::fclose(linesInput);
  // Without a sink: the same failure, and not a word.
  testing::FaultyReader quietLines{"a b c 0 e 16000 x y\na b c 16000 e 16000 x y\n", 25};
  std::FILE* quietInput = testing::openFaultyReader(quietLines);
  ASSERT_NE(quietInput, nullptr);
  EXPECT_EQ(testing::captureStderr([&] { EXPECT_FALSE(readSegmentItemsStream(quietInput, 0)); }), "");
  std::fclose(quietInput);

  testing::FaultyReader frames{apitest::steadyTraceText(10), 40};
  std::FILE* traceInput = testing::openFaultyReader(frames);
  ASSERT_NE(traceInput, nullptr);
  Error traceError;
  EXPECT_FALSE(readTraceStream(traceInput, "piped", 0, collectError(traceError)));
  EXPECT_EQ(traceError.code, ErrorCode::readError);
  EXPECT_EQ(traceError.messages, (std::vector<std::string>{"Failed to read jbmTraceFile: piped\n",
                                                           "Failed to parse jbmTraceFile: piped\n"}));
  std::fclose(traceInput);
}

TEST(ErrorCode, NamesAgreeWithTheCInterface) {
  const struct {
    ErrorCode code;
    int c;
    const char* name;
  } cases[] = {
      {ErrorCode::none, VELMARK_OK, "none"},
      {ErrorCode::cannotOpen, VELMARK_ERROR_CANNOT_OPEN, "cannot open"},
      {ErrorCode::readError, VELMARK_ERROR_READ, "read error"},
      {ErrorCode::invalidTrace, VELMARK_ERROR_INVALID_TRACE, "invalid trace"},
      {ErrorCode::invalidItem, VELMARK_ERROR_INVALID_ITEM, "invalid item"},
      {ErrorCode::outOfMemory, VELMARK_ERROR_OUT_OF_MEMORY, "out of memory"},
      {ErrorCode::cannotWrite, VELMARK_ERROR_CANNOT_WRITE, "cannot write"},
      {ErrorCode::invalidArgument, VELMARK_ERROR_INVALID_ARGUMENT, "invalid argument"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.code), c.c) << c.name;
    EXPECT_STREQ(errorCodeName(c.code), c.name);
    EXPECT_STREQ(velmark_error_name(c.c), c.name);
  }
  EXPECT_STREQ(velmark_error_name(-1), "unknown");
  EXPECT_STREQ(velmark_error_name(8), "unknown");
}

// Memory that runs out at every allocation in turn, from the first on, until the call
// no longer needs the one that fails: each time the call fails with the code
// outOfMemory (it gives its code through `code`) and throws nothing, and it succeeds
// once memory lasts.
void sweepOutOfMemory(const char* what, const std::function<bool(ErrorCode& code)>& call) {
  for (long failAt = 0;; ++failAt) {
    ErrorCode code = ErrorCode::none;
    bool succeeded = false;
    allocationsLeft = failAt;
    try {
      succeeded = call(code);
    } catch (...) {
      allocationsLeft = -1;
      ADD_FAILURE() << what << ": an exception with allocation " << failAt << " failing";
      return;
    }
    const bool ranOut = allocationsLeft == 0;
    allocationsLeft = -1;
    if (!ranOut) {
      EXPECT_TRUE(succeeded) << what << ": fails with memory to spare";
      EXPECT_GT(failAt, 0) << what << ": allocates nothing, so the sweep shows nothing";
      return;
    }
    if (!succeeded) {
      EXPECT_EQ(code, ErrorCode::outOfMemory) << what << ", allocation " << failAt;
    }
  }
}

// A C++ call through a sink that takes no memory: the code of its last message.
std::function<bool(ErrorCode&)> throughSink(const std::function<bool(const MessageSink&)>& call) {
  return [call](ErrorCode& code) {
    const MessageSink sink = [&code](ErrorCode messageCode, std::string_view) { code = messageCode; };
    return call(sink);
  };
}

// A C call: the thread's last error code after it.
std::function<bool(ErrorCode&)> throughC(const std::function<bool()>& call) {
  return [call](ErrorCode& code) {
    const bool succeeded = call();
    code = static_cast<ErrorCode>(velmark_last_error_code());
    return succeeded;
  };
}

TEST(ErrorCode, RunningOutOfMemoryIsAFailureOfItsOwnEverywhere) {
  Scratch scratch;
  const std::string tracePath = scratch.write("t.txt", apitest::steadyTraceText(401));
  const std::string items = scratch.write("items.txt", "a b c 0 e 16000 x y\na b c 16000 e 16000 x y\n");
  const std::optional<std::string> itemsPath = items;
  const std::string out = scratch.path("out.txt");
  const std::optional<TraceData> trace = readTraceFile(tracePath);
  ASSERT_TRUE(trace);
  const std::vector<double> starts = {0, 16000, 32000};
  const std::vector<double> lengths = {100, 100, 100};
  std::vector<std::optional<MappedItem>> results(3);
  sweepOutOfMemory("readTraceFile", throughSink([&](auto& sink) { return !!readTraceFile(tracePath, sink); }));
  sweepOutOfMemory("readSegmentsFile", throughSink([&](auto& sink) { return !!readSegmentsFile(items, sink); }));
  sweepOutOfMemory("readSegmentItemsStream", throughSink([&](auto& sink) {
                     std::FILE* input = std::fopen(items.c_str(), "rb");
                     const bool read = input != nullptr && readSegmentItemsStream(input, "items", 0, sink);
                     if (input != nullptr) std::fclose(input);
                     return read;
                   }));
  // Without a sink: empty, with errno for the reason.
  sweepOutOfMemory("readSegmentItemsStream without a sink", [&](ErrorCode& code) {
    std::FILE* input = std::fopen(items.c_str(), "rb");
    if (input == nullptr) return false;
    errno = 0;
    const bool read = readSegmentItemsStream(input, 0).has_value();
    if (!read && errno == ENOMEM) code = ErrorCode::outOfMemory;
    std::fclose(input);
    return read;
  });
  const std::vector<std::int64_t> rtpTs = {0, 20, 40, 60};
  const std::vector<std::int32_t> rcvTime = {0, 20, 40, 60};
  const std::vector<double> playTime = {100, 120, 140, 160};
  sweepOutOfMemory("traceFromColumns",
                   throughSink([&](auto& sink) { return !!traceFromColumns(rtpTs, rcvTime, playTime, sink); }));
  sweepOutOfMemory("mapItems",
                   throughSink([&](auto& sink) { return mapItems(*trace, 16000, starts, lengths, results, sink); }));
  sweepOutOfMemory("rewriteSegmentsFile",
                   throughSink([&](auto& sink) { return rewriteSegmentsFile(*trace, 16000, items, out, sink); }));
  sweepOutOfMemory("reportSummaryFile",
                   throughSink([&](auto& sink) { return !!reportSummaryFile(tracePath, 16000, itemsPath, sink); }));

  velmark_trace* cTrace = velmark_trace_open(tracePath.c_str());
  ASSERT_NE(cTrace, nullptr);
  sweepOutOfMemory("velmark_trace_open", throughC([&] {
                     velmark_trace* opened = velmark_trace_open(tracePath.c_str());
                     velmark_trace_close(opened);
                     return opened != nullptr;
                   }));
  uint64_t startsOut[3];
  uint64_t nsOut[3];
  int status[3];
  sweepOutOfMemory("velmark_map_items_status", throughC([&] {
                     for (int k = 0; k < 3; ++k) status[k] = -1;
                     if (velmark_map_items_status(cTrace, 16000, 3, starts.data(), lengths.data(), startsOut, nsOut,
                                                  status) == 0) {
                       return true;
                     }
                     // The items mapped before memory ran out have their status; the rest none.
                     int written = 0;
                     while (written < 3 && status[written] != -1) ++written;
                     for (int k = written; k < 3; ++k) EXPECT_EQ(status[k], -1) << k;
                     return false;
                   }));
  sweepOutOfMemory("velmark_rewrite_segments", throughC([&] {
                     return velmark_rewrite_segments(cTrace, 16000, items.c_str(), out.c_str()) == 0;
                   }));
  velmark_trace_close(cTrace);
}

}  // namespace
}  // namespace velmark
