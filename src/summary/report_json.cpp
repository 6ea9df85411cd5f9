/*
 * Writes a finished report out as one JSON document by appending text to a single string in a
 * fixed key order. The verdict and findings come first because they hold for every report, even
 * one whose trace was refused. The trace's figures follow only for a valid trace, and the items
 * only when the report was built with them. Two helpers turn the nested groups of figures into
 * one-line objects, and the report itself is only read.
 */
#include "report_json.hpp"

#include "json.hpp"

namespace velmark::summary {
namespace {

std::string jsonDistribution(const Distribution& d) {
  return "{\"count\": " + std::to_string(d.count) + ", \"min\": " + jsonNumber(d.min) +
         ", \"mean\": " + jsonNumber(d.mean) + ", \"p50\": " + jsonNumber(d.p50) +
         ", \"p95\": " + jsonNumber(d.p95) + ", \"p99\": " + jsonNumber(d.p99) +
         ", \"max\": " + jsonNumber(d.max) + "}";
}

std::string jsonJitterBuffer(const JitterBufferFigures& j) {
  return "{\"accelerated\": " + std::to_string(j.accelerated) + ", \"stretched\": " + std::to_string(j.stretched) +
         ", \"removed_ms\": " + jsonNumber(j.removedMs) + ", \"added_ms\": " + jsonNumber(j.addedMs) +
         ", \"removed_percent\": " + jsonNumber(j.removedPercent) + ", \"added_percent\": " +
         jsonNumber(j.addedPercent) + ", \"expand_ms\": " + jsonNumber(j.expandMs) + ", \"expand_percent\": " +
         jsonNumber(j.expandPercent) + ", \"clock_drift_ppm\": " + jsonNumber(j.clockDriftPpm) +
         ", \"clock_drift_uncertainty_ppm\": " + jsonNumber(j.clockDriftUncertaintyPpm) +
         ", \"jitter_frames\": " + std::to_string(j.jitterFrames) + ", \"jitter_ms\": " + jsonNumber(j.jitterMs) +
         ", \"jitter_mean_ms\": " + jsonNumber(j.jitterMeanMs) + ", \"jitter_max_ms\": " + jsonNumber(j.jitterMaxMs) +
         "}";
}

}  // namespace

std::string reportJson(const Report& report) {
  const TraceSummary& s = report.summary;
  const Verdict& v = report.verdict;
  std::string out = "{\n";
  out += "  \"trace\": \"" + jsonEscape(report.tracePath) + "\",\n";
  out += "  \"verdict\": \"" + std::string(v.word()) + "\",\n";
  out += "  \"errors\": " + std::to_string(v.errors) + ",\n  \"warnings\": " + std::to_string(v.warnings) +
         ",\n  \"notes\": " + std::to_string(v.notes) + ",\n";
  // Findings go out before the valid flag, so a refused trace still tells why: its trace-invalid
  // finding holds the messages.
  out += "  \"findings\": [";
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    const Finding& f = report.findings[i];
    out += i == 0 ? "\n" : ",\n";
    // Line and item numbers count from 1, so 0 means none and becomes null: a trace-delay finding
    // has null for both, one on the third item has 3. The id goes in unescaped, which holds as
    // long as ids are plain literals such as item-empty.
    out += "    {\"id\": \"" + f.id + "\", \"severity\": \"" + severityName(f.severity) + "\", \"line\": " +
           (f.line == 0 ? "null" : std::to_string(f.line)) + ", \"item\": " +
           (f.item == 0 ? "null" : std::to_string(f.item)) + ", \"message\": \"" + jsonEscape(f.message) +
           "\", \"hint\": \"" + jsonEscape(f.hint) + "\"}";
  }
  out += report.findings.empty() ? "],\n" : "\n  ],\n";
  // No comma or line end here: the object either closes right after this value or goes on, and
  // each path adds its own.
  out += "  \"valid\": " + std::string(report.traceValid ? "true" : "false");
  // A refused trace leaves the summary unfilled and the items cleared, so writing on would give
  // default figures that look measured.
  if (!report.traceValid) return out + "\n}\n";
  out += ",\n  \"frames\": " + std::to_string(s.frames) + ",\n";
  out += "  \"timestamped\": " + std::to_string(s.timestamped) + ",\n";
  out += "  \"concealed\": " + std::to_string(s.concealed) + ",\n";
  out += "  \"rtp_wraps\": " + std::to_string(s.wraps) + ",\n";
  out += "  \"sent_ms\": " + jsonNumber(s.sentMs) + ",\n";
  out += "  \"played_ms\": " + jsonNumber(s.playedMs) + ",\n";
  out += "  \"stretch\": " + jsonNumber(s.stretch) + ",\n";
  out += "  \"frame_ms\": " + std::to_string(s.frameMs) + ",\n";
  out += "  \"dropped\": " + std::to_string(s.dropped) + ",\n";
  out += "  \"inserted\": " + std::to_string(s.inserted) + ",\n";
  out += "  \"delay_ms\": " + jsonDistribution(s.delay) + ",\n";
  out += "  \"offset_ms\": " + jsonDistribution(s.offset) + ",\n";
  out += "  \"jitter_buffer\": " + jsonJitterBuffer(s.jitterBuffer);
  // Tests withItems, not the list: a segmentation file without item lines still gives fs and an
  // empty items array, while a report without one has neither key.
  if (report.withItems) {
    out += ",\n  \"fs\": " + std::to_string(report.Fs) + ",\n  \"items\": [";
    for (std::size_t i = 0; i < report.items.size(); ++i) {
      const ItemReport& item = report.items[i];
      out += i == 0 ? "\n" : ",\n";
      out += "    {\"line\": " + std::to_string(item.lineNumber) + ", \"token7\": \"" + jsonEscape(item.first) +
             "\", \"token8\": \"" + jsonEscape(item.second) + "\", \"sent_start\": " + jsonNumber(item.start) +
             ", \"sent_length\": " + jsonNumber(item.length) + ", ";
      // The sample positions count only when both the mapping and the conversion to samples
      // succeeded; otherwise the reason stands in their place. Both branches end in a comma, since
      // the concealed count follows either way.
      if (item.mapped) {
        const LengthChange change = lengthChange(item, report.Fs);
        out += "\"mapped_start\": " + std::to_string(item.samples.start) + ", \"mapped_length\": " +
               std::to_string(item.samples.length) + ", \"change_ms\": " + jsonNumber(change.ms) +
               ", \"change_percent\": " + jsonNumber(change.percent) + ", ";
      } else {
        out += "\"failure\": \"" + jsonEscape(item.failure) + "\", ";
      }
      out += "\"concealed\": " + std::to_string(item.concealed) + ", \"dropped\": " + std::to_string(item.dropped) +
             ", \"delay_min_ms\": " + jsonNumber(item.delayMin) + ", \"delay_max_ms\": " +
             jsonNumber(item.delayMax) + "}";
    }
    out += report.items.empty() ? "]" : "\n  ]";
  }
  out += "\n}\n";
  return out;
}

}  // namespace velmark::summary
