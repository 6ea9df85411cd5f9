#pragma once
// A velmark-cut run: every item of a trim file checked, cut and, if asked, verified.

#include <cstdint>
#include <optional>
#include <string>

#include "audio_file.hpp"
#include "verify.hpp"

namespace velmark::cut {

// What the command line asked for.
struct CutOptions {
  std::string trimFile;
  std::string into = ".";
  std::optional<RawFormat> raw;
  std::optional<std::uint32_t> Fs;
  bool dryRun = false;
  bool json = false;
  bool quiet = false;
  bool allowAnyPath = false;
  bool verify = false;
  std::string sent;       // with verify
  std::string sentItems;  // with verify
  VerifySettings settings;
};

// Runs the cut: 0 when every item is cut (and with verify, none is misaligned), 1
// otherwise, each failure's message written to standard error and the table (or JSON)
// to standard output. Ends the process as the signal would when interrupted, after
// removing the item being written.
int runCut(const CutOptions& options);

}  // namespace velmark::cut
