/*
 * Runs the velmark-report command: it turns arguments into options, trace files into reports, and
 * reports into text, JSON, HTML or SVG, and returns the exit status. runReport checks each
 * argument and the combinations of options, then hands them to run, which relies on those checks.
 * Before reading a trace, run refuses output paths that clash with an input or with each other.
 * Worker threads then fill one report slot per trace, and after they have joined, a single thread
 * writes messages, pages and finally standard output.
 */
#include "report_cli.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "programs/options.hpp"
#include "programs/whole_file.hpp"
#include "output_names.hpp"
#include "render.hpp"
#include "trace/diagnostics.hpp"

namespace velmark::report {
namespace {

constexpr const char* kUsage =
    "Usage: velmark-report [--fs RATE] [--items UNDO_CONCAT] [--html FILE] [--svg FILE] [--json]\n"
    "                      [--limit NAME=VALUE]... [--fail-on NOTE]... [--check] [-j N] TRACE...\n";

// The help is split in three because runReport inserts the limits listing after this part and the
// ids of the notes after the next.
constexpr const char* kHelp =
    "Shows what the jitter buffer did in JBM traces, where each item went, and what\n"
    "looks wrong, as named findings and a verdict.\n"
    "\n"
    "  --fs RATE            sampling rate in Hz of the items' sample positions\n"
    "  --items UNDO_CONCAT  map every item of this segmentation file, as velmark -file does (needs --fs)\n"
    "  --html FILE          write a self-contained HTML page (several traces: a comparison page)\n"
    "  --svg FILE           write the timeline picture of one trace as one SVG file\n"
    "  --json               write the report as JSON instead of text\n"
    "  --limit NAME=VALUE   set the limit of a finding (see below)\n"
    "  --fail-on NOTE       count the note NOTE as a warning (see below)\n"
    "  --check              exit 0 only when no trace has an error or a warning, 1 otherwise\n"
    "  -j N, --jobs N       read N traces at a time (default: one per core)\n"
    "  -h, --help           show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Limits and their defaults:\n";

constexpr const char* kHelpEnd =
    "\n"
    "An error means the files are broken or do not belong together; a warning, a likely\n"
    "mistake in the inputs; a note, a property of the condition under test, which\n"
    "--check passes unless --fail-on names it. The notes:\n ";

constexpr const char* kHelpStatus =
    "\n"
    "The report goes to standard output. Exit status: 0 on success, 1 on a failure\n"
    "(with --check also on an error or a warning), 2 on a usage error.\n";

// An empty optional means that its option was not given. Once runReport has checked them, items
// implies Fs, and svg implies exactly one trace.
struct Options {
  std::vector<std::string> traces;
  std::optional<std::uint32_t> Fs;
  std::optional<std::string> items;
  std::optional<std::string> html;
  std::optional<std::string> svg;
  bool json = false;
  bool check = false;
  unsigned jobs = 0;  // 0: one per core
  Rules rules;
};

// Returns the exit status 2, so that a caller can report and leave in one return statement;
// failure does the same with 1.
int usageError(const std::string& message) {
  std::fprintf(stderr, "velmark-report: %s\n%sTry 'velmark-report --help'.\n", message.c_str(), kUsage);
  return 2;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "velmark-report: %s\n", message.c_str());
  return 1;
}

// Writes `text` to the file whole or not at all; false, with its message, when it cannot.
bool writeFile(const std::string& path, const std::string& text) {
  std::string error;
  if (programs::writeWholeFile(path, text, error)) return true;
  failure(error);
  return false;
}

// Where a path that need not exist yet leads: the identity of the file, or of its
// directory and its name.
struct Destination {
  // When true, identity is the file's own and name stays empty; when false, identity is the
  // directory's and name is the last part of the path.
  bool exists = false;
  FileIdentity identity;
  std::string name;
};
Destination destinationOf(const std::string& path) {
  Destination d;
  if (identifyPath(path, d.identity)) {
    d.exists = true;
    return d;
  }
  const std::size_t slash = lastSeparator(path);
  d.name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Keeping the separator makes "/a.svg" lead to "/" and not to an empty path; "out/a.svg" gives
  // "out/" and the name "a.svg". A bare name belongs to the current directory.
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  // An empty name marks a directory that could not be identified; sameFile then treats the paths
  // as different, since the identity means nothing.
  if (!identifyPath(directory, d.identity)) d.name.clear();
  return d;
}

// True when two output paths name one file, whether or not it exists yet.
bool sameFile(const std::string& a, const std::string& b) {
  const Destination x = destinationOf(a);
  const Destination y = destinationOf(b);
  // A path that exists and one that does not cannot name the same file, and their identities
  // describe different things, a file and a directory.
  if (x.exists != y.exists) return false;
  if (x.exists) return x.identity == y.identity;
  return !x.name.empty() && x.identity == y.identity && sameFileName(x.name, y.name);
}

// The reports of every trace, read `jobs` at a time; each in its place, so that
// what is written does not depend on the number. False when memory ran out.
bool buildReports(const Options& options, const ItemsFile* items, std::vector<Report>& reports) {
  // The slots exist before a thread starts and the vector does not grow afterwards, so workers can
  // assign to different elements without a lock.
  reports.resize(options.traces.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> outOfMemory{false};
  const auto work = [&] {
    // The atomic increment hands each index to one worker, so a slow trace holds up only the
    // worker that reads it. Every worker stops at its first index past the end.
    for (std::size_t t; (t = next++) < reports.size();) {
      try {
        reports[t] = buildReport(options.traces[t], {options.Fs.value_or(0), items, options.rules});
      } catch (const std::bad_alloc&) {
        // Caught here because an exception that leaves a thread's function ends the process. The
        // flag carries the failure to the caller once the threads have joined.
        outOfMemory = true;
      }
    }
  };
  // hardware_concurrency may return 0 when the number of cores is unknown, hence the minimum of
  // one.
  unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, reports.size()));
  std::vector<std::thread> threads;
  // Counts from 1 because the calling thread works too: with 8 jobs and 3 traces, jobs becomes 3
  // and two threads are started.
  for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  return !outOfMemory;
}

