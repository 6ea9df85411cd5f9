#include "cut_run.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <new>

#include "out_paths.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/signals.hpp"
#include "platform/terminal.hpp"
#include "programs/folder_walk.hpp"
#include "programs/system_reason.hpp"
#include "programs/whole_file.hpp"
#include "programs/text_escape.hpp"
#include "results.hpp"
#include "sent_items.hpp"
#include "trim_file.hpp"

namespace velmark::cut {
namespace {

using Clock = std::chrono::steady_clock;

CutOutcome failure(const std::string& message) {
  CutOutcome outcome;
  outcome.messages = "velmark-cut: " + programs::terminalEscape(message) + "\n";
  return outcome;
}

// The progress line on a terminal, once a run has taken `after` (a second).
class Progress {
 public:
  Progress(bool shown, std::size_t items, unsigned afterMs, unsigned everyMs)
      : shown_(shown), items_(items), after_(afterMs), every_(everyMs), begin_(Clock::now()), last_(begin_) {}
  // Counts bytes copied, and redraws the line at most every `every` (five times a second).
  void update(std::size_t itemsDone, std::uint64_t bytes) {
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    if (now - begin_ < after_ || (drawn_ && now - last_ < every_)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - begin_).count();
    const double rate = seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
    std::fprintf(stderr, "\r%zu/%zu items, %.1f MB/s\x1b[K", itemsDone, items_, rate);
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
  std::chrono::milliseconds after_;
  std::chrono::milliseconds every_;
  Clock::time_point begin_;
  Clock::time_point last_;
  bool drawn_ = false;
};

struct Run {
  const CutOptions& options;
  const std::vector<TrimItem>& items;
  std::vector<ItemResult>& results;
  std::vector<bool>& handled;  // the items whose outcome is known, shown when interrupted
  const OutputBase& output;
  const InputFiles& guarded;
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

// Writes the item to a new file beside its OUT and renames it into place when
// complete; on any failure the new file is removed and OUT left as it was. OUT is
// found again from the output folder down, so that nothing changed since the plan
// can lead it elsewhere.
void cutItem(Run& run, AudioReader& reader, unsigned mode, const TrimItem& item, ItemResult& result) {
  programs::Place place;
  if (std::string refusal = checkOutput(run.output, item, run.guarded, place); !refusal.empty()) {
    return fail(result, std::move(refusal));
  }
  programs::PendingFile pending(place.folder, place.name, mode);
  if (pending.file() == nullptr) {
    if (interruptRequested()) run.interrupted = true;
    result.writeFailed = true;
    return fail(result, "cannot create a file beside " + item.out + ": " + programs::systemReason(pending.error()));
  }
  std::string error;
  CopyEnd end = CopyEnd::WriteFailed;
  bool complete = false;
  errno = 0;
  {
    const Writer writer = startAudioLike(reader, pending.file(), error);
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
  const int copyReason = errno;
  const programs::PendingFile::End placed = complete ? pending.commit() : programs::PendingFile::End::WriteFailed;
  if (placed == programs::PendingFile::End::Placed) return;
  if (end == CopyEnd::Stopped || interruptRequested()) {
    run.interrupted = true;
    return fail(result, "interrupted: " + item.out + " was not written");
  }
  const auto reasonOf = [](int why) { return why != 0 ? ": " + programs::systemReason(why) : std::string(); };
  if (end == CopyEnd::ReadFailed) return fail(result, "cannot read " + item.in + reasonOf(copyReason));
  if (!error.empty()) return fail(result, error + " for " + item.out);
  result.writeFailed = true;
  if (placed == programs::PendingFile::End::PlaceFailed) {
    return fail(result, "cannot put " + item.out + " in place" + reasonOf(pending.error()));
  }
  fail(result, "failed to write " + item.out + reasonOf(complete ? pending.error() : copyReason) +
                   "; it is left as it was");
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
  result.status = alignment.status;
  result.alignment = std::move(alignment);
}

// Where an IN is read from: found from the --from folder down by the same rules as
// an OUT, or why it may not be read.
struct InputPlace {
  programs::Place place;
  std::string refusal;
};

InputPlace findInput(const Folder& from, const std::string& fromShown, const std::string& in, bool allowAnyPath) {
  InputPlace input;
  programs::WalkFailure failure;
  if (!programs::walkTo(from, in, allowAnyPath, input.place, failure)) {
    const std::string why = programs::walkFailureText(failure, fromShown);
    input.refusal = failure.kind == programs::WalkFailure::Kind::System ? "cannot open " + in + ": " + why
                                                                      : "refused the input " + in + ": " + why;
  }
  return input;
}

// The caller's own decoded file is taken as it is; a trim file's IN by the rules.
bool anyInputPath(const CutOptions& options) { return options.allowAnyPath || !options.decoded.empty(); }

// Opens the IN found, without following a link at its end unless any path is allowed.
Reader openInput(const InputPlace& input, const std::string& in, const CutOptions& options, unsigned& mode,
                 std::string& error) {
  if (!input.refusal.empty()) {
    error = input.refusal;
    return nullptr;
  }
  int reason = 0;
  std::FILE* file = openInFolder(input.place.folder, input.place.name, anyInputPath(options), reason);
  if (file == nullptr) {
    error = reason == ELOOP && !anyInputPath(options)
                ? "refused the input " + in + ": it is a symbolic link (--allow-any-path allows it)"
                : "cannot open " + in + ": " + programs::systemReason(reason);
    return nullptr;
  }
  mode = programs::outputPermissions(file);
  return openAudioFile(file, in, options.raw, error);
}

// Checks, cuts and verifies one item of an IN that is open (or failed to open).
void runItem(Run& run, const Reader& reader, unsigned mode, const std::string& error, std::size_t i) {
  const TrimItem& item = run.items[i];
  ItemResult& result = run.results[i];
  if (reader == nullptr) return fail(result, error);
  const AudioInfo& info = audioInfo(*reader);
  if (run.options.Fs && info.rate != 0 && info.rate != *run.options.Fs) {
    return fail(result, item.in + " has a rate of " + std::to_string(info.rate) + " Hz, not the " +
                            std::to_string(*run.options.Fs) + " Hz of --fs");
  }
  if (item.count > UINT64_MAX - item.start || item.start + item.count > info.frames) {
    const std::string itemEnd = item.count > UINT64_MAX - item.start
                                    ? "beyond sample 18446744073709551615"
                                    : "at sample " + std::to_string(item.start + item.count);
    return fail(result, item.out + ": the item ends " + itemEnd + ", past the end of " + item.in + " (" +
                            std::to_string(info.frames) + " samples)");
  }
  if (!run.options.dryRun) cutItem(run, *reader, mode, item, result);
  if (result.status == ItemStatus::Ok && run.sent != nullptr) {
    verifyCut(run, *reader, item, i, info.rate != 0 ? info.rate : *run.options.Fs, result);
  }
}

// Checks, cuts and verifies the items of one IN, which is opened once for all of them.
void runGroup(Run& run, const InputPlace& input, const std::string& in, const std::vector<std::size_t>& members) {
  if (members.empty()) return;
  std::string error;
  unsigned mode = 0;
  const Reader reader = openInput(input, in, run.options, mode, error);
  if (reader == nullptr && interruptRequested()) {  // the wait for IN (a FIFO, say) cut short
    fail(run.results[members[0]], "interrupted: " + run.items[members[0]].out + " was not written");
    run.handled[members[0]] = true;
    run.interrupted = true;
    return;
  }
  for (const std::size_t i : members) {
    if (run.interrupted || interruptRequested()) {
      run.interrupted = true;
      return;
    }
    try {
      runItem(run, reader, mode, error, i);
    } catch (const std::bad_alloc&) {
      fail(run.results[i], "out of memory");
    }
    // A failure that the signal caused (a read or write it cut short) is the interruption.
    if (run.interrupted || interruptRequested()) {
      run.interrupted = true;
      if (run.results[i].status == ItemStatus::Failed) {
        fail(run.results[i], "interrupted: " + run.items[i].out + " was not written");
      }
    }
    run.handled[i] = true;
    ++run.itemsDone;
    run.progress.update(run.itemsDone, run.bytesDone);
  }
}

// The messages of the failed and unverifiable items, in line order.
std::string itemMessages(const CutOptions& options, const std::vector<TrimItem>& items,
                         const std::vector<ItemResult>& results) {
  std::string messages;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (results[i].message.empty()) continue;
    // Control characters of the names in it shown escaped (\033), as in the table.
    messages += "velmark-cut: " + programs::terminalEscape(options.trimFile) + ":" + std::to_string(items[i].line) + ": " +
                programs::terminalEscape(results[i].message) + "\n";
  }
  return messages;
}

// The items whose outcome is known, and theirs.
void keepHandled(const std::vector<bool>& handled, std::vector<TrimItem>& items, std::vector<ItemResult>& results) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!handled[i]) continue;
    if (kept != i) {
      items[kept] = std::move(items[i]);
      results[kept] = std::move(results[i]);
    }
    ++kept;
  }
  items.resize(kept);
  results.resize(kept);
}

// A run stopped before its items: nothing to show.
CutOutcome interruptedAtStart() {
  CutOutcome outcome;
  outcome.interrupted = true;
  return outcome;
}

// A failure at the start, or the interruption that caused it.
CutOutcome startFailure(const std::string& message) {
  return interruptRequested() ? interruptedAtStart() : failure(message);
}

// How a folder given on the command line is named in messages.
std::string folderShown(const std::string& path) { return path == "." ? "the current directory" : path; }

}  // namespace

