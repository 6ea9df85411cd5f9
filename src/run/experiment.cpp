/*
 * Runs the conditions of a file, or with the page option reads their stored results, and gathers
 * the entries into the output, the summary and the page. runExperiment resolves paths against the
 * caller's folder, then enters the conditions file's folder for runThere, which checks the file,
 * picks this shard's conditions and lets threads take them from a shared counter. runOne reuses
 * results that are still current, or builds new ones in a temporary folder and renames it into
 * place. Threads write to separate slots, which are read after the join, so output follows the
 * file's order.
 */
#include "experiment.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "cut/audio_file.hpp"
#include "cut/correlation.hpp"
#include "page.hpp"
#include "programs/whole_file.hpp"
#include "platform/file_times.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"
#include "platform/working_folder.hpp"

namespace velmark::run {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Goes through char8_t because a plain std::string would be read in the system's code page on
// Windows, not as UTF-8.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
// The generic form has '/' between folders on Windows too.
std::string textOf(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

bool readWhole(const std::string& path, std::string& text) {
  std::FILE* file = openFile(path, "rb");
  if (file == nullptr) return false;
  text.clear();
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  // Some systems open a directory like a file, so that is ruled out separately from read errors.
  const bool read = !std::ferror(file) && !isDirectory(file);
  std::fclose(file);
  return read;
}

// What the results of a condition were made from: the condition, the options that
// change them and the version that made them.
std::string recipeOf(const Condition& c, const StepOptions& steps) {
  // The condition has to come first: for a page, storedEntry compares only the beginning of the
  // stored text.
  std::string recipe = conditionText(c);
  for (const std::string& limit : steps.limitTexts) recipe += "limit=" + limit + "\n";
  for (const std::string& name : steps.rules.failOn) recipe += "fail-on=" + name + "\n";
  return recipe + "velmark-run=" VELMARK_VERSION "\n";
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

// The entry of a condition read back from its folder; empty when its results are
// not there whole, or were made from another condition line.
std::optional<Entry> storedEntry(const fs::path& folder, const std::string& recipe, bool recipeOnlyCondition,
                                 const Condition& c) {
  std::string stored;
  std::string text;
  if (!readWhole(textOf(folder / "condition.txt"), stored) || !readWhole(textOf(folder / "condition.json"), text)) {
    return std::nullopt;
  }
  const std::string wanted = recipeOnlyCondition ? conditionText(c) : recipe;
  // A page knows only the condition, so results made with other limits or another version still
  // count there. A run needs the whole recipe to match. The condition's text ends with a line end,
  // so "channels=1" does not match a stored "channels=16".
  if (recipeOnlyCondition ? !stored.starts_with(wanted) : stored != wanted) return std::nullopt;
  Entry entry;
  if (!readEntryHead(text, entry.label, entry.verdict, entry.line) || entry.label != c.label) return std::nullopt;
  // Drops the line end that runOne adds to the file, so a stored entry equals a fresh one.
  text.pop_back();
  entry.json = std::move(text);
  return entry;
}

// True when the results in `folder` are newer than every input of the condition.
bool upToDate(const fs::path& folder, const Condition& c) {
  // condition.txt is the last file written to the folder, so its time stands for all the results.
  const std::optional<std::int64_t> made = modifiedTime(textOf(folder / "condition.txt"));
  if (!made) return false;
  for (const std::string* input : {&c.trace, &c.items, &c.decoded, &c.sent}) {
    if (input->empty()) continue;
    const std::optional<std::int64_t> changed = modifiedTime(*input);
    // An equal time counts as changed, since a file system with coarse times cannot tell which
    // came first. An input without a time also leads to a new run.
    if (!changed || *changed >= *made) return false;
  }
  return true;
}

// A new folder in `into` that no other run uses, named after the condition.
std::optional<fs::path> newFolder(const fs::path& into, const std::string& label, const char* kind) {
  // One generator serves all threads. The lock is held for the draw alone, not while the folder is
  // created.
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t tag;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      tag = random();
    }
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(tag));
    // Placed in `into` itself so that the later rename stays within one file system. The leading
    // dot keeps it apart from condition folders, as a label may not start with one.
    const fs::path folder = into / pathOf(".velmark-run-" + std::string(kind) + "-" + label + "-" + suffix);
    std::error_code error;
    // False without an error means that the folder already exists, and another tag is tried. Other
    // errors would come back on each attempt, so they end the search.
    if (fs::create_directory(folder, error)) return folder;
    if (error && error != std::errc::file_exists) return std::nullopt;
  }
  return std::nullopt;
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

// Runs one condition into a folder of its own, then puts that folder in the place
// of the condition's: its results appear whole or not at all.
Done runOne(const Condition& c, const RunOptions& options, const fs::path& into, bool& interrupted) {
  Done done;
  const std::string recipe = recipeOf(c, options.steps);
  const fs::path target = into / pathOf(c.label);
  if (!options.force && upToDate(target, c)) {
    // A stored failure is run again even when nothing has changed.
    if (std::optional<Entry> stored = storedEntry(target, recipe, false, c);
        stored && stored->verdict != Verdict::Failed) {
      done.entry = std::move(*stored);
      return done;
    }
  }
  done.ran = true;
  // The exact reason goes to the messages, while the entry says only that there are no results.
  const auto fail = [&](const std::string& why) {
    done.messages += "velmark-run: " + c.label + ": " + why + "\n";
    done.entry = failedEntry(c, "results not written");
    return done;
  };
  const std::optional<fs::path> folder = newFolder(into, c.label, "new");
  if (!folder) return fail("cannot create a folder in " + textOf(options.into.empty() ? fs::path(".") : pathOf(options.into)));
  ConditionOutcome outcome = runCondition(c, options.steps, textOf(*folder), c.label);
  std::error_code error;
  // Nothing has touched the condition's own folder yet, so earlier results survive an
  // interruption.
  if (outcome.interrupted || interruptRequested()) {
    interrupted = true;
    fs::remove_all(*folder, error);
    done.ran = false;
    return done;
  }
  // Puts the label before each line: "x\ny" for label a becomes "a: x" and "a: y". Without a final
  // line end, `end` is npos and substr takes the rest.
  for (std::size_t from = 0; from < outcome.messages.size();) {
    const std::size_t end = outcome.messages.find('\n', from);
    done.messages += c.label + ": " + outcome.messages.substr(from, end - from) + "\n";
    from = end == std::string::npos ? outcome.messages.size() : end + 1;
  }
  done.entry = Entry{c.label, outcome.verdict, outcome.line, outcome.entry};
  // The record of what they were made from is written last: its time is theirs.
  if (!programs::writeNewFile(textOf(*folder / "condition.json"), outcome.entry + "\n") ||
      !programs::writeNewFile(textOf(*folder / "condition.txt"), recipe)) {
    fs::remove_all(*folder, error);
    return fail("cannot write its results");
  }
  // Old results move aside first: a folder cannot be renamed over one that holds files.
  std::optional<fs::path> old;
  // Looks at the name itself and does not follow a link, so a link to nowhere also counts as
  // something to move aside.
  if (fs::exists(fs::symlink_status(target, error))) {
    old = newFolder(into, c.label, "old");
    // The folder was created just to find an unused name. It is removed again so that the old
    // results can be renamed to it.
    if (old) fs::remove(*old, error);
    if (!old || (fs::rename(target, *old, error), error)) {
      fs::remove_all(*folder, error);
      return fail("cannot move its earlier results aside");
    }
  }
  fs::rename(*folder, target, error);
  if (error) {
    fs::remove_all(*folder, error);
    return fail("cannot put its results in place");
  }
  // The earlier results are deleted only once the new ones are in place.
  if (old) fs::remove_all(*old, error);
  return done;
}

// The run, in the conditions file's folder.
RunResult runThere(const RunOptions& options, const std::string& text, const fs::path& into) {
  RunResult result;
  const auto failure = [&](const std::string& message) {
    result.messages += "velmark-run: " + message + "\n";
    result.status = 1;
    return result;
  };
  std::error_code error;
  const fs::path conditionsPath = pathOf(options.conditions);

  std::vector<std::string> errors;
  const Capabilities can{cut::headeredFormatsAvailable(), cut::correlationAvailable()};
  // Paths are tested as written in the file, which works because the current folder is that of the
  // conditions file.
  const std::vector<Condition> conditions = readConditions(
      text, [](const std::string& path) { std::error_code e; return fs::is_regular_file(pathOf(path), e); }, can, errors);
  // A header with no rows passes readConditions, so it is refused here.
  if (errors.empty() && conditions.empty()) errors.push_back("1: no condition after the header line");
  if (!errors.empty()) {
    for (const std::string& e : errors) result.messages += "velmark-run: " + options.conditions + ":" + e + "\n";
    result.messages += "velmark-run: nothing was run\n";
    return result;
  }
  if (options.page) {
    // A page only gathers what exists, so the folder is not created for it.
    if (!fs::is_directory(into, error)) return failure("no results in " + options.into + ": not a folder");
  } else if (!fs::is_directory(into, error) && (!fs::create_directories(into, error) || error)) {
    return failure("cannot create " + options.into);
  }

  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    // Deals the conditions out in turn by position: shard 2 of 3 takes indexes 1, 4, 7 and so on.
    // Runs on the same file therefore share no condition and together cover them all. With 0
    // shards everything is chosen.
    if (options.shards == 0 || i % options.shards == options.shard - 1) chosen.push_back(i);
  }
  std::vector<Entry> entries(chosen.size());
  result.status = 0;
  if (options.page) {
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      const Condition& c = conditions[chosen[k]];
      std::optional<Entry> stored = storedEntry(into / pathOf(c.label), {}, true, c);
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
      // The interruption is tested before a number is taken. The atomic counter gives each index
      // to one thread, so the slots of `done` need no lock.
      for (std::size_t k; !interrupted && !interruptRequested() && (k = next++) < chosen.size();) {
        bool stopped = false;
        // An exception that left a thread's function would end the whole program. Here it becomes
        // the failure of one condition, and the thread goes on.
        try {
          done[k] = runOne(conditions[chosen[k]], options, into, stopped);
        } catch (const std::exception& e) {
          const Condition& c = conditions[chosen[k]];
          done[k].messages = "velmark-run: " + c.label + ": " + e.what() + "\n";
          done[k].entry = failedEntry(c, "results not written");
        }
        // Tells the other threads to take no further conditions. Those already running still
        // return from runOne by themselves.
        if (stopped) interrupted = true;
        else progress.done(done[k].entry.verdict == Verdict::Failed);
      }
    };
    // hardware_concurrency may return 0 when the number is unknown, hence the minimum of 1.
    unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    // No more threads than conditions: 8 jobs for 3 conditions become 3. A shard may have none,
    // and then one job remains.
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(chosen.size(), 1)));
    std::vector<std::thread> threads;
    // Counts from 1 because this thread works as well.
    for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    progress.clear();
    // Leaves without a summary, which would have gaps. Conditions already finished keep their
    // folders and can be reused by the next run.
    if (interrupted || interruptRequested()) {
      result.interrupted = true;
      result.status = 1;
      result.messages += "velmark-run: interrupted: the conditions not finished were not written\n";
      return result;
    }
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      result.messages += done[k].messages;
      entries[k] = std::move(done[k].entry);
    }
  }
  result.output = outputText(entries);
  result.summary = summaryJson(entries);
  result.status = overallVerdict(entries) == Verdict::Ok ? result.status : 1;
  // A shard knows just its own part and writes neither file. A page run without shards can gather
  // all the folders afterwards.
  if (options.shards == 0) {
    const std::string name = textOf(conditionsPath.filename());
    std::string why;
    if (!programs::writeWholeFile(textOf(into / "summary.json"), result.summary, why) ||
        !programs::writeWholeFile(textOf(into / "index.html"), experimentPage(entries, name), why)) {
      // Named as the user gave the folder, not as it was made absolute.
      const std::string full = textOf(into);
      if (const std::size_t at = why.find(full); at != std::string::npos) why.replace(at, full.size(), options.into);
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
  // Made absolute before the current folder changes, because the user's path is relative to where
  // the program was started.
  const fs::path into = fs::absolute(pathOf(options.into), error);
  // Read here for the same reason: inside runInFolder a relative path would point elsewhere.
  if (!readWhole(options.conditions, text)) {
    result.messages = "velmark-run: cannot read " + options.conditions + "\n";
  } else if (error) {
    result.messages = "velmark-run: cannot find " + options.into + "\n";
  } else if (!runInFolder(textOf(pathOf(options.conditions).parent_path()),
                          [&] { result = runThere(options, text, into); })) {
    result.messages = "velmark-run: cannot work in the folder of " + options.conditions + "\n";
  }
  return result;
}

}  // namespace velmark::run
