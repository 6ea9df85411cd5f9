#pragma once
// The velmark-report command line.
//
// In src/report: runReport (report_cli.cpp) reads the options, builds each trace's
// report with the library's buildReport (summary/report.hpp) on worker threads, and
// writes what render.hpp makes of it: the text (text.cpp), the JSON of several traces
// (one trace's document is the library's, api/summary_document.hpp), the page and the
// picture (pictures.cpp). output_names.hpp is how each OS names files that need not
// exist yet.

namespace velmark::report {

// Runs velmark-report with its arguments: 0 on success, 1 on a failure (its message
// written), 2 on a usage error.
int runReport(int argc, const char* const* argv);

}  // namespace velmark::report
