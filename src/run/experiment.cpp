#include "experiment.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "cut/audio_file.hpp"
#include "cut/correlation.hpp"
#include "page.hpp"
#include "platform/file_times.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/signals.hpp"
#include "programs/system_reason.hpp"
#include "programs/whole_file.hpp"

namespace velmark::run {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The first line of condition.txt: velmark-run's mark on a result folder. Only a
// folder that holds it is ever replaced or removed.
constexpr std::string_view kMark = "velmark-run result\n";

// Goes through char8_t because a plain std::string would be read in the system's code page on
// Windows, not as UTF-8.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
// The generic form has '/' between folders on Windows too.
std::string textOf(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// The stamps of a condition's inputs as they are now, a "stamp NAME=..." line each:
// the identity that its results were made from.
std::string stampsOf(const Condition& c, const std::string& from) {
  std::string text;
  for (const auto& [name, path] : {std::pair<const char*, const std::string*>{"trace", &c.trace}, {"items", &c.items},
                                   {"decoded", &c.decoded}, {"sent", &c.sent}}) {
    if (path->empty()) continue;
    FileStamp stamp;
    text += std::string("stamp ") + name + "=";
    text += stampPath(openedPath(from, *path), stamp) ? std::to_string(stamp.size) + " " + std::to_string(stamp.modified) + " " +
                                          std::to_string(stamp.changed) + "\n"
                                    : "unknown\n";
  }
  return text;
}

// What the results of a condition were made from: the condition, the options that
// change them, the version that made them and its inputs' identities as read.
std::string recipeOf(const Condition& c, const StepOptions& steps, const std::string& stamps) {
  std::string recipe = std::string(kMark) + conditionText(c);
  for (const std::string& limit : steps.limitTexts) recipe += "limit=" + limit + "\n";
  for (const std::string& name : steps.rules.failOn) recipe += "fail-on=" + name + "\n";
  return recipe + "velmark-run=" VELMARK_VERSION "\n" + stamps;
}

// The progress line: conditions done and failed, time taken and the time left.
class Progress {
 public:
  Progress(bool shown, std::size_t total) : shown_(shown), total_(total), begin_(Clock::now()) {}
  void done(bool failed) {
    if (!shown_) return;
    // The worker threads share one Progress, and the counts and the drawn line have to stay
    // together.
    const std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    failed_ += failed ? 1 : 0;
    const Clock::time_point now = Clock::now();
    // Redraws at most every 200 ms, except for the last condition, so the final counts are shown.
    if (done_ < total_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - begin_).count();
    // The average time so far times what remains: 10 of 40 done in 30 s gives 3 s each, so about
    // 90 s left.
    const double left = seconds / static_cast<double>(done_) * static_cast<double>(total_ - done_);
    // The return goes back to the start of the line, and the escape sequence at the end erases
    // what a longer earlier line left behind.
    std::fprintf(stderr, "\r%zu/%zu conditions, %zu failed, %s elapsed, about %s left\x1b[K", done_, total_, failed_,
                 clock(seconds).c_str(), clock(left).c_str());
    std::fflush(stderr);
    drawn_ = true;
  }
  // Takes no lock, so it is to be called after the worker threads have ended.
  void clear() {
    if (drawn_) std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
  }

 private:
  static std::string clock(double seconds) {
    // Rounds to the nearest second: 3725.6 becomes 3726, shown as 1:02:06.
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
  }
  bool shown_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  Clock::time_point begin_;
  Clock::time_point last_{};
  bool drawn_ = false;
  std::mutex mutex_;
};

// What stands at a name of the experiment's folder.
enum class Place { Free, Result, Foreign };

// A folder that velmark-run made (it holds the mark), nothing, or anything else.
Place placeOf(const Folder& dir, const std::string& name) {
  velmark::Entry entry;
  int error = 0;
  if (!inspectEntry(dir, name, entry, error)) return Place::Foreign;
  if (entry.kind == EntryKind::Missing) return Place::Free;
  Folder folder;
  std::string text;
  if (entry.kind != EntryKind::Directory || !openSubfolder(dir, name, false, folder, error) ||
      !programs::readWholeFile(folder, "condition.txt", text, error)) {
    return Place::Foreign;
  }
  return text.starts_with(kMark) ? Place::Result : Place::Foreign;
}

// index.html and summary.json carry their mark in their own content, so that they
// stay the files a user reads: a regular file that begins as velmark-run writes it.
bool isOwnFile(const Folder& dir, const std::string& name, std::string_view head, std::string_view tail) {
  velmark::Entry entry;
  int error = 0;
  std::string text;
  if (!inspectEntry(dir, name, entry, error)) return false;
  if (entry.kind == EntryKind::Missing) return true;
  return entry.kind == EntryKind::Regular && programs::readWholeFile(dir, name, text, error) && text.starts_with(head) &&
         text.ends_with(tail);
}

// The entry of a condition read back from its folder; empty when its results are
// not there whole, or were made from another recipe (with `prefixOnly`: another
// condition line).
std::optional<Entry> storedEntry(const Folder& dir, const Condition& c, const std::string& recipe, bool prefixOnly) {
  Folder folder;
  std::string stored;
  std::string text;
  int error = 0;
  if (!openSubfolder(dir, c.label, false, folder, error) || !programs::readWholeFile(folder, "condition.txt", stored, error) ||
      !programs::readWholeFile(folder, "condition.json", text, error)) {
    return std::nullopt;
  }
  if (prefixOnly ? !stored.starts_with(recipe) : stored != recipe) return std::nullopt;
  Entry entry;
  if (!readEntry(text, entry.label, entry.verdict, entry.line) || entry.label != c.label) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  entry.json = std::move(text);
  return entry;
}

// A name in the experiment's folder that no other run uses, for a condition's new
// results or its old ones on their way out.
std::string uniqueName(const std::string& label, const char* kind) {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::uint64_t tag;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    tag = random();
  }
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(tag));
  return ".velmark-run-" + std::string(kind) + "-" + label + "-" + suffix;
}

