/*
 * Checks that library calls report failures with the right ErrorCode on each message, and that
 * memory running out becomes an ordinary failure rather than an exception. The table tests drive
 * failing calls through a sink that stores code and text, then compare the whole list of codes in
 * order. The memory test relies on replaced global allocation functions that share one per-thread
 * countdown: sweepOutOfMemory arms it just before a call, reads it afterwards and disarms it
 * before reporting. Two adapters, one for sinks and one for the C interface's last error code,
 * give the sweep a single shape of call to drive. Inputs and shared traces have to be prepared
 * while the countdown is off, because the tests' own allocations count too.
 */
#include "error_code.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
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
// A positive value is the number of allocations still allowed, and 0 makes the next one fail. With
// 2, two allocations pass and bring it to 0, and the third throws. It then stays at 0 until
// someone sets it again, so allocations made during error handling fail as well. Being
// thread_local, it leaves other threads unaffected.
thread_local long allocationsLeft = -1;  // -1: never fail
}  // namespace

// (These allocate with malloc and free with free, which GCC cannot see through.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Every other allocation form below ends up here, so one request is counted once whichever form
// the caller used.
void* operator new(std::size_t size) {
  // Tested before the decrement, so the count gives the allocations that succeed: arming with 0
  // fails the very first one.
  if (allocationsLeft == 0) throw std::bad_alloc();
  // The guard keeps the disarmed value -1 from moving. Without it, ordinary allocations would
  // change the count while no sweep is running.
  if (allocationsLeft > 0) --allocationsLeft;
  // malloc may return null for a size of 0, which would look like exhausted memory, whereas
  // operator new must return a non-null pointer for it. Asking for 1 byte keeps the two apart.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The non-throwing form must report failure as null. As it is noexcept, an exception leaving it
// would end the program, so bad_alloc is caught here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
// The memory came from malloc, so it has to go back through free. Releasing does not give back any
// of the countdown: cleanup after a failed allocation leaves the counter at 0.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { operator delete(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { operator delete(memory); }

namespace velmark {

// Codes by name in the tests' reports.
void PrintTo(ErrorCode code, std::ostream* out) { *out << errorCodeName(code); }

namespace {

using apitest::Scratch;

// Each message with the code it came with.
struct Coded {
  ErrorCode code;
  // An owned copy, because the sink receives only a string_view and the entry is read after the
  // call has returned.
  std::string message;
  bool operator==(const Coded&) const = default;
};

// The sink holds a reference to the vector, so the vector must outlive it. Messages are appended
// in the order they arrive, which the comparisons of code lists depend on.
MessageSink collectCoded(std::vector<Coded>& messages) {
  return [&messages](ErrorCode code, std::string_view message) { messages.push_back({code, std::string(message)}); };
}

// A call that fails, and the code of each message it sends, in order.
struct FailingCall {
  const char* what;
  // Returns whether the call succeeded, so false is expected. It is run twice per case, with two
  // kinds of sink, and so must fail in the same way again.
  std::function<bool(const MessageSink&)> call;
  // One entry per message, repeats included: two equal codes mean two messages, not one failure
  // listed twice by mistake.
  std::vector<ErrorCode> codes;
};

// Each failure that the programs meet, through the call that meets it in the
// library: every message with the code of its failure, set where it was found.
TEST(ErrorCode, EachFailureCarriesItsKindOnEveryMessage) {
  Scratch scratch;
  const auto traces = apitest::writeUnreadableTraces(scratch);
  const std::string tracePath = scratch.write("t.txt", apitest::steadyTraceText(401));
  const std::optional<TraceData> trace = readTraceFile(tracePath);
  ASSERT_TRUE(trace);
  const std::string items = scratch.write("items.txt", "a b c 0 e 16000 x y\n");
  const std::string badItem = scratch.write("bad.txt", "a b c 1e9 e 1 x y\n");
  const std::string goodThenBad = scratch.write("good-bad.txt", "a b c 0 e 16000 x y\na b c 1e9 e 1 x y\n");
  const std::string out = scratch.path("out.txt");
  const std::vector<double> two = {0, 1};
  const std::vector<double> one = {0};
  // Two slots to match the two starts, so that in the case of items of two sizes only the lengths
  // differ from the rest.
  std::vector<std::optional<MappedItem>> results(2);
  // The trace of the file at `path` read from a stream.
  const auto fromStream = [](const std::string& path, const MessageSink& sink) {
    // The deleter closes the file on every way out and is not run for a null pointer. If the file
    // cannot be opened, the lambda returns false without a message, and the comparison of codes
    // then exposes it.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    return file && readTraceStream(file.get(), "s", 0, sink);
  };
  const auto rewrite = [&](const std::string& input, const std::string& output) {
    // The paths are copied into the returned lambda because it runs long after this call's
    // arguments are gone, some of them temporaries such as out + "/". The trace is held by
    // reference, as it lives as long as the test.
    return [&trace, input, output](const MessageSink& sink) {
      return rewriteSegmentsFile(*trace, 16000, input, output, sink);
    };
  };
  const auto summarize = [](const std::string& path, std::optional<std::string> itemsPath) {
    // The double negation turns the returned optional into a plain bool, since an optional does
    // not convert implicitly in a return statement. An empty itemsPath asks for a summary without
    // items.
    return [path, itemsPath](const MessageSink& sink) { return !!reportSummaryFile(path, 16000, itemsPath, sink); };
  };
  using E = ErrorCode;

  // The expected codes follow from the order in which messages are sent, so a change that adds,
  // drops or reorders a message needs its row changed too. The lambdas refer to this test's
  // locals, which is fine because the cases run before it ends.
  std::vector<FailingCall> cases = {
      {"missing trace", [&](auto& sink) { return !!readTraceFile(traces.missing, sink); },
       {E::cannotOpen, E::cannotOpen}},
      {"folder as trace", [&](auto& sink) { return !!readTraceFile(traces.folder, sink); },
       {E::cannotOpen, E::cannotOpen}},
      {"too few entries", [&](auto& sink) { return !!readTraceFile(traces.few, sink); },
       {E::invalidTrace, E::invalidTrace}},
      {"play-out steps back", [&](auto& sink) { return !!readTraceFile(traces.back, sink); },
       {E::invalidTrace, E::invalidTrace}},
      {"too few entries in a stream", [&](auto& sink) { return fromStream(traces.few, sink); },
       {E::invalidTrace, E::invalidTrace}},
      {"play-out steps back in a stream", [&](auto& sink) { return fromStream(traces.back, sink); },
       {E::invalidTrace, E::invalidTrace}},
      {"too few columns' entries",
       [&](auto& sink) { return !!traceFromColumns(std::vector<std::int64_t>{0}, std::vector<std::int32_t>{0},
                                                   std::vector<double>{10}, sink); },
       {E::invalidTrace}},
      {"columns' play-out steps back",
       [&](auto& sink) {
         // The three columns are equally long, so sizes are not the issue. The play-out times go
         // 10, 30, 20, and the step from 30 down to 20 is what makes the trace invalid.
         return !!traceFromColumns(std::vector<std::int64_t>{0, 20, 40}, std::vector<std::int32_t>{0, 0, 0},
                                   std::vector<double>{10, 30, 20}, sink);
       },
       {E::invalidTrace}},
      {"columns of two sizes",
       [&](auto& sink) { return !!traceFromColumns(std::vector<std::int64_t>{0}, std::vector<std::int32_t>{},
                                                   std::vector<double>{10}, sink); },
       {E::invalidArgument}},
      {"missing segmentation file read", [&](auto& sink) { return !!readSegmentsFile(traces.missing, sink); },
       {E::cannotOpen}},
      {"folder as segmentation file read", [&](auto& sink) { return !!readSegmentsFile(traces.folder, sink); },
       {E::cannotOpen}},
      {"item past the trace", [&](auto& sink) { return !!mapItem(*trace, 16000, 1e9, 1, sink); }, {E::invalidItem}},
      {"item out of range", [&](auto& sink) { return !!mapItem(*trace, 16000, 48000, -1e6, sink); }, {E::invalidItem}},
      {"items of two sizes", [&](auto& sink) { return mapItems(*trace, 16000, two, one, results, sink); },
       {E::invalidArgument}},
      {"an item in many",
       [&](auto& sink) { return mapItems(*trace, 16000, std::vector<double>{0, 1e9}, two, results, sink); },
       {E::invalidItem}},
      {"missing segmentation file", rewrite(traces.missing, out), {E::cannotOpen, E::cannotOpen}},
      {"folder as segmentation file", rewrite(traces.folder, out), {E::cannotOpen, E::cannotOpen}},
      {"output in a missing folder", rewrite(items, scratch.path("no/out.txt")), {E::cannotWrite, E::cannotWrite}},
      {"output named as a folder", rewrite(items, out + "/"), {E::cannotWrite, E::cannotWrite}},
      {"output is the input", rewrite(items, items), {E::invalidArgument, E::invalidArgument}},
      {"output is the trace", rewrite(items, tracePath), {E::invalidArgument, E::invalidArgument}},
      {"item past the trace in a file", rewrite(badItem, out), {E::invalidItem, E::invalidItem, E::invalidItem}},
      {"output that takes nothing", rewrite(items, "/dev/full"), {E::cannotWrite, E::cannotWrite}},
      // The lines before the item go out first and are lost: the call's failure is the
      // output's from then on.
      {"item past the trace, output that takes nothing", rewrite(goodThenBad, "/dev/full"),
       {E::invalidItem, E::cannotWrite, E::cannotWrite, E::cannotWrite}},
      {"summary of a missing trace", summarize(traces.missing, {}), {E::cannotOpen, E::cannotOpen}},
      {"summary of too few entries", summarize(traces.few, {}), {E::invalidTrace, E::invalidTrace}},
      {"summary of missing items", summarize(tracePath, traces.missing), {E::cannotOpen}},
      {"summary of a folder as items", summarize(tracePath, traces.folder), {E::cannotOpen}},
      {"summary of items without a rate",
       [&](auto& sink) { return !!reportSummaryFile(tracePath, 0, items, sink); }, {E::invalidArgument}},
  };
  // The null test comes first because a std::string must not be built from a null pointer. Where
  // there is no path whose reading fails, the string stays empty and the cases below are left out.
  const std::string unreadable = apitest::kReadFails != nullptr ? apitest::kReadFails : "";
  if (!unreadable.empty()) {
    cases.push_back({"unreadable trace", [&](auto& sink) { return !!readTraceFile(unreadable, sink); },
                     {E::readError, E::readError}});
    cases.push_back({"unreadable segmentation file read",
                     [&](auto& sink) { return !!readSegmentsFile(unreadable, sink); }, {E::readError}});
    cases.push_back({"unreadable segmentation file", rewrite(unreadable, out), {E::readError, E::readError}});
    cases.push_back({"summary of an unreadable trace", summarize(unreadable, {}), {E::readError, E::readError}});
    cases.push_back({"summary of unreadable items", summarize(tracePath, unreadable), {E::readError}});
    // Takes the trace already in memory, so the items are the only thing left to read from a file,
    // unlike the case above that also opens the trace.
    cases.push_back({"summary of a stored trace's unreadable items",
                     [&](auto& sink) { return !!reportSummary(*trace, 16000, unreadable, sink); }, {E::readError}});
  }
  for (const FailingCall& c : cases) {
    std::vector<Coded> messages;
    EXPECT_FALSE(c.call(collectCoded(messages))) << c.what;
    std::vector<ErrorCode> codes;
    for (const Coded& message : messages) codes.push_back(message.code);
    // Compares the complete list, so a message too many or in the wrong place fails as well. The
    // test for an empty list is needed because front() on an empty vector is undefined.
    EXPECT_EQ(codes, c.codes) << c.what << ": " << (messages.empty() ? "" : messages.front().message);
    // A sink of messages alone gets the same text.
    std::vector<std::string> texts;
    EXPECT_FALSE(c.call(collectMessages(texts))) << c.what;
    // An assertion rather than an expectation, since the loop below indexes both lists by the same
    // k and would run past the shorter one.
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
  // The first line takes 20 characters with its newline, so 25 lies inside the second line and not
  // on a line boundary.
  testing::FaultyReader items{"a b c 0 e 16000 x y\na b c 16000 e 16000 x y\n", 25};
  std::FILE* input = testing::openFaultyReader(items);
  std::FILE* output = std::tmpfile();
  ASSERT_TRUE(input && output);
  Error error;
  EXPECT_FALSE(rewriteSegmentsStream(*trace, 16000, input, "in", output, "out", 0, collectError(error)));
  EXPECT_EQ(error.code, ErrorCode::readError);
  // The first message names the input that failed, the second the operation as a whole. Both must
  // arrive, in this order, while the code stays that of the read failure.
  EXPECT_EQ(error.messages, (std::vector<std::string>{"Failed to read undo_concat input file:in\n",
                                                      "Failed to process undo_concat file!\n"}));
  std::fclose(input);
  std::fclose(output);

  testing::FaultyReader lines{"a b c 0 e 16000 x y\na b c 16000 e 16000 x y\n", 25};
  std::FILE* linesInput = testing::openFaultyReader(lines);
  ASSERT_NE(linesInput, nullptr);
  // A new Error for each part, so that a code or message left from the part before cannot satisfy
  // these checks.
  Error linesError;
  EXPECT_FALSE(readSegmentItemsStream(linesInput, "in", 0, collectError(linesError)));
  EXPECT_EQ(linesError.code, ErrorCode::readError);
  // Reading items alone sends one message; the second one seen above belongs to rewriting.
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
    // Compares the numbers themselves, which matters because throughC casts a C code straight to
    // ErrorCode.
    EXPECT_EQ(static_cast<int>(c.code), c.c) << c.name;
    EXPECT_STREQ(errorCodeName(c.code), c.name);
    EXPECT_STREQ(velmark_error_name(c.c), c.name);
  }
  // The values just outside the range 0 to 7 on either side. A new code with the value 8 would
  // need a row in the table and a new upper bound here.
  EXPECT_STREQ(velmark_error_name(-1), "unknown");
  EXPECT_STREQ(velmark_error_name(8), "unknown");
}

// Memory that runs out at every allocation in turn, from the first on, until the call
// no longer needs the one that fails: each time the call fails with the code
// outOfMemory (it gives its code through `code`) and throws nothing, and it succeeds
// once memory lasts.
void sweepOutOfMemory(const char* what, const std::function<bool(ErrorCode& code)>& call) {
  // The loop has no limit of its own and ends at the first pass that leaves some of the allowance
  // unused. For a call that makes 3 allocations, passes 0 to 2 each fail one, pass 3 uses up the
  // allowance exactly and succeeds, and pass 4 ends with 1 left and returns.
  for (long failAt = 0;; ++failAt) {
    // Starts as none, so a call that fails without giving any code is caught by the check for
    // outOfMemory.
    ErrorCode code = ErrorCode::none;
    bool succeeded = false;
    // Armed as the last step before the call, so nothing the sweep does itself uses up the count.
    allocationsLeft = failAt;
    try {
      succeeded = call(code);
    } catch (...) {
      // Disarmed before the failure is recorded, because building that report allocates memory
      // too.
      allocationsLeft = -1;
      ADD_FAILURE() << what << ": an exception with allocation " << failAt << " failing";
      return;
    }
    // Has to be read before the next line resets the counter. A value of 0 means the allowance was
    // used up, not necessarily that an allocation failed.
    const bool ranOut = allocationsLeft == 0;
    allocationsLeft = -1;
    if (!ranOut) {
      EXPECT_TRUE(succeeded) << what << ": fails with memory to spare";
      EXPECT_GT(failAt, 0) << what << ": allocates nothing, so the sweep shows nothing";
      return;
    }
    // Success is accepted here: the call may have needed exactly failAt allocations, or have
    // managed without the one that was refused. Only a failure has to carry the code.
    if (!succeeded) {
      EXPECT_EQ(code, ErrorCode::outOfMemory) << what << ", allocation " << failAt;
    }
  }
}

// A C++ call through a sink that takes no memory: the code of its last message.
std::function<bool(ErrorCode&)> throughSink(const std::function<bool(const MessageSink&)>& call) {
  // The call is captured by value, since the parameter may be a temporary. This wrapper is built
  // while the sweep's arguments are evaluated, before the counter is armed.
  return [call](ErrorCode& code) {
    const MessageSink sink = [&code](ErrorCode messageCode, std::string_view) { code = messageCode; };
    return call(sink);
  };
}

// A C call: the thread's last error code after it.
std::function<bool(ErrorCode&)> throughC(const std::function<bool()>& call) {
  return [call](ErrorCode& code) {
    const bool succeeded = call();
    // Read right after the call and on the same thread, with the counter still armed. After a
    // success the value does not matter, as the sweep looks at the code only when the call failed.
    code = static_cast<ErrorCode>(velmark_last_error_code());
    return succeeded;
  };
}

TEST(ErrorCode, RunningOutOfMemoryIsAFailureOfItsOwnEverywhere) {
  Scratch scratch;
  const std::string tracePath = scratch.write("t.txt", apitest::steadyTraceText(401));
  const std::string items = scratch.write("items.txt", "a b c 0 e 16000 x y\na b c 16000 e 16000 x y\n");
  // Made ahead of time so that the armed call need not build an optional from a string. That would
  // be an allocation of the test's own, and its exception would be blamed on the library.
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
                     // Opened anew in each pass, so that every attempt reads from the beginning
                     // and not from where the last one stopped.
                     std::FILE* input = std::fopen(items.c_str(), "rb");
                     const bool read = input != nullptr && readSegmentItemsStream(input, "items", 0, sink);
                     if (input != nullptr) std::fclose(input);
                     return read;
                   }));
  // Without a sink: empty, with errno for the reason.
  sweepOutOfMemory("readSegmentItemsStream without a sink", [&](ErrorCode& code) {
    std::FILE* input = std::fopen(items.c_str(), "rb");
    if (input == nullptr) return false;
    // Cleared first, or an ENOMEM left by an earlier pass could pass for the reason of this
    // failure.
    errno = 0;
    const bool read = readSegmentItemsStream(input, 0).has_value();
    // errno is looked at before fclose, which may change it.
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

  // Opened while allocations work and shared by the two C sweeps that need a trace, so it is
  // closed only after the last of them.
  velmark_trace* cTrace = velmark_trace_open(tracePath.c_str());
  ASSERT_NE(cTrace, nullptr);
  sweepOutOfMemory("velmark_trace_open", throughC([&] {
                     velmark_trace* opened = velmark_trace_open(tracePath.c_str());
                     // Runs with null whenever the open failed, and before throughC reads the last
                     // error code. Closing must therefore accept null and leave that code as it
                     // is.
                     velmark_trace_close(opened);
                     return opened != nullptr;
                   }));
  uint64_t startsOut[3];
  uint64_t nsOut[3];
  int status[3];
  sweepOutOfMemory("velmark_map_items_status", throughC([&] {
                     // Reset in every pass, since the array is shared and the values of an earlier
                     // pass would otherwise look freshly written. For this to work, -1 must not be
                     // a status that the call itself stores.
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
