/*
 * Turns NAME=VALUE text into a field of Limits, and a list of findings into counts per severity.
 * One table ties each limit's name to a pointer to its member, so setLimit finds the name, checks
 * the number and writes through that pointer without a branch per limit. A refused assignment
 * leaves the limits unchanged.
 */
#include "findings.hpp"

#include <charconv>
#include <cmath>

namespace velmark::report {

const char* severityName(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Note: return "note";
  }
  return "note";
}

const std::vector<LimitName>& limitNames() {
  static const std::vector<LimitName> names = {
      {"length-change-percent", &Limits::lengthChangePercent,
       "item-length-change when the change is above this percentage of the sent length"},
      {"length-change-ms", &Limits::lengthChangeMs, "and above this many ms (the larger of the two counts)"},
      {"item-concealment-percent", &Limits::itemConcealmentPercent, "item-concealment above this concealed share"},
      {"trace-concealment-percent", &Limits::traceConcealmentPercent, "trace-concealment above this concealed share"},
      {"delay-p99-ms", &Limits::delayP99Ms, "trace-delay when the delay's 99th percentile is above this"},
      {"late-start-ms", &Limits::lateStartMs, "trace-starts-late when the first timestamp is at or after this"},
  };
  return names;
}

std::optional<std::string> setLimit(std::string_view assignment, Limits& limits) {
  const std::size_t equals = assignment.find('=');
  // Without '=' the position is npos and substr takes the whole text, so a known name still gets
  // the message that asks for =VALUE.
  const std::string_view name = assignment.substr(0, equals);
  for (const LimitName& limit : limitNames()) {
    if (name != limit.name) continue;
    if (equals == std::string_view::npos) return "--limit " + std::string(name) + " needs =VALUE";
    const std::string_view text = assignment.substr(equals + 1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use and accepts inf and nan, so "5ms"
    // fails on the end test and "inf" on isfinite.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        value < 0) {
      return "--limit " + std::string(name) + " needs a number of at least 0, not '" + std::string(text) + "'";
    }
    limits.*limit.field = value;
    return std::nullopt;
  }
  return "unknown limit '" + std::string(name) + "'";
}

Verdict verdictOf(const std::vector<Finding>& findings) {
  Verdict v;
  for (const Finding& f : findings) {
    ++(f.severity == Severity::Error ? v.errors : f.severity == Severity::Warning ? v.warnings : v.notes);
  }
  return v;
}

}  // namespace velmark::report