// The entry of a condition that has no results: failed, saying `why`.
Entry failedEntry(const Condition& c, const std::string& why) {
  return Entry{c.label, Verdict::Failed, why, missingEntry(c, why)};
}

// What one condition leaves for runThere. Messages are held here, not printed by the thread, so
// that those of different conditions do not mix.
struct Done {
  Entry entry;
  std::string messages;
  bool ran = false;
};

// Where the run writes: the experiment's folder opened once, and how messages name it.
struct Target {
  Folder dir;
  std::string shown;  // DIR as the user gave it
  std::string in(const std::string& name) const {
    if (shown.empty() || shown == ".") return name;
    return shown + (isPathSeparator(shown.back()) ? "" : "/") + name;
  }
};

// Runs one condition into a folder of its own, then puts that folder in the place
// of the condition's: its results appear whole or not at all. Every name is taken
// from the experiment's opened folder down, no link followed.
Done runOne(const Condition& c, const std::string& from, const RunOptions& options, const Target& target,
            bool& interrupted) {
  Done done;
  const std::string stamps = stampsOf(c, from);
  const std::string recipe = recipeOf(c, options.steps, stamps);
  if (!options.force) {
    if (std::optional<Entry> stored = storedEntry(target.dir, c, recipe, false); stored && stored->verdict != Verdict::Failed) {
      done.entry = std::move(*stored);
      return done;
    }
  }
  done.ran = true;
  const auto fail = [&](const std::string& why) {
    done.messages += "velmark-run: " + c.label + ": " + why + "\n";
    done.entry = failedEntry(c, "results not written");
    return done;
  };
  std::string work;
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    work = uniqueName(c.label, "new");
    if (createSubfolder(target.dir, work, error)) error = 0;
  }
  Folder folder;
  if (error != 0 || !openSubfolder(target.dir, work, false, folder, error)) {
    return fail("cannot create a folder in " + (target.shown.empty() ? std::string(".") : target.shown) + ": " +
                programs::systemReason(error));
  }
  ConditionOutcome outcome = runCondition(c, from, options.steps, folder, c.label);
  if (outcome.interrupted || interruptRequested()) {
    interrupted = true;
    folder = {};
    removeTree(target.dir, work);
    done.ran = false;
    return done;
  }
  for (std::size_t from = 0; from < outcome.messages.size();) {
    const std::size_t end = outcome.messages.find('\n', from);
    done.messages += c.label + ": " + outcome.messages.substr(from, end - from) + "\n";
    from = end == std::string::npos ? outcome.messages.size() : end + 1;
  }
  // An input that changed while the condition ran was read as something the stamps
  // do not say: they are kept as they were before, so that the next run redoes it.
  if (stampsOf(c, from) != stamps) {
    done.messages += "velmark-run: " + c.label + ": an input changed while its condition ran: it is redone next time\n";
  }
  done.entry = Entry{c.label, outcome.verdict, outcome.line, outcome.entry};
  // The record of what they were made from is written last: it is the folder's mark.
  if (!outcome.writeFailed) {
    if (!programs::writeNewFile(folder, "condition.json", outcome.entry + "\n", error) ||
        !programs::writeNewFile(folder, "condition.txt", recipe, error)) {
      done.messages += "velmark-run: " + c.label + ": cannot write its results: " + programs::systemReason(error) + "\n";
      outcome.writeFailed = true;
    }
  }
  folder = {};  // closed before it is renamed (Windows renames no folder in use)
  const Place there = placeOf(target.dir, c.label);
  // Earlier results stay where this run could not write its own whole.
  if (outcome.writeFailed && there == Place::Result) {
    removeTree(target.dir, work);
    done.messages += "velmark-run: " + c.label + ": not written for a reason of writing: its earlier results are kept\n";
    done.entry = Entry{c.label, outcome.verdict, outcome.line, outcome.entry};
    return done;
  }
  if (outcome.writeFailed) {
    removeTree(target.dir, work);
    return fail("its results could not be written");
  }
  if (there == Place::Foreign) {
    removeTree(target.dir, work);
    return fail(target.in(c.label) + " exists and is not a result of velmark-run");
  }
  // Old results move aside first: a folder cannot be renamed over one that holds files.
  std::string old;
  if (there == Place::Result) {
    old = uniqueName(c.label, "old");
    if (!renameInFolder(target.dir, c.label, old, error)) {
      removeTree(target.dir, work);
      return fail("cannot move its earlier results aside: " + programs::systemReason(error));
    }
  }
  if (!renameInFolder(target.dir, work, c.label, error)) {
    const int why = error;
    removeTree(target.dir, work);
    if (!old.empty()) renameInFolder(target.dir, old, c.label, error);
    return fail("cannot put its results in place: " + programs::systemReason(why));
  }
  if (!old.empty()) removeTree(target.dir, old);
  return done;
}

