#include "report_cli.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "render.hpp"
#include "trace/line_reader.hpp"

namespace velmark::report {
namespace {

constexpr const char* kUsage =
    "Usage: velmark-report [--fs RATE] [--items UNDO_CONCAT] [--html FILE] [--svg FILE] [--json] TRACE\n";

constexpr const char* kHelp =
    "Shows what the jitter buffer did in a JBM trace, and where each item went.\n"
    "\n"
    "  --fs RATE            sampling rate in Hz of the items' sample positions\n"
    "  --items UNDO_CONCAT  map every item of this segmentation file, as velmark -file does (needs --fs)\n"
    "  --html FILE          write a self-contained HTML page with the pictures\n"
    "  --svg FILE           write the timeline picture as one SVG file\n"
    "  --json               write the summary as JSON instead of text\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "The summary goes to standard output. Exit status: 0 on success, 1 on a failure,\n"
    "2 on a usage error.\n";

struct Options {
  std::string trace;
  std::optional<std::uint32_t> Fs;
  std::optional<std::string> items;
  std::optional<std::string> html;
  std::optional<std::string> svg;
  bool json = false;
};

int usageError(const std::string& message) {
  std::fprintf(stderr, "velmark-report: %s\n%sTry 'velmark-report --help'.\n", message.c_str(), kUsage);
  return 2;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "velmark-report: %s\n", message.c_str());
  return 1;
}

// A rate is a whole number from 1 to 4294967295, written in decimal digits only.
std::optional<std::uint32_t> parseRate(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value == 0 || value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

bool writeWhole(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0 && !std::ferror(file);
}

// Writes `text` to a new or emptied file; false, with its message, when it cannot.
bool writeFile(const std::string& path, const std::string& text) {
  std::FILE* file = openFile(path, "wb");
  if (file == nullptr) {
    failure("cannot create " + path);
    return false;
  }
  const bool written = writeWhole(file, text);
  if (std::fclose(file) != 0 || !written) {
    failure("failed to write " + path);
    return false;
  }
  return true;
}

// True when `path` names an existing file that is the trace or the items file.
bool isAnInput(const std::string& path, const Options& options) {
  FileIdentity output;
  if (!identifyPath(path, output)) return false;
  FileIdentity input;
  if (identifyPath(options.trace, input) && input == output) return true;
  return options.items && identifyPath(*options.items, input) && input == output;
}

int run(const Options& options) {
  for (const auto* output : {&options.html, &options.svg}) {
    if (*output && isAnInput(**output, options)) return failure("output file is an input file: " + **output);
  }
  Trace trace;
  if (!loadValidatedTrace(options.trace, trace)) return 1;
  Report report;
  report.tracePath = options.trace;
  if (options.items) {
    report.withItems = true;
    report.Fs = *options.Fs;
    if (!reportItems(*options.items, *options.Fs, trace, report.items)) return 1;
  }
  report.summary = summarizeTrace(trace);
  countItemSpans(trace, report.summary.frameMs, report.items);
  if (options.html && !writeFile(*options.html, htmlPage(report, trace))) return 1;
  if (options.svg && !writeFile(*options.svg, svgPicture(report, trace))) return 1;
  if (!writeWhole(stdout, options.json ? summaryJson(report) : summaryText(report))) {
    return failure("failed to write to standard output");
  }
  return 0;
}

}  // namespace

int runReport(int argc, const char* const* argv) {
  prepareProcess();
  Options options;
  bool haveTrace = false;
  bool optionsEnded = false;  // after "--" every argument is a file name
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    if (!isOption) {
      if (haveTrace) return usageError("more than one trace file: '" + std::string(arg) + "'");
      options.trace = std::string(arg);
      haveTrace = true;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::optional<std::string> attached;  // the value of --name=value
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
      attached = std::string(arg.substr(equals + 1));
      arg = arg.substr(0, equals);
    }
    const bool flag = arg == "--help" || arg == "--version" || arg == "--json";
    const bool takesValue = arg == "--fs" || arg == "--items" || arg == "--html" || arg == "--svg";
    if (!flag && !takesValue) return usageError("unknown option '" + std::string(argv[i]) + "'");
    if (flag && attached) return usageError("option " + std::string(arg) + " takes no value");
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (arg == "--version") {
      std::fputs("velmark-report " VELMARK_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (arg == "--json") {
      options.json = true;
      continue;
    }
    if (!attached && i + 1 >= argc) return usageError("option " + std::string(arg) + " needs a value");
    const std::string given = attached ? *attached : std::string(argv[++i]);
    if (arg == "--fs") {
      options.Fs = parseRate(given);
      if (!options.Fs) return usageError("--fs needs a rate in Hz from 1 to 4294967295, not '" + given + "'");
    } else if (given.empty()) {
      return usageError("option " + std::string(arg) + " needs a file name");
    } else {
      (arg == "--items" ? options.items : arg == "--html" ? options.html : options.svg) = given;
    }
  }
  if (!haveTrace) return usageError("no trace file given");
  if (options.items && !options.Fs) return usageError("--items needs --fs");
  try {
    return run(options);
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  }
}

}  // namespace velmark::report