CutOutcome cutItems(const CutOptions& options) {
  std::vector<TrimItem> items;
  std::string error;
  if (!(options.trimStream != nullptr ? readTrimStream(options.trimStream, options.trimFile, items, error)
                                       : readTrimFile(options.trimFile, items, error))) {
    return startFailure(error);
  }
  if (interruptRequested()) return interruptedAtStart();  // an empty trim file from a pipe, say
  if (!options.decoded.empty()) {
    for (TrimItem& item : items) item.in = options.decoded;
  }
  std::vector<SentItem> sentItems;
  Reader sent;
  std::vector<NormalFrame> frames;
  std::vector<std::optional<MappedItem>> mapped;
  std::vector<std::string> mapMessages;
  if (options.verify) {
    if (options.heldSentItems != nullptr) {
      sentItems = *options.heldSentItems;
    } else if (!readSentItems(options.sentItems, sentItems, error)) {
      return startFailure(error);
    }
    if (sentItems.size() != items.size()) {
      return failure(options.sentItems + " has " + std::to_string(sentItems.size()) + " items, " + options.trimFile +
                     " " + std::to_string(items.size()));
    }
    sent = options.sentOpened.empty() ? openAudio(options.sent, options.raw, error)
                                      : openAudioAs(options.sentOpened, options.sent, options.raw, error);
    if (sent == nullptr) return startFailure(error);
    std::string traceMessages;
    std::optional<TraceData> read;
    if (options.heldTrace == nullptr) read = readSentTrace(options.trace, traceMessages);
    const TraceData* trace = options.heldTrace != nullptr ? options.heldTrace : read ? &*read : nullptr;
    if (trace == nullptr) {
      // A signal cuts a trace read short (a FIFO nobody writes, /dev/zero): no failure of its own.
      if (interruptRequested()) return interruptedAtStart();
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
  // Both folders are opened once: every IN and OUT is found from them down.
  OutputBase output{{}, folderShown(options.into), options.allowAnyPath};
  Folder from;
  int reason = 0;
  if (options.intoFolder.state != nullptr) {
    output.folder = options.intoFolder;
  } else if (!openFolder(options.into, output.folder, reason)) {
    return startFailure("cannot write into " + options.into + ": " + programs::systemReason(reason));
  }
  if (!openFolder(options.from, from, reason)) {
    return startFailure("cannot read from " + options.from + ": " + programs::systemReason(reason));
  }

  // Every file that the run reads is kept from being written over.
  InputFiles guarded;
  if (options.trimStream != nullptr) {
    guarded.add(options.trimStream, "the trim file");
  } else {
    guarded.add(options.trimFile, "the trim file");
  }
  if (options.verify) {
    guarded.add(options.sentOpened.empty() ? options.sent : options.sentOpened, "the sent file");
    // A caller that holds the trace and items (velmark-run) cuts into a folder it has
    // just made, where no output can be one of them.
    if (options.heldSentItems == nullptr) guarded.add(options.sentItems, "the --sent-items file");
    if (options.heldTrace == nullptr) guarded.add(options.trace, "the trace");
  }
  std::map<std::string, std::vector<std::size_t>> groups;
  std::map<std::string, InputPlace> inputs;
  std::vector<std::string> order;  // each IN once, in the order of its first line
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto [group, isNew] = groups.try_emplace(items[i].in);
    if (!isNew) continue;
    order.push_back(items[i].in);
    const InputPlace& input = inputs[items[i].in] =
        findInput(from, folderShown(options.from), items[i].in, anyInputPath(options));
    Entry entry;
    int unknown = 0;
    if (input.refusal.empty() && inspectEntry(input.place.folder, input.place.name, entry, unknown) &&
        entry.target != EntryKind::Missing) {
      guarded.add(entry.identity, "the input file of line " + std::to_string(items[i].line));
    }
  }
  const std::vector<std::string> refusals = planOutputs(items, output, guarded);
  std::vector<ItemResult> results(items.size());
  std::vector<bool> handled(items.size(), false);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!refusals[i].empty()) {
      fail(results[i], refusals[i]);
      handled[i] = true;
    } else {
      groups[items[i].in].push_back(i);
    }
  }

  VerifyWorkspace work;
  Run run{options, items, results, handled, output, guarded, sentItems, sent.get(), frames, mapped, mapMessages, &work,
          Progress(!options.quiet && isTerminal(stderr), items.size(), options.progressAfterMs, options.progressEveryMs)};
  for (const std::string& in : order) {
    if (interruptRequested()) run.interrupted = true;
    if (run.interrupted) break;
    runGroup(run, inputs[in], in, groups[in]);
  }
  run.progress.clear();
  if (run.interrupted) keepHandled(handled, items, results);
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
    if (failsRun(result.status)) outcome.status = 1;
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
    // What was done is shown all the same: the items already in place are real.
    programs::writeAndFlush(stdout, outcome.shown);
    std::fputs("velmark-cut: interrupted\n", stderr);
    std::fflush(stderr);
    endAsInterrupted();
  }
  if (outcome.shown.empty()) return outcome.status;
  if (!programs::writeAndFlush(stdout, outcome.shown)) {
    std::fputs("velmark-cut: failed to write to standard output\n", stderr);
    return 1;
  }
  return outcome.status;
}

}  // namespace velmark::cut
