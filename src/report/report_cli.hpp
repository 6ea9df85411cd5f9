#pragma once
// The velmark-report command line.

namespace velmark::report {

// Runs velmark-report with its arguments: 0 on success, 1 on a failure (its message
// written), 2 on a usage error.
int runReport(int argc, const char* const* argv);

}  // namespace velmark::report
