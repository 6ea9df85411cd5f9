#pragma once
// Where each item is written, and which items must not be written at all.

#include <string>
#include <vector>

#include "trim_file.hpp"

namespace velmark::cut {

// A file that no item may replace, and how a refusal names it.
struct GuardedFile {
  std::string path;
  std::string name;  // "the input file of line 3", "the trim file", ...
};

// Where one item goes, or why it may not be written.
struct OutPlan {
  std::string target;   // the item's file: OUT under the output directory
  std::string refusal;  // empty when it may be written
};

// Plans the output of every item: OUT under `into`. Unless `allowAnyPath`, an OUT
// that is absolute or leads out of `into` (by ".." or a symbolic link) is refused.
// An OUT that is one of the guarded files (by file identity), or that two lines name,
// is always refused, on each line that names it. Looks only: writes nothing.
std::vector<OutPlan> planOutputs(const std::vector<TrimItem>& items, const std::string& into, bool allowAnyPath,
                                 const std::vector<GuardedFile>& guarded);

}  // namespace velmark::cut
