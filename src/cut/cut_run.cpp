#include "cut_run.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include "out_paths.hpp"
#include "platform/files.hpp"
#include "platform/replace.hpp"
#include "platform/signals.hpp"
#include "platform/terminal.hpp"
#include "results.hpp"
#include "sent_items.hpp"
#include "trim_file.hpp"

namespace velmark::cut {
namespace {

using Clock = std::chrono::steady_clock;

CutOutcome failure(const std::string& message) {
  CutOutcome outcome;
  outcome.messages = "velmark-cut: " + message + "\n";
  return outcome;
}

// The progress line on a terminal, once a run has taken a second.
class Progress {
 public:
  Progress(bool shown, std::size_t items) : shown_(shown), items_(items), begin_(Clock::now()), last_(begin_) {}
  // Counts bytes copied, and redraws the line at most five times a second.
  void update(std::size_t itemsDone, std::uint64_t bytes) {
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    if (now - begin_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - begin_).count();
    std::fprintf(stderr, "\r%zu/%zu items, %.1f MB/s\x1b[K", itemsDone, items_, static_cast<double>(bytes) / 1e6 / seconds);
    std::fflush(stderr);
    drawn_ = true;
  }
  // Clears the line, when there is one.
  void clear() {
    if (drawn_) std::fputs("\r\x1b[K", stderr);
    drawn_ = false;
  }

 private:
  bool shown_;
  std::size_t items_;
  Clock::time_point begin_;
  Clock::time_point last_;
  bool drawn_ = false;
};

struct Run {
  const CutOptions& options;
  const std::vector<TrimItem>& items;
  std::vector<ItemResult>& results;
  const std::vector<SentItem>& sentItems;
  AudioReader* sent;
  // With verify: the trace's normally played frames, and where velmark -file put each
  // sent item (with its message where it could not).
  const std::vector<NormalFrame>& frames;
  const std::vector<std::optional<MappedItem>>& mapped;
  const std::vector<std::string>& mapMessages;
  VerifyWorkspace* work;
  Progress progress;
  std::size_t itemsDone = 0;
  std::uint64_t bytesDone = 0;
  bool interrupted = false;
};

void fail(ItemResult& result, std::string message) {
  result.status = ItemStatus::Failed;
  result.message = std::move(message);
}

// A new file beside an item's, removed (and closed) unless it was put in its place.
class PendingFile {
 public:
  explicit PendingFile(const std::string& target) : file_(createFileBeside(target, path_)) {}
  ~PendingFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!path_.empty() && !placed_) removeFile(path_);
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  std::FILE* get() const { return file_; }
  // Flushes and closes the file; false when a write or the close failed.
  bool close() {
    const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return written && closed;
  }
  // Renames the closed file to `target`, replacing what is there.
  bool place(const std::string& target) { return placed_ = replaceFile(path_, target); }

