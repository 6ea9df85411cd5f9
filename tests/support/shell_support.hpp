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

// Runs `command` (a bash command line) as a background job on a terminal that
// script(1) makes and that stops a background job at its first write to it (stty
// tostop): a known point, the job's first output there. Then sends the job `signal`
// (TERM, INT, ...), brings it back to the foreground and waits for it. `status` is its
// exit status, or -1 when it ended before anything stopped it; `out` what the terminal
// showed, with the terminal's line ends ("\r\n"); `err` is empty.
RunResult runStoppedAtFirstTerminalLine(const std::string& command, const std::string& signal,
                                        const std::filesystem::path& dir);

}  // namespace velmark::testing
