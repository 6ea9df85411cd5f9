#pragma once
// The fixture of the whole-program tests: a scratch directory holding a steady
// 401-entry trace, and runs of the built tool inside it.

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "shell_support.hpp"
#include "test_support.hpp"

namespace velmark {

using testing::readFile;
using testing::RunResult;
using testing::runShell;
using testing::ScratchDir;
using testing::steadyTraceText;

// A program under test: this build's own (`built`), or the build that the environment
// variable `variable` names (the Windows build run through Wine, say).
inline std::string programUnderTest(const char* variable, const char* built) {
  const char* other = std::getenv(variable);
  return other != nullptr && *other != '\0' ? other : built;
}

// velmark under test, as VELMARK_TOOL names it; VELMARK_TOOL_WINDOWS=1 says that it
// is a Windows build.
inline std::string toolUnderTest() { return programUnderTest("VELMARK_TOOL", VELMARK_BINARY); }

inline bool toolIsWindows() {
  const char* windows = std::getenv("VELMARK_TOOL_WINDOWS");
  return windows != nullptr && std::string(windows) == "1";
}

// For what only a POSIX system offers (ulimit, descriptors closed by the shell, ...).
#define SKIP_FOR_WINDOWS(reason) \
  if (toolIsWindows()) GTEST_SKIP() << "not for the Windows build: " << reason

// VELMARK_TOOL_EMULATED=1 says that the tool runs under qemu-user (another processor's build).
inline bool toolIsEmulated() {
  const char* emulated = std::getenv("VELMARK_TOOL_EMULATED");
  return emulated != nullptr && std::string(emulated) == "1";
}

#define SKIP_FOR_AN_EMULATOR(reason) \
  if (toolIsEmulated()) GTEST_SKIP() << "not under an emulator: " << reason

inline const std::string kItem = "astrip -sample -start 48000 -n 64000 cat.raw one.raw\n";
inline const std::string kMappedItem = "astrip -sample -start 49600 -n 63999 cat.raw one.raw\n";

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMARK", toolUnderTest().c_str(), 1);
    dir.write("trace.txt", steadyTraceText(401));
  }
  RunResult run(const std::string& args) { return runShell("\"$VELMARK\" " + args, dir.path()); }
  std::string file(const std::string& name) { return readFile((dir.path() / name).string()); }
  bool exists(const std::string& name) { return std::filesystem::exists(dir.path() / name); }

  ScratchDir dir;
};

// One run of the tool (its arguments) and all that it must give.
struct ExpectedRun {
  std::string args;
  int status;
  std::string out;
  std::string err;
};

inline void expectRun(const RunResult& r, int status, const std::string& out, const std::string& err,
               const std::string& what) {
  EXPECT_EQ(r.status, status) << what;
  EXPECT_EQ(r.out, out) << what;
  EXPECT_EQ(r.err, err) << what;
}

}  // namespace velmark
