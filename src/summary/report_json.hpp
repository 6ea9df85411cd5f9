#pragma once
// A report as the one JSON document that velmark-report --json prints and the
// library's reportSummaryFile returns.

#include <string>

#include "report.hpp"

namespace velmark::summary {

// The report as one JSON document: "trace", "verdict", the counts and "findings",
// then (for a trace that could be read) the summary and the items. Every string is
// valid JSON whatever its bytes (bytes that are not UTF-8 become U+FFFD); every
// number is written in its shortest form that reads back to the same double, and one
// that is not finite is null.
std::string reportJson(const Report& report);

}  // namespace velmark::summary
