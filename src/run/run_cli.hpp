#pragma once
// The velmark-run command line.

namespace velmark::run {

// Runs velmark-run with its arguments: 0 when every condition is ok, 1 when one is
// not or a step failed, 2 on a usage error.
int runCommandLine(int argc, const char* const* argv);

}  // namespace velmark::run
