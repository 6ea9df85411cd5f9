/*
 * Turns the argument vector into one run: runCommandLine prepares the process, settles the mode by
 * the first argument and checks the count before a mode reads its texts. The single-item run goes
 * from samples to seconds, through the trace in one pass and back to samples, and prints only when
 * each of these steps succeeded. A wrong count ends the process with the usage text.
 */
#include "cli.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch_mode.hpp"
#include "../platform/process.hpp"
#include "../trace/diagnostics.hpp"
#include "../trace/mapping.hpp"
#include "../trace/numbers.hpp"
#include "../trace/one_pass.hpp"
#include "../trace/samples.hpp"
#include "../trace/trace.hpp"

namespace velmark {
void printUsageAndExit() {
  static const char* const kUsage[] = {
      "Usage undo_concat mode:",
      "  velmark.exe -file Fs tracefile_dec undo_concat.txt undo_concat_trim.txt",
      "  where",
      "    file is to enable the undo_concat.txt support",
      "    Fs is the operating sampling rate, i.e. 16000 or 32000",
      "    tracefile_dec is the trace output file of the CuT decoder",
      "    undo_concat.txt is the file name where parameters for segmentation are stored",
      "    undo_concat_trim.txt is the file name containing the corrected parameters for segmentation using the astrip tool",
      "Usage single item mapping mode:",
      "  velmark.exe Fs s m tracefile_dec",
      "  where",
      "    Fs is the operating sampling rate, i.e. 16000 or 32000",
      "    s original item start position [samples]",
      "    m original item length [samples]",
      "    tracefile_dec is the trace output file of the CuT decoder",
  };
  for (const char* line : kUsage) {
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  std::exit(-1);
}

int runSingleItem(const char* fsText, const char* sText, const char* mText, const char* tracePath) {
  const std::uint32_t Fs = readUnsigned32(fsText);
  const double s = readDouble(sText);
  const double m = readDouble(mText);
  const std::string path = tracePath;

  // One pass over the trace, storing nothing of it: validation and the mapping walk
  // go along with the reading.
  double startSeconds = 0.0;
  double lengthSeconds = 0.0;
  const OnePassOutcome outcome =
      mapItemInOnePass(path, samplesToSeconds(s, Fs), samplesToSeconds(m, Fs), startSeconds, lengthSeconds);
  // Silent here because the trace's failure has its own diagnostics; the two failures below share
  // one message.
  if (outcome == OnePassOutcome::TraceFailed) return -1;
  SampleRange samples;
  // The short circuit matters: backToSamples runs only after a successful mapping, so it never
  // converts the initial 0.0 values.
  if (outcome == OnePassOutcome::MappingFailed || !backToSamples(Fs, startSeconds, lengthSeconds, samples)) {
    std::fprintf(stderr, "Failed to map position: s=%s m=%s\n", formatFixed(s).c_str(), formatFixed(m).c_str());
    return -1;
  }
  // The casts make the arguments match %llu whatever integer type the fields have.
  std::printf("-start %llu -n %llu\n", static_cast<unsigned long long>(samples.start),
              static_cast<unsigned long long>(samples.length));
  // A result that never reached its reader is a failure, not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    writeFixedMessage(FailureKind::cannotWrite, "Failed to write result to standard output");
    return -1;
  }
  return 0;
}

int runCommandLine(int argc, const char* const* argv) {
  prepareProcess();
  // Must come before argv[1] is read; printUsageAndExit does not return, so no else is needed.
  if (argc < 2) printUsageAndExit();
  if (std::strcmp(argv[1], "-file") == 0) {
    // Six counts the program name, "-file" and its four values.
    if (argc != 6) printUsageAndExit();
    return runBatchMode(argv[2], argv[3], argv[4], argv[5]);
  }
  // Any first argument other than exactly "-file" is taken as Fs, so five is the program name plus
  // four values.
  if (argc != 5) printUsageAndExit();
  return runSingleItem(argv[1], argv[2], argv[3], argv[4]);
}

}  // namespace velmark
