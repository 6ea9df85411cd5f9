#pragma once
// The experiment's results: summary.json, the page (index.html) and the lines of
// standard output, made from the conditions' entries alone, so that a page built
// after a sharded run is the same bytes as one built by an unsharded one.

#include <string>
#include <vector>

#include "condition_run.hpp"

namespace velmark::run {

// One condition's results as its entry holds them.
struct Entry {
  std::string label;
  Verdict verdict = Verdict::Failed;
  std::string line;  // of standard output, after the label and verdict
  std::string json;  // the whole entry: one line of JSON, no line end
};

// The worst verdict; ok for none.
Verdict overallVerdict(const std::vector<Entry>& entries);

// The first line ("verdict ok (3 conditions: 3 ok, 0 warnings, 0 errors, 0 failed)"),
// then one aligned line per condition.
std::string outputText(const std::vector<Entry>& entries);

// {"verdict": ..., "conditions": [entry, ...]}.
std::string summaryJson(const std::vector<Entry>& entries);

// The page of the experiment named `title` (the conditions file's name): the
// entries' data in the page, drawn by its script: a table of the conditions that
// sorts and shows a page of rows at a time (why a condition is bad, its notes, its
// impairments shaded against the limits), a view of one condition with its check's
// and its cut's findings, the shown rows' delay CDFs overlaid, each item's length
// change and verification per condition, and their findings. Its size grows with
// the conditions' figures only.
std::string experimentPage(const std::vector<Entry>& entries, const std::string& title);

}  // namespace velmark::run