 private:
  std::string path_;
  std::FILE* file_;
  bool placed_ = false;
};

// Writes the item to a new file beside `target` and renames it into place when
// complete; on any failure the new file is removed and `target` left as it was.
void cutItem(Run& run, AudioReader& reader, const TrimItem& item, const std::string& target, ItemResult& result) {
  PendingFile pending(target);
  if (pending.get() == nullptr) return fail(result, "cannot create a file beside " + item.out);
  std::string error;
  CopyEnd end = CopyEnd::WriteFailed;
  bool complete = false;
  {
    const Writer writer = startAudioLike(reader, pending.get(), error);
    if (writer != nullptr) {
      const std::uint64_t scale = audioInfo(reader).frameBytes;
      const std::uint64_t before = run.bytesDone;
      end = copyFrames(reader, item.start, item.count, *writer, [&](std::uint64_t frames) {
        run.bytesDone = before + frames * scale;
        run.progress.update(run.itemsDone, run.bytesDone);
        return !interruptRequested();
      });
      complete = end == CopyEnd::Done && finishAudio(*writer);
    }
  }
  const bool closed = pending.close();
  if (complete && closed && pending.place(target)) return;
  if (end == CopyEnd::Stopped || interruptRequested()) {
    run.interrupted = true;
    return fail(result, "interrupted: " + item.out + " was not written");
  }
  if (end == CopyEnd::ReadFailed) return fail(result, "cannot read " + item.in);
  if (!error.empty()) return fail(result, error + " for " + item.out);
  if (complete && closed) return fail(result, "cannot put " + item.out + " in place");
  fail(result, "failed to write " + item.out + "; it is left as it was");
}

void verifyCut(Run& run, AudioReader& reader, const TrimItem& item, std::size_t index, std::uint32_t rate,
               ItemResult& result) {
  const std::uint32_t sentRate = audioInfo(*run.sent).rate != 0 ? audioInfo(*run.sent).rate : rate;
  if (sentRate != rate) {
    return fail(result, run.options.sent + " has a rate of " + std::to_string(sentRate) + " Hz, " + item.in + " " +
                            std::to_string(rate) + " Hz");
  }
  if (!run.mapped[index]) {
    std::string why = run.mapMessages[index];
    if (!why.empty() && why.back() == '\n') why.pop_back();
    return fail(result, "the trace does not map the sent item of line " + std::to_string(run.sentItems[index].line) +
                            " of " + run.options.sentItems + ": " + why);
  }
  ItemAlignment alignment;
  try {
    alignment = verifyItem(*run.work, {&reader, item.start, item.count, run.mapped[index]->start, run.sent,
                                       run.sentItems[index], rate},
                           run.frames, run.options.settings);
  } catch (const std::bad_alloc&) {
    return fail(result, "out of memory while verifying " + item.out);
  }
  result.verified = true;
  result.message = alignment.message;
  switch (alignment.status) {
    case Alignment::Ok: result.status = ItemStatus::Ok; break;
    case Alignment::Misaligned: result.status = ItemStatus::Misaligned; break;
    case Alignment::Mismatch: result.status = ItemStatus::Mismatch; break;
    case Alignment::Unverifiable: result.status = ItemStatus::Unverifiable; break;
    case Alignment::Failed: result.status = ItemStatus::Failed; break;
  }
  result.alignment = std::move(alignment);
}

// Checks, cuts and verifies the items of one IN, which is opened once for all of them.
void runGroup(Run& run, const std::string& in, const std::vector<std::size_t>& members,
              const std::vector<OutPlan>& plans) {
  if (members.empty()) return;
  std::string error;
  const Reader reader = openAudio(in, run.options.raw, error);
  for (const std::size_t i : members) {
    if (run.interrupted || interruptRequested()) {
      run.interrupted = true;
      return;
    }
    const TrimItem& item = run.items[i];
    ItemResult& result = run.results[i];
    if (reader == nullptr) {
      fail(result, error);
      continue;
    }
    const AudioInfo& info = audioInfo(*reader);
    if (run.options.Fs && info.rate != 0 && info.rate != *run.options.Fs) {
      fail(result, in + " has a rate of " + std::to_string(info.rate) + " Hz, not the " +
                       std::to_string(*run.options.Fs) + " Hz of --fs");
      continue;
    }
    if (item.count > UINT64_MAX - item.start || item.start + item.count > info.frames) {
      const std::string itemEnd = item.count > UINT64_MAX - item.start
                                      ? "beyond sample 18446744073709551615"
                                      : "at sample " + std::to_string(item.start + item.count);
      fail(result, item.out + ": the item ends " + itemEnd + ", past the end of " + in + " (" +
                       std::to_string(info.frames) + " samples)");
      continue;
    }
    if (!run.options.dryRun) cutItem(run, *reader, item, plans[i].target, result);
    if (result.status == ItemStatus::Ok && run.sent != nullptr) {
      verifyCut(run, *reader, item, i, info.rate != 0 ? info.rate : *run.options.Fs, result);
    }
    ++run.itemsDone;
    run.progress.update(run.itemsDone, run.bytesDone);
  }
}

bool writeWhole(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0 && !std::ferror(file);
}

// The messages of the failed and unverifiable items, in line order.
std::string itemMessages(const CutOptions& options, const std::vector<TrimItem>& items,
                         const std::vector<ItemResult>& results) {
  std::string messages;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (results[i].message.empty()) continue;
    messages += "velmark-cut: " + options.trimFile + ":" + std::to_string(items[i].line) + ": " + results[i].message + "\n";
  }
  return messages;
}

}  // namespace

