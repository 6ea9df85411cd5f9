#pragma once
// A velmark-cut run: every item of a trim file checked, cut and, if asked, verified.
//
// In src/cut: cutItems (below) is the run as a value, which velmark-run calls in
// process, and runCut prints it for velmark-cut, whose command line (cut_cli.cpp)
// fills CutOptions. The trim file is read by trim_file.hpp, each item's output is
// planned or refused in out_paths.hpp, the audio read through audio_file.hpp
// (libsndfile, or raw PCM alone) and each cut proven through the trace by verify.hpp;
// every call into the library's interface is in sent_items.cpp, and the results'
// table and JSON (through the one JSON writer, json/json.hpp) are results.hpp's.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <vector>

#include "audio_file.hpp"
#include "platform/folders.hpp"
#include "results.hpp"
#include "sent_items.hpp"
#include "trim_file.hpp"
#include "verify.hpp"

namespace velmark::cut {

// What the command line asked for.
struct CutOptions {
  std::string trimFile;
  std::string into = ".";
  std::string from = ".";  // where relative IN paths start
  std::optional<RawFormat> raw;
  std::optional<std::uint32_t> Fs;
  bool dryRun = false;
  bool json = false;
  bool quiet = false;
  bool allowAnyPath = false;
  bool verify = false;
  std::string sent;       // with verify
  std::string sentItems;  // with verify
  std::string trace;      // with verify: the trace that the trim file was made from
  VerifySettings settings;
  // When set, every item is read from this file, whatever IN its line names: the
  // decoded file of a condition whose segmentation file names another.
  std::string decoded;
  // For a caller in process that made the folder itself: when set, the items are cut
  // into this opened folder (`into` only names it in messages), and the trim file is
  // read from this open stream (`trimFile` only names it), so that nothing is found
  // again by a path that someone could swap meanwhile.
  Folder intoFolder;
  std::FILE* trimStream = nullptr;
  // For a caller in process that reads each input once for all its steps
  // (velmark-run): with verify, the trace and the sent items it read already, so
  // that `trace` and `sentItems` only name them; and the path the sent file is
  // opened by, when it is not `sent`, which then only names it.
  const TraceData* heldTrace = nullptr;
  const std::vector<SentItem>* heldSentItems = nullptr;
  std::string sentOpened;
  // The progress line on a terminal: first drawn once the run has taken this long,
  // then redrawn at most this often (0 and 0: at every piece copied).
  unsigned progressAfterMs = 1000;
  unsigned progressEveryMs = 200;
};

// A run's outcome, nothing printed: what runCut writes, for a caller in process.
struct CutOutcome {
  int status = 1;            // runCut's exit status
  std::string shown;         // the table or JSON of standard output; empty when the run failed before its items
  std::string messages;      // the lines of standard error, line ends included
  bool interrupted = false;  // stopped by interruptRequested(); items not reached are not written
  std::vector<TrimItem> items;
  std::vector<ItemResult> results;
  RunVerdict verdict;  // with verify: the run's offset and findings
};

// The run behind runCut, on this thread, printing nothing and ending no process:
// several may run at once on different threads (with `quiet` set).
CutOutcome cutItems(const CutOptions& options);

// Runs the cut: 0 when every item is cut (and with verify, none is misaligned or a
// mismatch and the run has no finding), 1 otherwise, each failure's message written to standard error and the table (or JSON)
// to standard output. Ends the process as the signal would when interrupted, after
// removing the item being written.
int runCut(const CutOptions& options);

}  // namespace velmark::cut