int run(const Options& options) {
  InputFiles inputs;
  for (const std::string& trace : options.traces) inputs.add(trace);
  if (options.items) inputs.add(*options.items);
  for (const auto* output : {&options.html, &options.svg}) {
    if (*output && inputs.find(**output) != nullptr) return failure("output file is an input file: " + **output);
  }
  if (options.html && options.svg && sameFile(*options.html, *options.svg)) {
    return failure("--html and --svg name the same file: " + *options.svg);
  }
  std::optional<ItemsFile> items;
  if (options.items) {
    items.emplace();
    // Fs can be dereferenced because runReport refuses --items without --fs.
    if (!readItemsFile(*options.items, *options.Fs, *items)) return 1;
  }
  std::vector<Report> reports;
  if (!buildReports(options, items ? &*items : nullptr, reports)) return failure("out of memory");
  bool allValid = true;
  for (const Report& r : reports) {
    if (!r.traceValid) {
      // Printed after all threads have joined, so the messages follow the order of the traces on
      // the command line.
      std::fputs(r.traceMessages.c_str(), stderr);
      allValid = false;
    }
  }
  // Puts the messages ahead of the report when both streams lead to the same place.
  std::fflush(stderr);
  // A trace that fails gets its findings, but no page.
  if (allValid) {
    if (options.html &&
        !writeFile(*options.html, reports.size() == 1 ? htmlPage(reports[0]) : comparisonPage(reports))) {
      return 1;
    }
    if (options.svg && !writeFile(*options.svg, svgPicture(reports[0]))) return 1;
  }
  std::string out;
  if (options.json) {
    out = reports.size() == 1 ? reportJson(reports[0]) : reportsJson(reports);
  } else {
    out = reports.size() == 1 ? summaryText(reports[0]) : comparisonText(reports);
  }
  if (!programs::writeAndFlush(stdout, out)) return failure("failed to write to standard output");
  // An invalid trace fails the run even without --check, but only after the report with its
  // findings has been written.
  if (!allValid) return 1;
  return options.check && !passesCheck(overallVerdict(reports)) ? 1 : 0;
}

