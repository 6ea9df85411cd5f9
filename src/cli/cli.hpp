#pragma once
// velmark's command line: argument counts, the usage text, mode selection and the
// single-item run (one item walked through the trace driver, src/trace/driver.hpp);
// batch mode's run is in batch_mode.hpp.

namespace velmark {

// Writes the fifteen-line usage text to standard error and ends the process with
// exit status -1 through a normal exit.
[[noreturn]] void printUsageAndExit();

// Runs the tool on the platform's argument vector and returns the exit status:
// 0 on success, -1 on any failure (its diagnostics already written). Prepares the
// process first (prepareProcess), so that every lost write is a failed write.
int runCommandLine(int argc, const char* const* argv);

// Single-item mode on the four arguments Fs, s, m and the trace path: prints
// "-start %llu -n %llu" with the mapped item on standard output.
int runSingleItem(const char* fsText, const char* sText, const char* mText, const char* tracePath);

}  // namespace velmark
