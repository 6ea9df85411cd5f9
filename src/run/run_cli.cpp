/*
 * Turns the command line into RunOptions, hands them to runExperiment and turns its result into
 * messages on standard error, text on standard output and an exit status. The arguments are taken
 * in order, and the first bad one ends the program with status 2 before any condition has run.
 * Rules that involve more than one argument wait until the loop is over, so the order of the
 * options does not matter to them. The run's messages are written before its output, and before an
 * interrupted run ends.
 */
#include "run_cli.hpp"

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "experiment.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"
#include "platform/terminal.hpp"
#include "programs/options.hpp"
#include "programs/whole_file.hpp"
#include "summary/findings.hpp"

namespace velmark::run {
namespace {

constexpr const char* kUsage =
    "Usage: velmark-run [--into DIR] [-j N] [--shard K/N] [--force] [--json] [--quiet]\n"
    "                   [--limit NAME=VALUE]... [--fail-on NAME]... CONDITIONS.csv\n"
    "       velmark-run --page [--into DIR] [--json] CONDITIONS.csv\n";

constexpr const char* kHelp =
    "Runs an experiment: for every condition of CONDITIONS.csv maps its items through\n"
    "its trace (velmark -file), checks it (velmark-report), cuts the decoded file into\n"
    "its items and verifies them (velmark-cut), into DIR/LABEL/; then writes the\n"
    "experiment's page DIR/index.html and DIR/summary.json.\n"
    "\n"
    "  --into DIR          the experiment's folder (default: the current directory)\n"
    "  -j N, --jobs N      run N conditions at a time (default: one per core)\n"
    "  --shard K/N         run the K-th of N interleaved parts of the conditions, write no page\n"
    "  --page              build the page and summary from the results in DIR, run nothing\n"
    "  --force             redo conditions whose results are up to date\n"
    "  --json              show summary.json instead of the verdict lines\n"
    "  --quiet             no progress line on a terminal\n"
    "  --limit NAME=VALUE  set a limit of the check (see below)\n"
    "  --fail-on NAME      make the check's note NAME fail a condition (velmark-report --fail-on)\n"
    "  -h, --help          show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Limits and their defaults (as velmark-report's):\n";

constexpr const char* kHelpEnd =
    "\n"
    "CONDITIONS.csv has a header line naming its columns label, trace, items and fs,\n"
    "and optionally decoded and sent (to cut and verify), format and channels (for raw\n"
    "PCM), in any case, separated by commas or semicolons; its paths are relative to\n"
    "its own folder.\n"
    "Exit status: 0 when every condition is ok, 1 when one is not or a step failed,\n"
    "2 on a usage error.\n";

// Returns the usage status itself, so that a caller can report and leave in one statement.
int usageError(const std::string& message) {
  std::fprintf(stderr, "velmark-run: %s\n%sTry 'velmark-run --help'.\n", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int runCommandLine(int argc, const char* const* argv) {
  prepareProcess();
  // The last member tells whether the option takes a value. The loop below compares long names
  // only and takes a value option it has no branch for as --into, so an option added here needs a
  // branch there too.
  static constexpr programs::OptionSpec kOptions[] = {
      {"--help", "-h", false}, {"--version", {}, false}, {"--json", {}, false},  {"--quiet", {}, false},
      {"--force", {}, false},  {"--page", {}, false},    {"--into", {}, true},   {"--jobs", "-j", true},
      {"--shard", {}, true},   {"--limit", {}, true},    {"--fail-on", {}, true},
  };
  RunOptions options;
  bool haveConditions = false;
  bool json = false;
  bool quiet = false;
  bool runOption = false;  // an option that only a run takes
  for (const programs::Argument& argument : programs::readArguments(argc, argv, kOptions)) {
    if (argument.kind == programs::Argument::Kind::UsageError) return usageError(argument.text);
    if (argument.kind == programs::Argument::Kind::Operand) {
      if (haveConditions) return usageError("more than one conditions file: '" + argument.text + "'");
      options.conditions = argument.text;
      haveConditions = true;
      continue;
    }
    const std::string_view arg = argument.name;
    const std::string& given = argument.text;
    // Takes effect where it stands: the arguments after it are not looked at. The status is 1 when
    // the text cannot be written.
    if (arg == "--help") {
      return programs::writeAndFlush(stdout, std::string(kUsage) + kHelp + summary::limitsListing() + kHelpEnd) ? 0 : 1;
    }
    if (arg == "--version") {
      return programs::writeAndFlush(stdout, "velmark-run " VELMARK_VERSION "\nLicense: Apache-2.0\n") ? 0 : 1;
    }
    if (arg == "--json") json = true;
    if (arg == "--quiet") quiet = true;
    if (arg == "--force") options.force = runOption = true;
    if (arg == "--page") options.page = true;
    // The flags leave here. Falling through would mark --json, --quiet and --page as options of a
    // run, and the chain below would take them for --into.
    if (arg == "--json" || arg == "--quiet" || arg == "--force" || arg == "--page") continue;
    runOption = runOption || arg != "--into";
    if (arg == "--jobs") {
      const std::optional<std::uint64_t> jobs = programs::wholeNumber(given, 1, 4096);
      if (!jobs) return usageError("-j needs a number of jobs from 1 to 4096, not '" + given + "'");
      options.jobs = static_cast<unsigned>(*jobs);
    } else if (arg == "--shard") {
      // For "2/5" the slash is at 1, so k is 2 and n is 5. Without a slash the first substr takes
      // the whole text and n stays empty, which the check below refuses. That check makes sure
      // both have a value before it compares them, and turns away "5/2" because 5 > 2.
      const std::size_t slash = given.find('/');
      const std::optional<std::uint64_t> k = programs::wholeNumber(std::string_view(given).substr(0, slash), 1, 100000);
      const std::optional<std::uint64_t> n =
          slash == std::string::npos ? std::nullopt
                                     : programs::wholeNumber(std::string_view(given).substr(slash + 1), 1, 100000);
      if (!k || !n || *k > *n) return usageError("--shard needs K/N, 1 <= K <= N, not '" + given + "'");
      options.shard = static_cast<unsigned>(*k);
      options.shards = static_cast<unsigned>(*n);
    } else if (arg == "--limit") {
      if (const std::optional<std::string> problem = summary::setLimit(given, options.steps.rules.limits)) {
        return usageError(*problem);
      }
      // Kept beside the parsed value, and only once setLimit has accepted it, so each text in this
      // list is a valid assignment. When a limit is given twice, the later value stands in the
      // limits while both texts are kept, in order.
      options.steps.limitTexts.push_back(given);
    } else if (arg == "--fail-on") {
      if (const std::optional<std::string> problem = summary::addFailOn(given, options.steps.rules)) {
        return usageError(*problem);
      }
    } else if (given.empty()) {
      // Only --into gets this far: the flags have left, and the other options with a value have
      // branches of their own.
      return usageError("option --into needs a folder name");
    } else {
      options.into = given;
    }
  }
  if (!haveConditions) return usageError("no conditions file given");
  if (options.page && runOption) return usageError("--page builds the page from results: it takes --into and --json only");
  options.progress = !quiet && !json && isTerminal(stderr);
  catchInterrupts();
  RunResult result;
  try {
    result = runExperiment(options);
  } catch (const std::bad_alloc&) {
    std::fputs("velmark-run: out of memory\n", stderr);
    return 1;
  }
  std::fputs(result.messages.c_str(), stderr);
  std::fflush(stderr);
  if (result.interrupted) endAsInterrupted();
  const std::string& shown = json ? result.summary : result.output;
  // An empty text is not a failure: nothing is written and the run's own status stands. A failed
  // write gives 1 even when the run itself came out ok.
  if (!shown.empty() && !programs::writeAndFlush(stdout, shown)) {
    std::fputs("velmark-run: failed to write to standard output\n", stderr);
    return 1;
  }
  return result.status;
}

}  // namespace velmark::run
