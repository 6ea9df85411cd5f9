#pragma once
// Running the built tool through /bin/sh, for the whole-program tests (POSIX hosts).

#include <filesystem>
#include <string>

namespace velmark::testing {

// What a whole-program run left behind.
struct RunResult {
  int status;  // exit status, or 1000 + signal number when a signal ended it
  std::string out;
  std::string err;
};

// Runs `command` with /bin/sh in directory `dir`, with $VELMARK naming the built tool;
// its standard input is empty.
RunResult runShell(const std::string& command, const std::filesystem::path& dir);

// As runShell, but standard output is a pipe whose reading end is already closed,
// so that every write to it fails.
RunResult runShellIntoClosedPipe(const std::string& command, const std::filesystem::path& dir);

}  // namespace velmark::testing
