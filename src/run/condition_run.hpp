#pragma once
// One condition's pipeline: map (velmark -file), check (velmark-report) and cut and
// verify (velmark-cut), in process, into a folder of its own.

#include <cstdint>
#include <string>
#include <vector>

#include "conditions.hpp"
#include "platform/folders.hpp"
#include "summary/findings.hpp"

namespace velmark::run {

// What every condition of a run is checked and cut with.
struct StepOptions {
  summary::Rules rules;                  // --limit and --fail-on
  std::vector<std::string> limitTexts;  // the --limit arguments as given, for the results' record
};

// How a condition came out, from the best to the worst.
enum class Verdict { Ok, Warnings, Errors, Failed };
const char* verdictName(Verdict verdict);

struct ConditionOutcome {
  Verdict verdict = Verdict::Failed;
  std::string entry;     // the condition's entry of summary.json: one line of JSON, no line end
  std::string line;      // its line of standard output, without the label and verdict
  std::string messages;  // the steps' messages (standard error's lines), line ends included
  bool interrupted = false;
  bool writeFailed = false;  // a step failed for a reason of writing (no space, a write error)
};

// The path that a condition's `written` path is opened by: taken from the conditions
// file's folder `from` (empty: the working directory) unless it is absolute. Outputs
// and messages show it as written.
std::string openedPath(const std::string& from, const std::string& written);

// Runs the condition's steps with every relative path of the condition taken from
// `from` (openedPath), each input read once for all the steps, writing trim.txt,
// report.json, report.html, items/ and cut.json into the opened, empty folder
// `folder`, relative to it: a path of it swapped meanwhile leads nowhere else. `shownFolder` names it in messages ("LABEL", as the
// experiment's folder holds it). Prints nothing.
ConditionOutcome runCondition(const Condition& condition, const std::string& from, const StepOptions& options,
                              const Folder& folder, const std::string& shownFolder);

// The entry's label, verdict and line, read back from a condition.json file's text:
// false unless the whole text is one JSON object (blanks around it allowed, no key
// repeated) whose label, verdict and line are strings and verdict one of the four.
bool readEntry(const std::string& text, std::string& label, Verdict& verdict, std::string& line);

// The entry of a condition that has no results: verdict failed, with `why`.
std::string missingEntry(const Condition& condition, const std::string& why);

}  // namespace velmark::run