CutOutcome cutItems(const CutOptions& options) {
  std::vector<TrimItem> items;
  std::string error;
  if (!readTrimFile(options.trimFile, items, error)) return failure(error);
  if (!options.decoded.empty()) {
    for (TrimItem& item : items) item.in = options.decoded;
  }
  std::vector<SentItem> sentItems;
  Reader sent;
  std::vector<NormalFrame> frames;
  std::vector<std::optional<MappedItem>> mapped;
  std::vector<std::string> mapMessages;
  if (options.verify) {
    if (!readSentItems(options.sentItems, sentItems, error)) return failure(error);
    if (sentItems.size() != items.size()) {
      return failure(options.sentItems + " has " + std::to_string(sentItems.size()) + " items, " + options.trimFile +
                     " " + std::to_string(items.size()));
    }
    sent = openAudio(options.sent, options.raw, error);
    if (sent == nullptr) return failure(error);
    std::string traceMessages;
    const std::optional<TraceData> trace = readSentTrace(options.trace, traceMessages);
    if (!trace) {
      CutOutcome outcome = failure("cannot verify through the trace " + options.trace);
      outcome.messages = traceMessages + outcome.messages;
      return outcome;
    }
    // The items are mapped at the sent file's rate; an IN of another rate fails its items.
    const std::uint32_t rate = audioInfo(*sent).rate != 0 ? audioInfo(*sent).rate : options.Fs.value_or(0);
    mapped = mapSentItems(*trace, rate, sentItems, mapMessages);
    // Frame by frame rather than through the trace's columns, which would hold the
    // trace a second time.
    for (std::size_t i = 0; i + 1 < trace->size(); ++i) {
      const TraceFrame frame = trace->frame(i);
      const TraceFrame next = trace->frame(i + 1);
      if (const auto normal = normalFrame(frame.rtpTs, frame.playTime, next.rtpTs, next.playTime)) frames.push_back(*normal);
    }
  }
  std::error_code unknown;
  if (!std::filesystem::is_directory(std::filesystem::path(std::u8string(options.into.begin(), options.into.end())),
                                     unknown)) {
    return failure("cannot write into " + options.into + ": not a directory");
  }

  // Every file that the run reads is kept from being written over.
  std::vector<GuardedFile> guarded{{options.trimFile, "the trim file"}};
  if (options.verify) {
    guarded.push_back({options.sent, "the sent file"});
    guarded.push_back({options.sentItems, "the --sent-items file"});
    guarded.push_back({options.trace, "the trace"});
  }
  std::map<std::string, std::vector<std::size_t>> groups;
  std::vector<std::string> order;  // each IN once, in the order of its first line
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto [group, isNew] = groups.try_emplace(items[i].in);
    if (isNew) {
      order.push_back(items[i].in);
      guarded.push_back({items[i].in, "the input file of line " + std::to_string(items[i].line)});
    }
  }
  const std::vector<OutPlan> plans = planOutputs(items, options.into, options.allowAnyPath, guarded);
  std::vector<ItemResult> results(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!plans[i].refusal.empty()) fail(results[i], plans[i].refusal);
    else groups[items[i].in].push_back(i);
  }

  VerifyWorkspace work;
  Run run{options, items, results, sentItems, sent.get(), frames, mapped, mapMessages, &work,
          Progress(!options.quiet && isTerminal(stderr), items.size())};
  for (const std::string& in : order) {
    runGroup(run, in, groups[in], plans);
    if (run.interrupted) break;
  }
  run.progress.clear();
  CutOutcome outcome;
  outcome.messages = itemMessages(options, items, results);
  outcome.interrupted = run.interrupted;
  if (options.verify) {
    std::vector<const ItemAlignment*> verified;
    for (const ItemResult& result : results) {
      if (result.verified) verified.push_back(&result.alignment);
    }
    outcome.verdict = judgeRun(verified, options.settings);
    for (const RunFinding& finding : outcome.verdict.findings) {
      outcome.messages += "velmark-cut: " + finding.id + ": " + finding.message + "\n";
    }
  }
  outcome.shown = options.json ? resultJson(items, results, outcome.verdict)
                               : resultTable(items, results, options.verify ? &outcome.verdict : nullptr);
  outcome.status = outcome.verdict.findings.empty() ? 0 : 1;
  for (const ItemResult& result : results) {
    if (result.status == ItemStatus::Failed || result.status == ItemStatus::Misaligned ||
        result.status == ItemStatus::Mismatch) {
      outcome.status = 1;
    }
  }
  outcome.items = std::move(items);
  outcome.results = std::move(results);
  return outcome;
}

int runCut(const CutOptions& options) {
  catchInterrupts();
  const CutOutcome outcome = cutItems(options);
  std::fputs(outcome.messages.c_str(), stderr);
  std::fflush(stderr);
  if (outcome.interrupted) {
    std::fputs("velmark-cut: interrupted\n", stderr);
    std::fflush(stderr);
    endAsInterrupted();
  }
  if (outcome.shown.empty()) return outcome.status;
  if (!writeWhole(stdout, outcome.shown)) {
    std::fputs("velmark-cut: failed to write to standard output\n", stderr);
    return 1;
  }
  return outcome.status;
}

}  // namespace velmark::cut
