#pragma once
// Following a path that someone else wrote (a trim file's IN or OUT) down from an
// opened folder, one component at a time, so that it cannot lead out of that folder:
// not by "..", not by an absolute path, not by a link, also not by a folder swapped
// for a link after a check.

#include <string>

#include "platform/folders.hpp"

namespace velmark::programs {

// The folder that holds a path's last component, opened, and that component.
struct Place {
  Folder folder;
  std::string name;
};

// Why a walk stopped.
struct WalkFailure {
  enum class Kind { Absolute, Climbs, Link, System } kind = Kind::System;
  std::string component;  // the link (Link), or the folder that could not be opened
  int error = 0;          // System: an errno value
};

// Finds the folder of `path` from `base` and opens it. Unless `anyPath`: an absolute
// path, a ".." above `base` and a symbolic link on the way are refused (a ".." within
// `base` goes back up the folders walked). With `anyPath` the path is taken as the
// system takes it, from `base`. The last component is not looked at.
bool walkTo(const Folder& base, const std::string& path, bool anyPath, Place& place, WalkFailure& failure);

// The failure as the end of a message about a path walked from a folder shown as
// `where`: a refusal ("it leads out of out (--allow-any-path allows it)", "it goes
// through the symbolic link sub (--allow-any-path allows it)"), or for a System
// failure the system's reason.
std::string walkFailureText(const WalkFailure& failure, const std::string& where);

}  // namespace velmark::programs
