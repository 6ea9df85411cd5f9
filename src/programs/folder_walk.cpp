/*
 * Opens the folder that holds a path's last component, either in one call when any path is allowed
 * or one component at a time from the opened base. The strict walk keeps a stack of opened
 * folders, so each step starts from a folder already held. A failed walk fills a WalkFailure, from
 * which walkFailureText makes the end of a message.
 */
#include "folder_walk.hpp"

#include <cerrno>
#include <vector>

#include "system_reason.hpp"

namespace velmark::programs {

bool walkTo(const Folder& base, const std::string& path, bool anyPath, Place& place, WalkFailure& failure) {
  const std::size_t folderLength = folderPartLength(path);
  place.name = path.substr(folderLength);
  const std::string folderPart = path.substr(0, folderLength);
  if (anyPath) {
    if (folderPart.empty()) {
      place.folder = base;
      return true;
    }
    failure.component = folderPart;
    const bool opened = isAbsolutePath(path) ? openFolder(folderPart, place.folder, failure.error)
                                             : openSubfolder(base, folderPart, true, place.folder, failure.error);
    return opened;
  }
  if (isAbsolutePath(path)) {
    failure.kind = WalkFailure::Kind::Absolute;
    return false;
  }
  // A ".." pops this stack instead of asking the system for a parent: a/b/../x.raw stacks base, a
  // and a/b, then ends in a. With one entry left, ".." would climb above the base and is refused.
  std::vector<Folder> walked{base};  // the folders from `base` down to the current one
  std::string sofar;                 // their names below `base`, each with a separator
  for (std::size_t at = 0; at < folderPart.size();) {
    std::size_t end = at;
    while (end < folderPart.size() && !isPathSeparator(folderPart[end])) ++end;
    const std::string component = folderPart.substr(at, end - at);
    at = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (walked.size() == 1) {
        failure.kind = WalkFailure::Kind::Climbs;
        return false;
      }
      walked.pop_back();
      // Takes the last name off: "a/b/" loses its separator, then is cut after the one before,
      // giving "a/".
      sofar.pop_back();
      sofar.resize(folderPartLength(sofar));
      continue;
    }
    sofar += component + "/";
    Folder next;
    if (!openSubfolder(walked.back(), component, false, next, failure.error)) {
      // A link met on the way comes back as ELOOP and is reported as a refusal, not as a system
      // error.
      failure.kind = failure.error == ELOOP ? WalkFailure::Kind::Link : WalkFailure::Kind::System;
      failure.component = sofar.substr(0, sofar.size() - 1);
      return false;
    }
    walked.push_back(std::move(next));
  }
  place.folder = walked.back();
  return true;
}

std::string walkFailureText(const WalkFailure& failure, const std::string& where) {
  switch (failure.kind) {
    case WalkFailure::Kind::Absolute:
    case WalkFailure::Kind::Climbs: return "it leads out of " + where + " (--allow-any-path allows it)";
    case WalkFailure::Kind::Link:
      return "it goes through the symbolic link " + failure.component + " (--allow-any-path allows it)";
    case WalkFailure::Kind::System: break;
  }
  return systemReason(failure.error);
}

}  // namespace velmark::programs
