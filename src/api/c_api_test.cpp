/*
 * Drives the C functions with real trace and segment files in a scratch directory and checks three
 * things after a call: its return value, the thread's last message and code, and what the output
 * buffers or files hold. Most numbers rest on the steady trace, where a frame is played 100 ms
 * after its timestamp, so at 16000 Hz a mapped start lies 1600 samples after the given one. The
 * last error stays until another call fails, so each failure is checked before the next one is
 * provoked.
 */
#include "velmark.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api_test_support.hpp"

namespace velmark {
namespace {

using apitest::Scratch;

// A trace open through the C interface, closed at the end of the test.
struct OpenTrace {
  explicit OpenTrace(const std::string& path) : trace(velmark_trace_open(path.c_str())) {}
  // A failed open leaves a null trace, which closing accepts, so a test that stops at its
  // ASSERT_NE still cleans up.
  ~OpenTrace() { velmark_trace_close(trace); }
  // A copy would close the same trace a second time.
  OpenTrace(const OpenTrace&) = delete;
  OpenTrace& operator=(const OpenTrace&) = delete;
  velmark_trace* trace;
};

TEST(CInterface, AMissingFileAndAnInvalidTraceHaveCodesOfTheirOwn) {
  Scratch scratch;
  const auto traces = apitest::writeUnreadableTraces(scratch);
  struct Case {
    std::string path;
    velmark_error code;
    std::string messages;
  };
  // Each failure leaves two messages, the cause and then the step that gave up, and the code kept
  // is the one sent with the last of them. few.txt has two entries; back.txt goes from play time
  // 30 to 20 at its third line.
  std::vector<Case> cases = {
      {traces.missing, VELMARK_ERROR_CANNOT_OPEN,
       "Failed to open jbmTraceFile: " + traces.missing + "\nFailed to parse jbmTraceFile: " + traces.missing + "\n"},
      {traces.folder, VELMARK_ERROR_CANNOT_OPEN,
       "Failed to open jbmTraceFile: " + traces.folder + "\nFailed to parse jbmTraceFile: " + traces.folder + "\n"},
      {traces.few, VELMARK_ERROR_INVALID_TRACE,
       "jbmTraceFile not valid, contains too few entries\nFailed to parse jbmTraceFile: " + traces.few + "\n"},
      {traces.back, VELMARK_ERROR_INVALID_TRACE,
       "Error in JBM trace file at line 3: playTime not strictly increasing\nFailed to validate jbmTraceFile: " +
           traces.back + "\n"},
  };
  // The path that opens but fails on reading exists on Linux alone; elsewhere the pointer is null
  // and the case is left out.
  if (apitest::kReadFails != nullptr) {
    const std::string unreadable = apitest::kReadFails;
    cases.push_back({unreadable, VELMARK_ERROR_READ,
                     "Failed to read jbmTraceFile: " + unreadable + "\nFailed to parse jbmTraceFile: " + unreadable +
                         "\n"});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(velmark_trace_open(c.path.c_str()), nullptr) << c.path;
    EXPECT_EQ(velmark_last_error_code(), c.code) << c.path;
    // One side is a std::string, so this compares the text and not the pointers.
    EXPECT_EQ(velmark_last_error(), c.messages);
  }
  // A success leaves the last failure as it was.
  OpenTrace good(scratch.write("t.txt", apitest::steadyTraceText(10)));
  ASSERT_NE(good.trace, nullptr);
  // Compared with back() because the last failure depends on the platform: the read error where
  // that case was added, the invalid trace otherwise.
  EXPECT_EQ(velmark_last_error_code(), cases.back().code);
}

TEST(CInterface, AnItemThatCannotBeMappedHasItsCode) {
  Scratch scratch;
  OpenTrace open(scratch.write("t.txt", apitest::steadyTraceText(401)));
  ASSERT_NE(open.trace, nullptr);
  // At 16000 Hz, 1e9 samples are 62500 s, far beyond the last timestamp of 8 s, so the start
  // itself is refused. The second start is fine: 48000 samples are 3 s, played at 3.1 s, which is
  // sample 49600. Its negative length is what puts the item out of range.
  const struct {
    double start;
    double length;
    std::string messages;
  } cases[] = {
      {1e9, 1, "Invalid item start position specified: 62500\n"},
      {48000, -1e6, "Mapped item out of range: start=49600.000000 n=-1000000.000000\n"},
  };
  for (const auto& c : cases) {
    uint64_t start = 7;
    uint64_t n = 7;
    EXPECT_EQ(velmark_map_item(open.trace, 16000, c.start, c.length, &start, &n), -1) << c.start;
    EXPECT_EQ(velmark_last_error_code(), VELMARK_ERROR_INVALID_ITEM) << c.start;
    EXPECT_EQ(velmark_last_error(), c.messages);
    // The outputs are assigned after a successful mapping, so a failed call leaves the caller's 7
    // in place.
    EXPECT_EQ(start, 7u);
  }
}

TEST(CInterface, EachItemsStatusSaysWhetherItWasMapped) {
  Scratch scratch;
  OpenTrace open(scratch.write("t.txt", apitest::steadyTraceText(401)));
  ASSERT_NE(open.trace, nullptr);
  const double starts[] = {0, 1e9, 64000, -1e9};
  const double lengths[] = {100, 1, 64000, 1};
  uint64_t startsOut[4];
  uint64_t nsOut[4];
  int status[4] = {-1, -1, -1, -1};
  // One unmapped item is enough for -1, yet the other items are still mapped and their outputs
  // filled in. The caller tells them apart by the status array.
  EXPECT_EQ(velmark_map_items_status(open.trace, 16000, 4, starts, lengths, startsOut, nsOut, status), -1);
  EXPECT_EQ(std::vector<int>(status, status + 4),
            (std::vector<int>{VELMARK_OK, VELMARK_ERROR_INVALID_ITEM, VELMARK_OK, VELMARK_ERROR_INVALID_ITEM}));
  // Sample 0 is played at 0.1 s, hence 1600; sample 64000 is 4 s, played at 4.1 s, hence 65600.
  // Unmapped items get 0 in both outputs, unlike the single-item call, which leaves them alone.
  EXPECT_EQ(std::vector<uint64_t>(startsOut, startsOut + 4), (std::vector<uint64_t>{1600, 0, 65600, 0}));
  EXPECT_EQ(std::vector<uint64_t>(nsOut, nsOut + 4), (std::vector<uint64_t>{99, 0, 64000, 0}));  // as velmark prints them
  EXPECT_EQ(velmark_last_error_code(), VELMARK_ERROR_INVALID_ITEM);
  // Copied, because the returned pointer refers to the thread's own string, which the failing
  // calls below replace.
  const std::string messages = velmark_last_error();
  // Items are numbered from 0 by their place in the arrays and not by their place among the
  // failures, so the second message says item 3. A find from position 0 makes this a prefix check,
  // leaving the rest of item 3's text open.
  EXPECT_EQ(messages.rfind("item 1: Invalid item start position specified: 62500\nitem 3: ", 0), 0u) << messages;
  // Without a status array (NULL, or the call without one), the same numbers.
  uint64_t again[4];
  EXPECT_EQ(velmark_map_items_status(open.trace, 16000, 4, starts, lengths, again, nsOut, nullptr), -1);
  EXPECT_EQ(std::vector<uint64_t>(again, again + 4), std::vector<uint64_t>(startsOut, startsOut + 4));
  uint64_t plain[4];
  EXPECT_EQ(velmark_map_items(open.trace, 16000, 4, starts, lengths, plain, nsOut), -1);
  EXPECT_EQ(std::vector<uint64_t>(plain, plain + 4), std::vector<uint64_t>(startsOut, startsOut + 4));
  EXPECT_EQ(velmark_last_error(), messages);
  EXPECT_EQ(velmark_map_items_status(open.trace, 16000, 1, starts + 2, lengths + 2, again, nsOut, status), 0);
  EXPECT_EQ(status[0], VELMARK_OK);
  EXPECT_EQ(velmark_map_items(open.trace, 16000, 1, starts + 2, lengths + 2, again, nsOut), 0);
  EXPECT_EQ(again[0], 65600u);
}

// A count no buffer can hold is refused with nothing written; one that the library
// has no room to map fails with nothing written either. The buffers here are small:
// a write past them is what these calls must never do.
TEST(CInterface, ACountThatCannotFitWritesNothing) {
  Scratch scratch;
  OpenTrace open(scratch.write("t.txt", apitest::steadyTraceText(401)));
  ASSERT_NE(open.trace, nullptr);
  const double starts[] = {0, 64000};
  const double lengths[] = {100, 64000};
  // The limit is PTRDIFF_MAX / 8, eight bytes being the size of one output element. Counts above
  // it are refused as a wrong argument, with the count in the message. The limit itself passes
  // that check, but the library's vector of that many results cannot be made, and the exception
  // comes back as out of memory. Both happen before the two-element inputs are read.
  const struct {
    size_t count;
    velmark_error code;
    std::string message;
  } cases[] = {
      {SIZE_MAX / 4, VELMARK_ERROR_INVALID_ARGUMENT,
       "Too many items to fit in memory: " + std::to_string(SIZE_MAX / 4) + "\n"},
      {SIZE_MAX, VELMARK_ERROR_INVALID_ARGUMENT, "Too many items to fit in memory: " + std::to_string(SIZE_MAX) + "\n"},
      {PTRDIFF_MAX / 8 + 1, VELMARK_ERROR_INVALID_ARGUMENT,
       "Too many items to fit in memory: " + std::to_string(PTRDIFF_MAX / 8 + 1) + "\n"},
      {PTRDIFF_MAX / 8, VELMARK_ERROR_OUT_OF_MEMORY, "Out of memory\n"},
  };
  for (const auto& c : cases) {
    for (const bool withStatus : {true, false}) {
      uint64_t startsOut[2] = {7, 7};
      uint64_t nsOut[2] = {7, 7};
      int status[2] = {-7, -7};
      const int result =
          withStatus ? velmark_map_items_status(open.trace, 16000, c.count, starts, lengths, startsOut, nsOut, status)
                     : velmark_map_items(open.trace, 16000, c.count, starts, lengths, startsOut, nsOut);
      EXPECT_EQ(result, -1) << c.count;
      EXPECT_EQ(velmark_last_error_code(), c.code) << c.count;
      EXPECT_EQ(velmark_last_error(), c.message);
      EXPECT_EQ(std::vector<uint64_t>(startsOut, startsOut + 2), (std::vector<uint64_t>{7, 7})) << c.count;
      EXPECT_EQ(std::vector<uint64_t>(nsOut, nsOut + 2), (std::vector<uint64_t>{7, 7})) << c.count;
      EXPECT_EQ(std::vector<int>(status, status + 2), (std::vector<int>{-7, -7})) << c.count;
    }
  }
}

TEST(CInterface, FramesCopyIntoTheCallersBuffers) {
  Scratch scratch;
  // The third raw timestamp wraps; the second frame has no timestamp.
  OpenTrace open(scratch.write("t.txt", "# c\n7;4294967000;-1;10.5;1\n8;-1;5;30;0\n9;100;6;50;0\n10;120;7;70;0\n"));
  ASSERT_NE(open.trace, nullptr) << velmark_last_error();
  ASSERT_EQ(velmark_trace_size(open.trace), 4u);
  int64_t rtpTs[4] = {};
  int32_t rcvTime[4] = {};
  double playTime[4] = {};
  ASSERT_EQ(velmark_trace_frames(open.trace, 0, 4, rtpTs, rcvTime, playTime), 0);
  // Going from 4294967000 to 100 counts as a wrap, so 2^32 is added from there on: 100 becomes
  // 4294967396 and 120 becomes 4294967416. The -1 between them is kept as it is and does not count
  // as a step back.
  EXPECT_EQ(std::vector<int64_t>(rtpTs, rtpTs + 4), (std::vector<int64_t>{4294967000, -1, 4294967396, 4294967416}));
  EXPECT_EQ(std::vector<int32_t>(rcvTime, rcvTime + 4), (std::vector<int32_t>{-1, 5, 6, 7}));
  EXPECT_EQ(std::vector<double>(playTime, playTime + 4), (std::vector<double>{10.5, 30, 50, 70}));
  // A part, one column alone.
  double part[2] = {};
  // Null columns are skipped, and the output is filled from index 0 whatever the first frame is.
  ASSERT_EQ(velmark_trace_frames(open.trace, 2, 2, nullptr, nullptr, part), 0);
  EXPECT_EQ(std::vector<double>(part, part + 2), (std::vector<double>{50, 70}));
  // Starting exactly at the end is allowed when no frames are asked for.
  EXPECT_EQ(velmark_trace_frames(open.trace, 4, 0, rtpTs, rcvTime, playTime), 0);
  // Past the end, nothing is written.
  const struct {
    size_t first;
    size_t count;
  } outside[] = {{3, 2}, {5, 0}, {1, SIZE_MAX}, {SIZE_MAX, 2}};
  // An empty range starting at 5 is refused too, since it begins past the 4 frames. The SIZE_MAX
  // cases guard the way the check is written: 1 + SIZE_MAX wraps to 0 and would pass a test of the
  // sum, whereas comparing count with size - first cannot wrap.
  for (const auto& c : outside) {
    part[0] = -7;
    EXPECT_EQ(velmark_trace_frames(open.trace, c.first, c.count, nullptr, nullptr, part), -1) << c.first;
    EXPECT_EQ(part[0], -7);
    EXPECT_EQ(velmark_last_error_code(), VELMARK_ERROR_INVALID_ARGUMENT);
    EXPECT_STREQ(velmark_last_error(), "Frames asked for beyond the trace's end\n");
  }
}

TEST(CInterface, RewritesAsVelmarkFileDoes) {
  Scratch scratch;
  const std::string tracePath = scratch.write("t.txt", apitest::steadyTraceText(401));
  OpenTrace open(tracePath);
  ASSERT_NE(open.trace, nullptr);
  const std::string items = scratch.write("u.txt", "a b c 0 e 16000 in.raw one.raw\na b c 64000 e 64000 in.raw two.raw\n");
  const std::string out = scratch.path("out.txt");
  ASSERT_EQ(velmark_rewrite_segments(open.trace, 16000, items.c_str(), out.c_str()), 0) << velmark_last_error();
  // The fourth token is the start and the sixth the length, both in samples; the seventh and
  // eighth are copied to the end of the line.
  EXPECT_EQ(apitest::readAll(out),
            "astrip -sample -start 1600 -n 16000 in.raw one.raw\nastrip -sample -start 65600 -n 64000 in.raw two.raw\n");

  const std::string missing = scratch.path("none.txt");
  const std::string folder = scratch.path("folder");
  std::filesystem::create_directory(folder);
  // A good line before the bad one, so that a failure halfway leaves something in the output to
  // check.
  const std::string bad = scratch.write("bad.txt", "a b c 0 e 16000 x y\na b c 1e9 e 1 x y\n");
  const std::string failed = "Failed to process undo_concat file!\n";
  struct Case {
    std::string input;
    std::string output;
    velmark_error code;
    std::string messages;
  };
  // /dev/full opens normally but refuses what is written to it, so it tests the write and not the
  // open. With the bad input both things go wrong: the messages name the item and the write, and
  // the code is that of the write.
  std::vector<Case> cases = {
      {missing, out, VELMARK_ERROR_CANNOT_OPEN, "Failed to read undo_concat input file:" + missing + "\n" + failed},
      {folder, out, VELMARK_ERROR_CANNOT_OPEN, "Failed to read undo_concat input file:" + folder + "\n" + failed},
      {items, out + "/", VELMARK_ERROR_CANNOT_WRITE, "Failed to read undo_concat output file:" + out + "/\n" + failed},
      {items, "/dev/full", VELMARK_ERROR_CANNOT_WRITE, "Failed to write undo_concat output file:/dev/full\n" + failed},
      {bad, "/dev/full", VELMARK_ERROR_CANNOT_WRITE,
       "Invalid item start position specified: 62500\nFailed to write undo_concat output file:/dev/full\n"
       "Failed to map position for item in line 2: s=1000000000.000000 m=1.000000\n" + failed},
      {items, tracePath, VELMARK_ERROR_INVALID_ARGUMENT,
       "undo_concat output file is an input file:" + tracePath + "\nFailed to process undo_concat file!\n"},
      {items, scratch.path("no/out.txt"), VELMARK_ERROR_CANNOT_WRITE,
       "Failed to read undo_concat output file:" + scratch.path("no/out.txt") + "\nFailed to process undo_concat file!\n"},
      {bad, out, VELMARK_ERROR_INVALID_ITEM,
       "Invalid item start position specified: 62500\nFailed to map position for item in line 2: "
       "s=1000000000.000000 m=1.000000\nFailed to process undo_concat file!\n"},
  };
  if (apitest::kReadFails != nullptr) {
    const std::string unreadable = apitest::kReadFails;
    // Put in front, not appended: the check after the loop reads what the last case wrote, so the
    // bad input with the ordinary output must stay last.
    cases.insert(cases.begin(), {unreadable, out, VELMARK_ERROR_READ,
                                 "Failed to read undo_concat input file:" + unreadable + "\n" + failed});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(velmark_rewrite_segments(open.trace, 16000, c.input.c_str(), c.output.c_str()), -1) << c.input;
    EXPECT_EQ(velmark_last_error_code(), c.code) << c.input;
    EXPECT_EQ(velmark_last_error(), c.messages);
  }
  // The last case's: the lines before the failure.
  EXPECT_EQ(apitest::readAll(out), "astrip -sample -start 1600 -n 16000 x y\n");
}

TEST(CInterface, WhatCanBeCheckedCheaplyFailsWithAMessage) {
  Scratch scratch;
  OpenTrace open(scratch.write("t.txt", apitest::steadyTraceText(10)));
  ASSERT_NE(open.trace, nullptr);
  velmark_trace* trace = open.trace;
  uint64_t one = 0;
  double value = 0;
  const struct {
    const char* what;
    // Each call is compared with its own failure value, which is NULL, 0 or -1 depending on the
    // function.
    std::function<bool()> fails;
    const char* message;
  } cases[] = {
      {"open NULL", [] { return velmark_trace_open(nullptr) == nullptr; }, "No trace path given\n"},
      {"size of NULL", [] { return velmark_trace_size(nullptr) == 0; }, "No trace given\n"},
      {"frames of NULL", [] { return velmark_trace_frames(nullptr, 0, 0, nullptr, nullptr, nullptr) == -1; },
       "No trace given\n"},
      {"map with NULL trace", [&] { return velmark_map_item(nullptr, 16000, 0, 1, &one, &one) == -1; },
       "No trace or output given\n"},
      {"map into NULL", [&] { return velmark_map_item(trace, 16000, 0, 1, nullptr, &one) == -1; },
       "No trace or output given\n"},
      {"map items of NULL", [&] { return velmark_map_items(trace, 16000, 1, nullptr, &value, &one, &one) == -1; },
       "No trace, items or outputs given\n"},
      {"map items into NULL",
       [&] { return velmark_map_items_status(trace, 16000, 1, &value, &value, nullptr, &one, nullptr) == -1; },
       "No trace, items or outputs given\n"},
      {"rewrite into NULL", [&] { return velmark_rewrite_segments(trace, 16000, "in", nullptr) == -1; },
       "No trace, input or output path given\n"},
      {"rewrite with NULL trace", [&] { return velmark_rewrite_segments(nullptr, 16000, "in", "out") == -1; },
       "No trace, input or output path given\n"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.fails()) << c.what;
    EXPECT_EQ(velmark_last_error_code(), VELMARK_ERROR_INVALID_ARGUMENT) << c.what;
    // Both sides are plain C strings here, so EXPECT_EQ would compare addresses.
    EXPECT_STREQ(velmark_last_error(), c.message) << c.what;
  }
  // No items at all: nothing to read or write, so NULL is fine.
  EXPECT_EQ(velmark_map_items(trace, 16000, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(velmark_map_items_status(trace, 16000, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // Closing NULL does nothing, as with free.
  velmark_trace_close(nullptr);
}

}  // namespace
}  // namespace velmark
