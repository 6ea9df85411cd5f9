#pragma once
// Where each item is written, and which items must not be written at all.

#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "programs/folder_walk.hpp"
#include "trim_file.hpp"

namespace velmark::cut {

// The opened folder that every OUT is written under, as messages name it.
struct OutputBase {
  Folder folder;
  std::string shown;  // "out", "the current directory"
  bool allowAnyPath = false;
};

// Finds where the item's OUT goes (`place`), walking down from the base, and checks
// that it may be written there: empty when it may, else the message why not. Unless
// the base allows any path, an OUT that is absolute or leads out (by ".." or through a
// symbolic link) is refused; always an OUT that is one of the guarded files, or an
// existing entry that is no regular file, or read-only. Looks only: writes nothing.
// `identity` is set to what names the OUT for telling whether two lines name one file.
std::string checkOutput(const OutputBase& base, const TrimItem& item, const InputFiles& guarded,
                        programs::Place& place, std::string* identity = nullptr);

// checkOutput for every item, and an OUT that two lines name refused on each of them.
std::vector<std::string> planOutputs(const std::vector<TrimItem>& items, const OutputBase& base,
                                     const InputFiles& guarded);

}  // namespace velmark::cut
