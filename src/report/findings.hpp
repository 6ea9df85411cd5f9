#pragma once
// What the report finds wrong or worth a look, by a stable id, and the limits that
// decide some of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmark::report {

enum class Severity { Error, Warning, Note };

// The word that names a severity: "error", "warning" or "note".
const char* severityName(Severity severity);

struct Finding {
  std::string id;          // e.g. "item-length-change"
  Severity severity = Severity::Warning;
  std::uint64_t line = 0;  // line of the trace (trace-*) or the segmentation file; 0: none
  std::uint64_t item = 0;  // item number, from 1 in file order; 0: none
  std::string message;     // one sentence
  std::string hint;
};

// The thresholds of the findings that measure; each settable with --limit NAME=VALUE.
struct Limits {
  double lengthChangePercent = 1.0;      // item-length-change: above this share of the sent length...
  double lengthChangeMs = 20.0;          // ...and above this many ms
  double itemConcealmentPercent = 5.0;   // item-concealment
  double traceConcealmentPercent = 5.0;  // trace-concealment
  double delayP99Ms = 500.0;             // trace-delay
  double lateStartMs = 1000.0;           // trace-starts-late: first timestamp at or after this
};

// One settable limit: its name, what it sets and its default.
struct LimitName {
  const char* name;
  double Limits::*field;
  const char* meaning;
};
const std::vector<LimitName>& limitNames();

// Sets the limit that `assignment` ("NAME=VALUE", VALUE a finite number of at least
// 0) names; an error text when it names none or the value is not one.
std::optional<std::string> setLimit(std::string_view assignment, Limits& limits);

// How a set of findings comes out: "ok" (no error or warning; notes allowed),
// "warnings" or "errors", with the counts.
struct Verdict {
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t notes = 0;
  const char* word() const { return errors > 0 ? "errors" : warnings > 0 ? "warnings" : "ok"; }
};
Verdict verdictOf(const std::vector<Finding>& findings);

}  // namespace velmark::report
