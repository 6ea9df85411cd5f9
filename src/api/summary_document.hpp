#pragma once
// The summary's one list of fields, and the report as that value and as its JSON
// document. Not installed: for the library, the programs and the Python module.
//
// A report (summary::Report) becomes the installed value (ReportSummary) in one
// copy, summaryOf; velmark-report --json's document and Python's dict are both
// written by walking that value's fields (walkSummary), so the three agree field
// for field and by name.

#include <string>

#include "report_summary.hpp"
#include "../summary/report.hpp"

namespace velmark {

// The report as the library gives it (for a trace that velmark refuses, the verdict,
// its counts and its findings alone).
ReportSummary summaryOf(const summary::Report& report);

// The report as the JSON document of velmark-report --json and reportSummaryFile:
// `walkSummary` written out. Every string is valid JSON whatever its bytes (bytes
// that are not UTF-8 become U+FFFD); every number is written in its shortest form
// that reads back to the same double, and one that is not finite is null.
std::string reportJson(const summary::Report& report);

// Hands each field of `s` to `out` by its name in the document, in the document's
// order, as one of:
//   out.text(name, std::string)            a name, a word, a token, a message
//   out.count(name, integer)               a whole number
//   out.countOrNone(name, std::uint64_t)   a line or item number: none (null) for 0
//   out.measure(name, double)              none (null) when not finite
//   out.flag(name, bool)
//   out.object(name, walk)                 walk(inner) hands the object's fields to inner
//   out.list(name, elements, walk)         walk(inner, element): each element an object
// `valid` false (a trace that velmark refuses) ends the fields after "valid".
template <typename Out>
void walkSummary(const ReportSummary& s, bool valid, Out& out) {
  const auto distribution = [](const SummaryDistribution& d) {
    return [&d](auto& o) {
      o.count("count", d.count);
      o.measure("min", d.min);
      o.measure("mean", d.mean);
      o.measure("p50", d.p50);
      o.measure("p95", d.p95);
      o.measure("p99", d.p99);
      o.measure("max", d.max);
    };
  };
  out.text("trace", s.trace);
  out.text("verdict", s.verdict);
  out.count("errors", s.errors);
  out.count("warnings", s.warnings);
  out.count("notes", s.notes);
  out.list("findings", s.findings, [](auto& o, const SummaryFinding& f) {
    o.text("id", f.id);
    o.text("severity", f.severity);
    o.countOrNone("line", f.line);
    o.countOrNone("item", f.item);
    o.text("message", f.message);
    o.text("hint", f.hint);
  });
  out.flag("valid", valid);
  if (!valid) return;
  out.count("frames", s.frames);
  out.count("timestamped", s.timestamped);
  out.count("concealed", s.concealed);
  out.count("rtp_wraps", s.rtpWraps);
  out.measure("sent_ms", s.sentMs);
  out.measure("played_ms", s.playedMs);
  out.measure("stretch", s.stretch);
  out.count("frame_ms", s.frameMs);
  out.count("dropped", s.dropped);
  out.count("inserted", s.inserted);
  out.object("delay_ms", distribution(s.delayMs));
  out.object("offset_ms", distribution(s.offsetMs));
  out.object("jitter_buffer", [&j = s.jitterBuffer](auto& o) {
    o.count("accelerated", j.accelerated);
    o.count("stretched", j.stretched);
    o.measure("removed_ms", j.removedMs);
    o.measure("added_ms", j.addedMs);
    o.measure("removed_percent", j.removedPercent);
    o.measure("added_percent", j.addedPercent);
    o.measure("expand_ms", j.expandMs);
    o.measure("expand_percent", j.expandPercent);
    o.measure("clock_drift_ppm", j.clockDriftPpm);
    o.measure("clock_drift_uncertainty_ppm", j.clockDriftUncertaintyPpm);
    o.count("jitter_frames", j.jitterFrames);
    o.measure("jitter_ms", j.jitterMs);
    o.measure("jitter_mean_ms", j.jitterMeanMs);
    o.measure("jitter_max_ms", j.jitterMaxMs);
  });
  if (!s.withItems) return;
  out.count("fs", s.fs);
  out.list("items", s.items, [](auto& o, const SummaryItem& item) {
    o.count("line", item.line);
    o.text("token7", item.token7);
    o.text("token8", item.token8);
    o.measure("sent_start", item.sentStart);
    o.measure("sent_length", item.sentLength);
    if (item.mapped) {
      o.count("mapped_start", item.mappedStart);
      o.count("mapped_length", item.mappedLength);
      o.measure("change_ms", item.changeMs);
      o.measure("change_percent", item.changePercent);
    } else {
      o.text("failure", item.failure);
    }
    o.count("concealed", item.concealed);
    o.count("dropped", item.dropped);
    o.measure("delay_min_ms", item.delayMinMs);
    o.measure("delay_max_ms", item.delayMaxMs);
  });
}

}  // namespace velmark
