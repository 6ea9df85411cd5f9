#include "out_paths.hpp"

#include <filesystem>
#include <map>

#include "platform/files.hpp"

namespace velmark::cut {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 text exactly as the user gave them, on every platform.
fs::path pathOf(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string textOf(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The path with every symbolic link of its existing part followed.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::weakly_canonical(fs::absolute(path, error), error);
  return error ? fs::absolute(path, error).lexically_normal() : result;
}

bool isWithin(const fs::path& path, const fs::path& base) {
  auto inner = path.begin();
  for (auto outer = base.begin(); outer != base.end(); ++outer, ++inner) {
    if (outer->empty()) continue;  // the empty last part of a base ending in a separator
    if (inner == path.end() || *inner != *outer) return false;
  }
  return true;
}

bool leadsOut(const std::string& out, const fs::path& target, const fs::path& base) {
  const fs::path given = pathOf(out);
  if (given.has_root_name() || given.has_root_directory()) return true;
  const fs::path normal = given.lexically_normal();
  if (!normal.empty() && *normal.begin() == "..") return true;
  // The directory the item lands in, links followed: the item itself may be a link,
  // which the final rename replaces instead of following.
  return !isWithin(resolved(target.parent_path()), base);
}

}  // namespace

std::vector<OutPlan> planOutputs(const std::vector<TrimItem>& items, const std::string& into, bool allowAnyPath,
                                 const std::vector<GuardedFile>& guarded) {
  const fs::path base = resolved(pathOf(into));
  const std::string where = into == "." ? "the current directory" : into;
  std::vector<std::pair<FileIdentity, const GuardedFile*>> guards;
  for (const GuardedFile& file : guarded) {
    FileIdentity identity;
    if (identifyPath(file.path, identity)) guards.emplace_back(identity, &file);
  }
  std::vector<OutPlan> plans(items.size());
  std::map<std::string, std::size_t> firstNaming;  // the file an item names -> the item
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TrimItem& item = items[i];
    const fs::path target = pathOf(into) / pathOf(item.out);
    plans[i].target = textOf(target);
    if (!allowAnyPath && leadsOut(item.out, target, base)) {
      plans[i].refusal = "refused " + item.out + ": it leads out of " + where + " (--allow-any-path allows it)";
      continue;
    }
    FileIdentity identity;
    const bool exists = identifyPath(plans[i].target, identity);
    if (exists) {
      for (const auto& [guardIdentity, guard] : guards) {
        if (guardIdentity == identity) {
          plans[i].refusal = "refused " + item.out + ": it is " + guard->name;
          break;
        }
      }
      if (!plans[i].refusal.empty()) continue;
    }
    // An existing file by its identity (hard links too), a new one by its resolved name.
    const std::string key = exists ? "file " + std::to_string(identity.volume) + ":" + std::to_string(identity.index)
                                   : "name " + textOf(resolved(target));
    const auto [first, isNew] = firstNaming.emplace(key, i);
    if (!isNew) {
      const std::size_t other = first->second;
      plans[i].refusal = "refused " + item.out + ": line " + std::to_string(items[other].line) + " writes it too";
      if (plans[other].refusal.empty()) {
        plans[other].refusal = "refused " + items[other].out + ": line " + std::to_string(item.line) + " writes it too";
      }
    }
  }
  return plans;
}

}  // namespace velmark::cut
