#pragma once
// FILE streams over memory whose reads or writes fail at a chosen byte position,
// for testing what the tool does when a disk or pipe fails mid-way.

#include <cstddef>
#include <cstdio>
#include <string>

namespace velmark::testing {

inline constexpr std::size_t kNeverFail = static_cast<std::size_t>(-1);

// Delivers `data`, but a read that would go past byte `failAt` fails with EIO once
// the bytes before it are delivered. failAt = data.size() fails instead of reporting
// the end; kNeverFail never fails.
struct FaultyReader {
  std::string data;
  std::size_t failAt = kNeverFail;
  std::size_t position = 0;
};

// Collects what is written; a write that would go past byte `failAt` stores the
// bytes before it and then fails with ENOSPC.
struct FaultyWriter {
  std::string written;
  std::size_t failAt = kNeverFail;
};

// True where such streams can be made (glibc's fopencookie); elsewhere the two
// functions below return null and the tests that need them are skipped.
bool faultStreamsAvailable();

std::FILE* openFaultyReader(FaultyReader& reader);
std::FILE* openFaultyWriter(FaultyWriter& writer);

}  // namespace velmark::testing

// For a test that needs fault streams: skipped, with the reason, where there are none.
#define SKIP_WITHOUT_FAULT_STREAMS()                   \
  if (!::velmark::testing::faultStreamsAvailable()) \
  GTEST_SKIP() << "this C library cannot make a stream that fails on demand (glibc's fopencookie)"
