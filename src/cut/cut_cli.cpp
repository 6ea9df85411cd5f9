/*
 * Turns the arguments of velmark-cut into a CutOptions, hands it to runCut and returns its result
 * as the exit status. One loop takes the arguments in order, checks each value by itself and stops
 * at the first bad one. Rules that join several options wait until the loop is over, so the
 * options may come in any order. Rejections in both phases go through usageError and end with
 * status 2, before runCut has touched a file. --help and --version answer from inside the loop, so
 * the rules after it do not apply to them.
 */
#include "cut_cli.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "audio_file.hpp"
#include "correlation.hpp"
#include "cut_run.hpp"
#include "platform/process.hpp"
#include "programs/options.hpp"
#include "programs/whole_file.hpp"

namespace velmark::cut {
namespace {

// Ends in a newline because usageError and the help text both continue directly after it.
constexpr const char* kUsage =
    "Usage: velmark-cut [--into DIR] [--from DIR] [--raw FORMAT] [--channels N] [--fs RATE] [--dry-run] [--json] "
    "[--quiet] [--allow-any-path] [--verify SENT --sent-items UNDO_CONCAT --trace TRACE [--window MS] [--max-lag MS] "
    "[--tolerance MS] [--min-peak P]] TRIMFILE\n";

// The defaults and ranges here are plain text that nothing ties to the code. The channel default
// repeats value_or(1) in runCutCommandLine, the ranges repeat the limits passed there, and the
// other defaults come with CutOptions, so a change has to be made in both places.
constexpr const char* kHelp =
    "Cuts the decoded audio into its items, as the astrip lines of TRIMFILE (written by\n"
    "velmark -file) say: each line 'astrip -sample -start S -n N IN OUT' writes the sample\n"
    "frames [S, S+N) of IN to OUT, bit for bit, in IN's format.\n"
    "\n"
    "  --into DIR          write each OUT under DIR (default: the current directory)\n"
    "  --from DIR          read each IN from under DIR (default: the current directory)\n"
    "  --raw FORMAT        IN (and SENT) are raw PCM: s16le, s16be, s24le, s32le, f32le or f64le\n"
    "  --channels N        channels of raw PCM (default 1)\n"
    "  --fs RATE           sampling rate in Hz: a header with another rate fails its lines\n"
    "  --dry-run           check every item, write nothing\n"
    "  --json              show the results as one JSON document\n"
    "  --quiet             no progress line on a terminal\n"
    "  --allow-any-path    let IN and OUT be absolute or lead out of their DIR\n"
    "  --verify SENT       compare each item with the sent concatenation SENT ...\n"
    "  --sent-items UNDO_CONCAT  ... whose items UNDO_CONCAT lists (line k is item k) ...\n"
    "  --trace TRACE       ... where the trace TRACE (of the trim file) says it was played\n"
    "  --window MS         longest stretch of frames compared at once (default 100)\n"
    "  --max-lag MS        largest lag searched (default 100)\n"
    "  --tolerance MS      largest lag of an item that is ok (default 2)\n"
    "  --min-peak P        smallest correlation of a stretch that is found (default 0.5)\n"
    "  -h, --help          show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Without --allow-any-path, an IN or OUT that is absolute or leads out of its DIR\n"
    "(by .. or a symbolic link) is refused. An OUT that is an input, that two lines\n"
    "name, or that exists as no regular file or read-only is not written; each OUT\n"
    "appears whole or not at all, no more readable than its IN.\n"
    "Exit status: 0 on success, 1 when an item fails, is misaligned or a mismatch or the\n"
    "verification has a finding about the run, 2 on a usage error.\n";

const char* verifyNote() {
  return correlationAvailable() ? "Verification (--verify): kissfft."
                                : "Verification (--verify): not in this build, which has no FFT library.";
}

// Returns the exit status, so that a caller can report and leave in one return statement.
int usageError(const std::string& message) {
  std::fprintf(stderr, "velmark-cut: %s\n%sTry 'velmark-cut --help'.\n", message.c_str(), kUsage);
  return 2;
}

// A decimal number (digits, an optional fraction) from `low` to `high`.
bool parseDecimal(std::string_view text, double low, double high, double& value) {
  // from_chars would itself take a minus sign, "inf" or "nan"; this filter refuses them first.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The end check refuses text that parses only in part: "1.2.3" stops at the second point.
  // `value` may already be overwritten when the range check fails, so callers pass a scratch
  // variable.
  return status == std::errc() && end == text.data() + text.size() && std::isfinite(value) && value >= low &&
         value <= high;
}

}  // namespace

int runCutCommandLine(int argc, const char* const* argv) {
  prepareProcess();
  // The last field of each entry tells whether the option takes a value.
  static constexpr programs::OptionSpec kOptions[] = {
      {"--help", "-h", false},     {"--version", {}, false},    {"--dry-run", {}, false},
      {"--json", {}, false},       {"--quiet", {}, false},      {"--allow-any-path", {}, false},
      {"--into", {}, true},        {"--from", {}, true},        {"--raw", {}, true},
      {"--channels", {}, true},    {"--fs", {}, true},          {"--verify", {}, true},
      {"--sent-items", {}, true},  {"--trace", {}, true},       {"--window", {}, true},
      {"--max-lag", {}, true},     {"--tolerance", {}, true},   {"--min-peak", {}, true},
  };
  CutOptions options;
  // A hook for tests: the progress line's delay and interval, so that a short run on
  // a terminal shows it (0: at every piece copied). Anything but milliseconds up to
  // 60000 is ignored.
  if (const char* ms = std::getenv("VELMARK_CUT_PROGRESS_MS")) {
    if (const std::optional<std::uint64_t> value = programs::wholeNumber(ms, 0, 60000)) {
      options.progressAfterMs = options.progressEveryMs = static_cast<unsigned>(*value);
    }
  }
  // Kept apart from options.trimFile, so that an empty operand still counts as given and a second
  // operand is refused.
  bool haveTrimFile = false;
  // Held back until the loop ends, because --channels may come before the --raw that it needs.
  std::optional<RawEncoding> encodingGiven;
  std::optional<int> channels;
  bool verifySettingGiven = false;
  // The setting named when --verify is absent: for "--tolerance 5 --window 50" it is --tolerance.
  std::string firstVerifySetting;
  for (const programs::Argument& argument : programs::readArguments(argc, argv, kOptions)) {
    if (argument.kind == programs::Argument::Kind::UsageError) return usageError(argument.text);
    if (argument.kind == programs::Argument::Kind::Operand) {
      if (haveTrimFile) return usageError("more than one trim file: '" + argument.text + "'");
      options.trimFile = argument.text;
      haveTrimFile = true;
      continue;
    }
    const std::string_view arg = argument.name;
    const std::string& given = argument.text;
    if (arg == "--help" || arg == "--version") {
      // VELMARK_VERSION is joined to its neighbours as adjacent literals, so it must be defined as
      // a string literal.
      const std::string head = arg == "--help" ? std::string(kUsage) + kHelp
                                               : std::string("velmark-cut " VELMARK_VERSION "\nLicense: Apache-2.0\n");
      // Status 1 when the text could not be written out in full, to a full disk for example.
      return programs::writeAndFlush(stdout, head + formatsNote() + "\n" + verifyNote() + "\n") ? 0 : 1;
    }
    // The chain picks the member to set, and its last arm takes whatever is left: a new flag needs
    // a place both in this condition and in the chain, or it would set allowAnyPath.
    if (arg == "--dry-run" || arg == "--json" || arg == "--quiet" || arg == "--allow-any-path") {
      (arg == "--dry-run" ? options.dryRun : arg == "--json" ? options.json
                                         : arg == "--quiet" ? options.quiet
                                                            : options.allowAnyPath) = true;
      continue;
    }
    if (arg == "--raw") {
      const std::optional<RawEncoding> encoding = rawEncodingNamed(given);
      if (!encoding) return usageError("--raw needs s16le, s16be, s24le, s32le, f32le or f64le, not '" + given + "'");
      encodingGiven = encoding;
    } else if (arg == "--channels") {
      const std::optional<std::uint64_t> count = programs::wholeNumber(given, 1, 1024);
      if (!count) return usageError("--channels needs a count from 1 to 1024, not '" + given + "'");
      channels = static_cast<int>(*count);
    } else if (arg == "--fs") {
      // The upper limit is the largest value that the 32-bit options.Fs holds. Zero is refused
      // because cut_run.cpp reads a rate of 0 as "not known".
      const std::optional<std::uint64_t> rate = programs::wholeNumber(given, 1, 0xFFFFFFFFu);
      if (!rate) return usageError("--fs needs a rate in Hz from 1 to 4294967295, not '" + given + "'");
      options.Fs = static_cast<std::uint32_t>(*rate);
    } else if (arg == "--window" || arg == "--max-lag" || arg == "--tolerance" || arg == "--min-peak") {
      const bool peak = arg == "--min-peak";
      // With these limits "--window 0.5" is refused, "--max-lag 0" is accepted and "--min-peak
      // 1.5" is refused.
      const double low = arg == "--window" ? 1 : 0;
      double value = 0;
      if (!parseDecimal(given, low, peak ? 1 : 60000, value)) {
        const std::string range = peak ? " needs a number from 0 to 1" : arg == "--window" ? " needs milliseconds from 1 to 60000"
                                                                                          : " needs milliseconds from 0 to 60000";
        return usageError(std::string(arg) + range + ", not '" + given + "'");
      }
      (arg == "--window"      ? options.settings.windowMs
       : arg == "--max-lag"   ? options.settings.maxLagMs
       : arg == "--tolerance" ? options.settings.toleranceMs
                              : options.settings.minPeak) = value;
      if (!verifySettingGiven) firstVerifySetting = std::string(arg);
      verifySettingGiven = true;
    } else if (given.empty()) {
      // The checks after the loop read an empty sentItems or trace as "not given", so an empty
      // name has to be refused here.
      return usageError("option " + std::string(arg) + " needs a file name");
    } else if (arg == "--into") {
      options.into = given;
    } else if (arg == "--from") {
      options.from = given;
    } else if (arg == "--verify") {
      options.verify = true;
      options.sent = given;
    } else if (arg == "--trace") {
      options.trace = given;
    } else {
      // Only --sent-items is left at this point; another option with a value needs its own branch
      // above.
      options.sentItems = given;
    }
  }
  if (!haveTrimFile) return usageError("no trim file given");
  // --fs has no such rule: without --raw it is compared with the rate in the header of each IN.
  if (channels && !encodingGiven) return usageError("--channels needs --raw");
  if (encodingGiven) options.raw = RawFormat{*encodingGiven, channels.value_or(1)};
  // --verify, --sent-items and --trace are accepted together or not at all.
  if (options.verify && options.sentItems.empty()) return usageError("--verify needs --sent-items");
  if (options.verify && options.trace.empty()) return usageError("--verify needs --trace");
  if (!options.verify && !options.sentItems.empty()) return usageError("--sent-items needs --verify");
  if (!options.verify && !options.trace.empty()) return usageError("--trace needs --verify");
  // The settings have defaults, so their values cannot show whether one was given; hence the
  // separate flag.
  if (!options.verify && verifySettingGiven) return usageError(firstVerifySetting + " needs --verify");
  if (options.verify && !correlationAvailable()) return usageError("--verify is not in this build, which has no FFT library");
  // runItem dereferences options.Fs when the reader reports no rate, so verification relies on
  // this check for raw input.
  if (options.verify && options.raw && !options.Fs) return usageError("--verify of raw PCM needs --fs");
  try {
    // Running out of memory on a single item is caught in cut_run.cpp and fails that item alone;
    // what arrives here comes from the work around the items, such as reading the trim file.
    return runCut(options);
  } catch (const std::bad_alloc&) {
    std::fputs("velmark-cut: out of memory\n", stderr);
    return 1;
  }
}

}  // namespace velmark::cut
