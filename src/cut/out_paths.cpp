/*
 * Decides for each item whether its OUT may be written, by walking to its folder, inspecting the
 * entry there and comparing it with the guarded files. planOutputs runs that check over the whole
 * list, then uses the key that each accepted check yields to catch two lines naming one file.
 */
#include "out_paths.hpp"

#include <map>

#include "programs/system_reason.hpp"
#include "programs/whole_file.hpp"

namespace velmark::cut {
namespace {

std::string identityText(const FileIdentity& identity) {
  return std::to_string(identity.volume) + ":" + std::to_string(identity.index);
}

}  // namespace

std::string checkOutput(const OutputBase& base, const TrimItem& item, const InputFiles& guarded,
                        programs::Place& place, std::string* identity) {
  programs::WalkFailure failure;
  if (!programs::walkTo(base.folder, item.out, base.allowAnyPath, place, failure)) {
    const std::string why = programs::walkFailureText(failure, base.shown);
    return failure.kind == programs::WalkFailure::Kind::System ? "cannot create a file beside " + item.out + ": " + why
                                                              : "refused " + item.out + ": " + why;
  }
  // A last part that is empty or made of dots can only name a folder, hence the reason for EISDIR.
  if (place.name.empty() || place.name == "." || place.name == "..") {
    return "refused " + item.out + ": " + programs::systemReason(EISDIR);
  }
  Entry entry;
  int error = 0;
  if (!inspectEntry(place.folder, place.name, entry, error)) {
    return "cannot create a file beside " + item.out + ": " + programs::systemReason(error);
  }
  // A missing entry has no identity to look up. Looking up before whyNotReplaceable makes the
  // message name the guarded file when both would refuse.
  if (entry.target != EntryKind::Missing) {
    if (const std::string* input = guarded.find(entry.identity)) return "refused " + item.out + ": it is " + *input;
  }
  if (const std::string why = programs::whyNotReplaceable(entry); !why.empty()) return "refused " + item.out + ": " + why;
  // The prefixes keep the three kinds of key apart. The last kind is OUT as written, so two
  // spellings of one path then count as different.
  if (identity != nullptr) {
    // An existing file by its identity (hard links too), a new one by its folder and name.
    FileIdentity folder;
    *identity = entry.target != EntryKind::Missing ? "file " + identityText(entry.identity)
                : identifyFolder(place.folder, folder) ? "name " + identityText(folder) + "/" + place.name
                                                       : "path " + item.out;
  }
  return "";
}

std::vector<std::string> planOutputs(const std::vector<TrimItem>& items, const OutputBase& base,
                                     const InputFiles& guarded) {
  std::vector<std::string> refusals(items.size());
  std::map<std::string, std::size_t> firstNaming;  // what an item names -> the item
  for (std::size_t i = 0; i < items.size(); ++i) {
    programs::Place place;
    std::string key;
    refusals[i] = checkOutput(base, items[i], guarded, place, &key);
    // A refused item claims no key, so it cannot make a later line a duplicate.
    if (!refusals[i].empty()) continue;
    const auto [first, isNew] = firstNaming.emplace(key, i);
    if (!isNew) {
      const std::size_t other = first->second;
      refusals[i] = "refused " + items[i].out + ": line " + std::to_string(items[other].line) + " writes it too";
      if (refusals[other].empty()) {
        refusals[other] = "refused " + items[other].out + ": line " + std::to_string(items[i].line) + " writes it too";
      }
    }
  }
  return refusals;
}

}  // namespace velmark::cut
