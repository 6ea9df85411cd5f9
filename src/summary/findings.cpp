/*
 * Holds two tables, the kinds of finding with their severities and the settable limits; the
 * lookups, the help listing and the option parsing walk them, so a row added to a table reaches
 * all of these by itself. Option text comes in through addFailOn and setLimit, which change the
 * rules or limits they are given only when they accept it and otherwise return the message to
 * show. verdictOf then counts findings by the severity each one carries.
 */
#include "findings.hpp"

#include <charconv>
#include <cmath>

#include "trace/diagnostics.hpp"

namespace velmark::summary {

const char* severityName(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Note: return "note";
  }
  return "note";
}

const std::vector<FindingKind>& findingKinds() {
  static const std::vector<FindingKind> kinds = {
      {"trace-invalid", Severity::Error},
      {"trace-data-after-end", Severity::Error},
      {"trace-header-without-hash", Severity::Error},
      {"trace-timestamp-units", Severity::Error},
      {"trace-last-line-cut", Severity::Warning},
      {"trace-playout-gap", Severity::Warning},
      {"trace-starts-late", Severity::Warning},
      {"trace-concealment", Severity::Note},
      {"trace-delay", Severity::Note},
      {"trace-clock-drift", Severity::Note},
      {"segmentation-data-after-end", Severity::Error},
      {"segmentation-ends-early", Severity::Warning},
      {"segmentation-no-items", Severity::Warning},
      {"fs-suspect", Severity::Warning},
      {"item-failed", Severity::Error},
      {"item-empty", Severity::Warning},
      {"item-starts-before-trace", Severity::Warning},
      {"item-past-trace-end", Severity::Warning},
      {"item-field-garbled", Severity::Warning},
      {"item-shorter-than-frame", Severity::Warning},
      {"item-overlap", Severity::Warning},
      {"item-out-of-order", Severity::Warning},
      {"item-length-change", Severity::Note},
      {"item-concealment", Severity::Note},
      {"item-lost", Severity::Note},
  };
  return kinds;
}

// Gives the table's severity only: promotions made by --fail-on are kept in Rules::failOn and are
// not looked at here.
Severity severityOf(std::string_view id) {
  for (const FindingKind& kind : findingKinds()) {
    if (id == kind.id) return kind.severity;
  }
  return Severity::Warning;
}

// One pass both looks for `id` and collects the notes' ids for the error text. Errors and warnings
// are skipped, so "item-failed" is refused like an unknown id, while "item-lost" is accepted.
std::optional<std::string> addFailOn(std::string_view id, Rules& rules) {
  std::string notes;
  for (const FindingKind& kind : findingKinds()) {
    if (kind.severity != Severity::Note) continue;
    if (id == kind.id) {
      rules.failOn.emplace_back(id);
      return std::nullopt;
    }
    notes += std::string(notes.empty() ? "" : ", ") + kind.id;
  }
  return "--fail-on needs the id of a note (" + notes + "), not '" + std::string(id) + "'";
}

// Because `field` is a pointer to member, the same row serves limitsListing to read a default and
// setLimit to write into whichever Limits it is given.
const std::vector<LimitName>& limitNames() {
  static const std::vector<LimitName> names = {
      {"length-change-percent", &Limits::lengthChangePercent,
       "item-length-change when the change is above this percentage of the sent length"},
      {"length-change-ms", &Limits::lengthChangeMs, "and above this many ms (the larger of the two counts)"},
      {"item-concealment-percent", &Limits::itemConcealmentPercent, "item-concealment above this concealed share"},
      {"trace-concealment-percent", &Limits::traceConcealmentPercent, "trace-concealment above this concealed share"},
      {"delay-p99-ms", &Limits::delayP99Ms, "trace-delay when the delay's 99th percentile is above this"},
      {"late-start-ms", &Limits::lateStartMs, "trace-starts-late when the first timestamp is at or after this"},
      {"playout-gap-ms", &Limits::playoutGapMs, "trace-playout-gap when play-out time jumps by more than this"},
      {"trace-after-items-percent", &Limits::traceAfterItemsPercent,
       "segmentation-ends-early when the trace plays on past the items for more than this share"},
      {"clock-drift-ppm", &Limits::clockDriftPpm,
       "trace-clock-drift when the clock drift is above this by more than its uncertainty"},
  };
  return names;
}

std::string limitsListing() {
  const Limits defaults;
  std::string listing;
  for (const LimitName& limit : limitNames()) {
    std::string line = "  " + std::string(limit.name) + "=" + formatGeneral(defaults.*limit.field).c_str();
    // Lines the meanings up at column 32: a text of 18 characters gets 14 spaces, and one of 32 or
    // more still gets one to keep it apart from its meaning.
    line.append(line.size() < 32 ? 32 - line.size() : 1, ' ');
    listing += line + limit.meaning + "\n";
  }
  return listing;
}

std::optional<std::string> setLimit(std::string_view assignment, Limits& limits) {
  // Without '=' the position is npos and `name` becomes the whole text. The name is looked up
  // first, so a missing value is complained of only for a known limit.
  const std::size_t equals = assignment.find('=');
  const std::string_view name = assignment.substr(0, equals);
  for (const LimitName& limit : limitNames()) {
    if (name != limit.name) continue;
    if (equals == std::string_view::npos) return "--limit " + std::string(name) + " needs =VALUE";
    const std::string_view text = assignment.substr(equals + 1);
    double value = 0.0;
    // from_chars stops at the first character that does not fit, so "5ms" parses as 5 and is
    // caught by comparing `end`. It also accepts "inf" and "nan", which the isfinite test turns
    // away.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        value < 0) {
      return "--limit " + std::string(name) + " needs a number of at least 0, not '" + std::string(text) + "'";
    }
    limits.*limit.field = value;
    return std::nullopt;
  }
  std::string known;
  for (std::size_t k = 0; k < limitNames().size(); ++k) {
    known += std::string(k == 0 ? "" : k + 1 == limitNames().size() ? " and " : ", ") + limitNames()[k].name;
  }
  return "unknown limit '" + std::string(name) + "' (the limits are " + known + ")";
}

Verdict verdictOf(const std::vector<Finding>& findings) {
  Verdict v;
  for (const Finding& f : findings) {
    // The conditional picks the counter itself, so the increment lands in `v`. The severity is the
    // finding's own: one already promoted to a warning counts as a warning.
    ++(f.severity == Severity::Error ? v.errors : f.severity == Severity::Warning ? v.warnings : v.notes);
  }
  return v;
}

}  // namespace velmark::summary