// Writes help or version text; a failed write is a failure, with its message.
int writeInformation(const std::string& text) {
  if (!programs::writeAndFlush(stdout, text)) return failure("write error");
  return 0;
}

}  // namespace

// Arguments are handled in order and the first problem ends the run, so --help or --version takes
// effect only if nothing before it was wrong.
int runReport(int argc, const char* const* argv) {
  prepareProcess();
  static constexpr programs::OptionSpec kOptions[] = {
      {"--help", "-h", false}, {"--version", {}, false}, {"--json", {}, false},   {"--check", {}, false},
      {"--fs", {}, true},      {"--items", {}, true},    {"--html", {}, true},    {"--svg", {}, true},
      {"--limit", {}, true},   {"--fail-on", {}, true},  {"--jobs", "-j", true},
  };
  Options options;
  for (const programs::Argument& argument : programs::readArguments(argc, argv, kOptions)) {
    if (argument.kind == programs::Argument::Kind::UsageError) return usageError(argument.text);
    if (argument.kind == programs::Argument::Kind::Operand) {
      options.traces.push_back(argument.text);
      continue;
    }
    const std::string_view arg = argument.name;
    const std::string& given = argument.text;
    if (arg == "--help") {
      std::string help = std::string(kUsage) + kHelp + limitsListing() + kHelpEnd;
      for (const FindingKind& kind : findingKinds()) {
        if (kind.severity != Severity::Note) continue;
        help += ' ';
        help += kind.id;
      }
      help += "\n";
      return writeInformation(help + kHelpStatus);
    }
    if (arg == "--version") return writeInformation("velmark-report " VELMARK_VERSION "\nLicense: Apache-2.0\n");
    if (arg == "--json" || arg == "--check") {
      (arg == "--json" ? options.json : options.check) = true;
      continue;
    }
    if (arg == "--fs") {
      // The upper bound is the largest 32-bit value, so the cast below loses nothing.
      const std::optional<std::uint64_t> rate = programs::wholeNumber(given, 1, 0xFFFFFFFFu);
      if (!rate) return usageError("--fs needs a rate in Hz from 1 to 4294967295, not '" + given + "'");
      options.Fs = static_cast<std::uint32_t>(*rate);
    } else if (arg == "--jobs") {
      // Zero is refused here, which leaves 0 in Options::jobs free to mean that the option was not
      // given.
      const std::optional<std::uint64_t> jobs = programs::wholeNumber(given, 1, 4096);
      if (!jobs) return usageError("-j needs a number of jobs from 1 to 4096, not '" + given + "'");
      options.jobs = static_cast<unsigned>(*jobs);
    } else if (arg == "--limit") {
      if (const std::optional<std::string> problem = setLimit(given, options.rules.limits)) return usageError(*problem);
    } else if (arg == "--fail-on") {
      // Only --items, --html and --svg reach this branch and the next; when one is repeated, the
      // last file name wins.
      if (const std::optional<std::string> problem = addFailOn(given, options.rules)) return usageError(*problem);
    } else if (given.empty()) {
      return usageError("option " + std::string(arg) + " needs a file name");
    } else {
      (arg == "--items" ? options.items : arg == "--html" ? options.html : options.svg) = given;
    }
  }
  // These checks wait until all arguments are read, so that --items may come before --fs and --svg
  // before the traces.
  if (options.traces.empty()) return usageError("no trace file given");
  if (options.items && !options.Fs) return usageError("--items needs --fs");
  if (options.svg && options.traces.size() > 1) return usageError("--svg takes one trace");
  try {
    return run(options);
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  }
}

}  // namespace velmark::report
