#include "summary.hpp"

#include <cmath>
#include <cstdint>

#include "convert.hpp"

namespace velmark::python {
namespace {

// A measure, None when it is not finite (the document's null).
py::object measure(double value) { return std::isfinite(value) ? py::object(py::float_(value)) : py::object(py::none()); }

// A line or item number, None for 0 (none).
py::object numberOrNone(std::uint64_t n) { return n == 0 ? py::object(py::none()) : py::object(py::int_(n)); }

py::dict distribution(const velmark::SummaryDistribution& d) {
  py::dict out;
  out["count"] = d.count;
  out["min"] = measure(d.min);
  out["mean"] = measure(d.mean);
  out["p50"] = measure(d.p50);
  out["p95"] = measure(d.p95);
  out["p99"] = measure(d.p99);
  out["max"] = measure(d.max);
  return out;
}

py::dict jitterBuffer(const velmark::SummaryJitterBuffer& j) {
  py::dict out;
  out["accelerated"] = j.accelerated;
  out["stretched"] = j.stretched;
  out["removed_ms"] = measure(j.removedMs);
  out["added_ms"] = measure(j.addedMs);
  out["removed_percent"] = measure(j.removedPercent);
  out["added_percent"] = measure(j.addedPercent);
  out["expand_ms"] = measure(j.expandMs);
  out["expand_percent"] = measure(j.expandPercent);
  out["clock_drift_ppm"] = measure(j.clockDriftPpm);
  out["clock_drift_uncertainty_ppm"] = measure(j.clockDriftUncertaintyPpm);
  out["jitter_frames"] = j.jitterFrames;
  out["jitter_ms"] = measure(j.jitterMs);
  out["jitter_mean_ms"] = measure(j.jitterMeanMs);
  out["jitter_max_ms"] = measure(j.jitterMaxMs);
  return out;
}

}  // namespace

py::dict summaryDict(const velmark::ReportSummary& s) {
  py::dict out;
  out["trace"] = fsText(s.trace);
  out["verdict"] = s.verdict;
  out["errors"] = s.errors;
  out["warnings"] = s.warnings;
  out["notes"] = s.notes;
  py::list findings;
  for (const velmark::SummaryFinding& f : s.findings) {
    py::dict one;
    one["id"] = f.id;
    one["severity"] = f.severity;
    one["line"] = numberOrNone(f.line);
    one["item"] = numberOrNone(f.item);
    one["message"] = fsText(f.message);
    one["hint"] = fsText(f.hint);
    findings.append(one);
  }
  out["findings"] = findings;
  out["valid"] = true;  // a trace that velmark refuses raises instead
  out["frames"] = s.frames;
  out["timestamped"] = s.timestamped;
  out["concealed"] = s.concealed;
  out["rtp_wraps"] = s.rtpWraps;
  out["sent_ms"] = measure(s.sentMs);
  out["played_ms"] = measure(s.playedMs);
  out["stretch"] = measure(s.stretch);
  out["frame_ms"] = s.frameMs;
  out["dropped"] = s.dropped;
  out["inserted"] = s.inserted;
  out["delay_ms"] = distribution(s.delayMs);
  out["offset_ms"] = distribution(s.offsetMs);
  out["jitter_buffer"] = jitterBuffer(s.jitterBuffer);
  if (!s.withItems) return out;
  out["fs"] = s.fs;
  py::list items;
  for (const velmark::SummaryItem& item : s.items) {
    py::dict one;
    one["line"] = item.line;
    one["token7"] = fsText(item.token7);
    one["token8"] = fsText(item.token8);
    one["sent_start"] = measure(item.sentStart);
    one["sent_length"] = measure(item.sentLength);
    if (item.mapped) {
      one["mapped_start"] = item.mappedStart;
      one["mapped_length"] = item.mappedLength;
      one["change_ms"] = measure(item.changeMs);
      one["change_percent"] = measure(item.changePercent);
    } else {
      one["failure"] = fsText(item.failure);
    }
    one["concealed"] = item.concealed;
    one["dropped"] = item.dropped;
    one["delay_min_ms"] = measure(item.delayMinMs);
    one["delay_max_ms"] = measure(item.delayMaxMs);
    items.append(one);
  }
  out["items"] = items;
  return out;
}

}  // namespace velmark::python
