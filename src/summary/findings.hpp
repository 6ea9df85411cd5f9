#pragma once
// What the report finds wrong or worth a look, by a stable id, and the limits that
// decide some of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmark::summary {

// Each severity means one thing: an error, that the files are broken or do not
// belong together, so that the mapping cannot be trusted; a warning, a likely mistake
// in the inputs; a note, a property of the condition under test (concealment, delay,
// length changes), which no check fails on unless the lab asks for it (--fail-on).
enum class Severity { Error, Warning, Note };

// The word that names a severity: "error", "warning" or "note".
const char* severityName(Severity severity);

// A finding's id and the severity it always has (a note may be promoted, see Rules).
struct FindingKind {
  const char* id;
  Severity severity;
};
const std::vector<FindingKind>& findingKinds();

// The severity of the finding `id`; a warning for an id of no kind.
Severity severityOf(std::string_view id);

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
  // trace-playout-gap: play-out time steps by more than this with nothing played; also
  // how far the trace may end before an item does, or begin after it, before it says so.
  double playoutGapMs = 200.0;
  // segmentation-ends-early: the trace plays on normally after the last item's end for
  // more than this share of its sent time: items of a shorter condition. (A lab may
  // leave the last part of a trace out on purpose: a share as large as this is not.)
  double traceAfterItemsPercent = 40.0;
  // trace-clock-drift: the drift between sender and receiver clocks is above this many
  // ppm by more than its uncertainty.
  double clockDriftPpm = 100.0;
};

// One settable limit: its name, what it sets and its default.
struct LimitName {
  const char* name;
  double Limits::*field;
  const char* meaning;
};
const std::vector<LimitName>& limitNames();

// The settable limits for a program's --help: a line each, "  NAME=DEFAULT" and what
// it sets, in the order of limitNames().
std::string limitsListing();

// Sets the limit that `assignment` ("NAME=VALUE", VALUE a finite number of at least
// 0) names; an error text when it names none (listing those there are) or the value
// is not one.
std::optional<std::string> setLimit(std::string_view assignment, Limits& limits);

// What the judgement is made under: the limits, and the notes that the lab gates on,
// each promoted to a warning.
struct Rules {
  Limits limits;
  std::vector<std::string> failOn;  // ids of notes
};

// Promotes the note `id` to a warning under `rules`; an error text when `id` names no
// note.
std::optional<std::string> addFailOn(std::string_view id, Rules& rules);

// How a set of findings comes out: "ok" (no error or warning; notes allowed),
// "warnings" or "errors", with the counts.
struct Verdict {
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t notes = 0;
  const char* word() const { return errors > 0 ? "errors" : warnings > 0 ? "warnings" : "ok"; }
  Verdict& operator+=(const Verdict& other) {
    errors += other.errors;
    warnings += other.warnings;
    notes += other.notes;
    return *this;
  }
};
Verdict verdictOf(const std::vector<Finding>& findings);

// Whether a check passes on `verdict`: no error and no warning (notes never fail it).
inline bool passesCheck(const Verdict& verdict) { return verdict.errors == 0 && verdict.warnings == 0; }

}  // namespace velmark::summary