// The folder `path` (absolute), made with the folders above it when missing; a
// folder that another run makes meanwhile is as good as one made here.
bool ensureFolder(const std::string& path, int& error) {
  Folder folder;
  if (openFolder(path, folder, error)) return true;
  if (error != ENOENT) return false;
  std::string trimmed = path;
  while (trimmed.size() > 1 && isPathSeparator(trimmed.back())) trimmed.pop_back();
  const std::size_t cut = folderPartLength(trimmed);
  if (cut == 0 || cut == trimmed.size()) return false;
  const std::string parentPath = trimmed.substr(0, cut);
  Folder parent;
  if (!ensureFolder(parentPath, error) || !openFolder(parentPath, parent, error)) return false;
  if (!createSubfolder(parent, trimmed.substr(cut), error) && error != EEXIST) return false;
  return openFolder(path, folder, error);
}

// Whatever stands at the names this run would replace and is not velmark-run's: a
// line each, with the condition's line; and each input that lies inside a result
// folder this run would replace.
std::vector<std::string> clashes(const RunOptions& options, const std::vector<Condition>& conditions,
                                 const std::vector<std::size_t>& chosen, const Target& target, const fs::path& into,
                                 const std::string& from) {
  std::vector<std::string> found;
  const std::string where = options.conditions + ":";
  std::map<fs::path, std::string> results;  // each result folder that would be replaced, as found
  for (const std::size_t i : chosen) {
    const Condition& c = conditions[i];
    const Place place = placeOf(target.dir, c.label);
    if (place == Place::Foreign) {
      found.push_back(where + std::to_string(c.line) + ": " + target.in(c.label) + " exists and is not a result of velmark-run");
    } else if (place == Place::Result) {
      std::error_code error;
      const fs::path real = fs::weakly_canonical(into / pathOf(c.label), error);
      if (!error) results.emplace(real, c.label);
    }
  }
  if (!results.empty()) {
    for (const std::size_t i : chosen) {
      const Condition& c = conditions[i];
      for (const auto& [column, path] : {std::pair<const char*, const std::string*>{"trace", &c.trace}, {"items", &c.items},
                                         {"decoded", &c.decoded}, {"sent", &c.sent}}) {
        std::error_code error;
        if (path->empty()) continue;
        const fs::path real = fs::weakly_canonical(pathOf(openedPath(from, *path)), error);
        if (error) continue;
        for (fs::path up = real.parent_path(); !up.empty(); up = up.parent_path()) {
          if (const auto at = results.find(up); at != results.end()) {
            found.push_back(where + std::to_string(c.line) + ": " + column + " '" + *path + "' lies in " +
                            target.in(at->second) + ", which this run would replace");
            break;
          }
          if (up == up.parent_path()) break;
        }
      }
    }
  }
  if (options.shards == 0) {
    if (!isOwnFile(target.dir, "index.html", "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>velmark-run: ",
                   "</html>\n")) {
      found.push_back(target.in("index.html") + " exists and is not a result of velmark-run");
    }
    if (!isOwnFile(target.dir, "summary.json", "{\"verdict\": \"", "]}\n")) {
      found.push_back(target.in("summary.json") + " exists and is not a result of velmark-run");
    }
  }
  return found;
}

// The run; `from` is the conditions file's folder, which its relative paths start from.
RunResult runThere(const RunOptions& options, const std::string& text, const fs::path& into, const std::string& from) {
  RunResult result;
  const auto failure = [&](const std::string& message) {
    result.messages += "velmark-run: " + message + "\n";
    result.status = 1;
    return result;
  };
  const fs::path conditionsPath = pathOf(options.conditions);

  std::vector<std::string> errors;
  const Capabilities can{cut::headeredFormatsAvailable(), cut::correlationAvailable()};
  const std::vector<Condition> conditions = readConditions(
      text,
      [&from](const std::string& path) {
        std::error_code e;
        return fs::is_regular_file(pathOf(openedPath(from, path)), e);
      },
      can, errors);
  if (errors.empty() && conditions.empty()) errors.push_back("1: no condition after the header line");
  if (!errors.empty()) {
    for (const std::string& e : errors) result.messages += "velmark-run: " + options.conditions + ":" + e + "\n";
    result.messages += "velmark-run: nothing was run\n";
    return result;
  }
  Target target{{}, options.into};
  int error = 0;
  if (options.page) {
    if (!openFolder(textOf(into), target.dir, error)) {
      return failure("no results in " + options.into + ": " + programs::systemReason(error));
    }
  } else if (!ensureFolder(textOf(into), error) || !openFolder(textOf(into), target.dir, error)) {
    return failure("cannot create " + options.into + ": " + programs::systemReason(error));
  }

  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    if (options.shards == 0 || i % options.shards == options.shard - 1) chosen.push_back(i);
  }
  // Nothing that velmark-run did not write is ever replaced: a clash stops the run
  // before anything is written.
  const std::vector<std::string> refused =
      clashes(options, conditions, options.page ? std::vector<std::size_t>{} : chosen, target, into, from);
  if (!refused.empty()) {
    for (const std::string& line : refused) result.messages += "velmark-run: " + line + "\n";
    result.messages += "velmark-run: nothing was run\n";
    return result;
  }
  std::vector<Entry> entries(chosen.size());
  std::size_t ran = 0;
  result.status = 0;
  if (options.page) {
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      const Condition& c = conditions[chosen[k]];
      std::optional<Entry> stored = storedEntry(target.dir, c, std::string(kMark) + conditionText(c), true);
      if (stored) {
        entries[k] = std::move(*stored);
      } else {
        result.messages += "velmark-run: " + c.label + ": no results, or results of another condition line\n";
        entries[k] = failedEntry(c, "no results");
      }
    }
  } else {
    std::vector<Done> done(chosen.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> interrupted{false};
    Progress progress(options.progress, chosen.size());
    const auto work = [&] {
      for (std::size_t k; !interrupted && !interruptRequested() && (k = next++) < chosen.size();) {
        bool stopped = false;
        try {
          done[k] = runOne(conditions[chosen[k]], from, options, target, stopped);
        } catch (const std::exception& e) {
          const Condition& c = conditions[chosen[k]];
          done[k].messages = "velmark-run: " + c.label + ": " + e.what() + "\n";
          done[k].entry = failedEntry(c, "results not written");
          done[k].ran = true;
        }
        if (stopped) interrupted = true;
        else progress.done(done[k].entry.verdict == Verdict::Failed);
      }
    };
    unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(chosen.size(), 1)));
    std::vector<std::thread> threads;
    for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    progress.clear();
    if (interrupted || interruptRequested()) {
      result.interrupted = true;
      result.status = 1;
      result.messages += "velmark-run: interrupted: the conditions not finished were not written\n";
      return result;
    }
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      result.messages += done[k].messages;
      ran += done[k].ran ? 1 : 0;
      entries[k] = std::move(done[k].entry);
    }
  }
  result.output = outputText(entries);
  if (!options.page) {
    const std::size_t kept = chosen.size() - ran;
    result.output += std::to_string(ran) + (ran == 1 ? " condition" : " conditions") + " run, " + std::to_string(kept) +
                     " up to date\n";
  }
  result.summary = summaryJson(entries);
  result.status = overallVerdict(entries) == Verdict::Ok ? result.status : 1;
  if (options.shards == 0) {
    const std::string name = textOf(conditionsPath.filename());
    std::string why;
    if (!programs::writeWholeFile(target.dir, "summary.json", target.in("summary.json"), result.summary, why) ||
        !programs::writeWholeFile(target.dir, "index.html", target.in("index.html"), experimentPage(entries, name), why)) {
      return failure(why);
    }
  }
  return result;
}

}  // namespace

RunResult runExperiment(const RunOptions& options) {
  RunResult result;
  std::string text;
  std::error_code error;
  const fs::path into = fs::absolute(pathOf(options.into), error);
  int reason = 0;
  std::FILE* file = openFile(options.conditions, "rb");
  const bool read = file != nullptr && programs::readWholeStream(file, text, reason);
  if (file == nullptr) reason = errno;
  if (file != nullptr) std::fclose(file);
  if (!read) {
    result.messages = "velmark-run: cannot read " + options.conditions + ": " + programs::systemReason(reason) + "\n";
  } else if (error) {
    result.messages = "velmark-run: cannot find " + options.into + "\n";
  } else {
    result = runThere(options, text, into, textOf(pathOf(options.conditions).parent_path()));
  }
  return result;
}

}  // namespace velmark::run
