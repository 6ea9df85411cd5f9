/*
 * Turns item lines into command lines by holding every item in memory while the trace is walked
 * once. An item is kept in two parts, its numbers in a MappingWalks and its copied tokens in
 * Items::tails, and only the index k ties them together, so both must grow in the same order.
 * writeItemLines needs walks that have had the whole trace, and takes the tails back from front to
 * back. The entry points share these steps and differ in who opens and closes the streams.
 */
#include "rewrite.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "../trace/diagnostics.hpp"
#include "../trace/line_reader.hpp"
#include "../trace/mapping.hpp"
#include "../trace/steps.hpp"
#include "item_lines.hpp"
#include "item_output.hpp"

namespace velmark {

namespace {

constexpr std::size_t kTailBlock = std::size_t{1} << 20;

void addTail(std::vector<std::string>& tails, std::string_view first, std::string_view second) {
  // The 2 is for the blank and the line feed: "in.wav" and "out.wav" take 6 + 7 + 2 = 15 bytes.
  const std::size_t size = first.size() + second.size() + 2;
  if (tails.empty() || tails.back().size() + size > tails.back().capacity()) {
    tails.emplace_back();
    // A tail longer than kTailBlock gets a block of its own size. Should the reserve throw, the
    // empty block left at the end is never reached, as its item is not counted.
    tails.back().reserve(std::max(size, kTailBlock));
  }
  tails.back().append(first).append(1, ' ').append(second).append(1, '\n');
}

}  // namespace

void addItem(Items& items, MappingWalks& walks, double start, double length, std::string_view first,
             std::string_view second) {
  // Its walk first: an item kept must have one, should memory run out between.
  walks.add(start, length);
  // Then its tail: a walk without a tail is never looked at.
  addTail(items.tails, first, second);
  // Raised last, so a throw above leaves the count at the last whole item. No item may be added
  // after such a throw: the extra walk would shift later items against their tails.
  ++items.count;
}

Items readItems(std::FILE* input, std::uint64_t linesBefore, MappingWalks& walks) {
  Items items;
  items.linesBefore = linesBefore;
  try {
    ItemLineReader reader(input, linesBefore);
    for (ItemLine line; reader.next(line);) addItem(items, walks, line.start, line.length, line.first, line.second);
    if (reader.failed()) items.end = Items::End::ReadFailed;
  } catch (const std::bad_alloc&) {
    // The items read so far survive, since `items` lives outside the try, and are still written
    // before this is told.
    items.end = Items::End::OutOfMemory;
  }
  return items;
}

bool writeItemLines(std::FILE* output, std::string_view outputPath, std::string_view inputPath, const Items& items,
                    const MappingWalks& walks, std::uint32_t Fs) {
  ItemWriter writer(output, outputPath);
  std::size_t block = 0;
  std::size_t tailBegin = 0;
  for (std::size_t k = 0; k < items.count; ++k) {
    // A block in use holds at least one tail, so one step always reaches the next tail. With "a
    // b\nc d\n" the tails are bytes 0 to 3 and 4 to 7, and at 8 the next block begins.
    if (tailBegin == items.tails[block].size()) {
      ++block;
      tailBegin = 0;
    }
    // A token holds no line feed: the first one ends the item's tail.
    const std::string& tails = items.tails[block];
    const std::size_t tailEnd = tails.find('\n', tailBegin) + 1;
    const std::string_view tail(tails.data() + tailBegin, tailEnd - tailBegin);
    tailBegin = tailEnd;
    // Every line before the last one read is an item.
    if (!writer.write(Fs, items.linesBefore + k + 1, walks, k, tail)) return false;
  }
  // Flushed before the reading's end is told, so that the items before a read failure still go
  // out.
  const bool flushed = writer.flush();
  switch (items.end) {
    case Items::End::ReadFailed:
      writeFixedMessage(FailureKind::readError, "Failed to read undo_concat input file:", inputPath);
      return false;
    case Items::End::OutOfMemory:
      writeFixedMessage(FailureKind::outOfMemory, "Out of memory reading undo_concat input file:", inputPath);
      return false;
    case Items::End::Complete:
      break;
  }
  return flushed;
}

bool rewriteSegmentStream(std::FILE* input, std::string_view inputPath, std::FILE* output,
                          std::string_view outputPath, std::uint32_t Fs, const Trace& trace,
                          std::uint64_t linesBefore) {
  try {
    MappingWalks walks(Fs);
    const Items items = readItems(input, linesBefore, walks);
    walkTrace(trace, walks);
    return writeItemLines(output, outputPath, inputPath, items, walks, Fs);
  } catch (const std::bad_alloc&) {
    writeFixedMessage(FailureKind::outOfMemory, "Out of memory reading undo_concat input file:", inputPath);
    return false;
  }
}

BatchEnd rewriteSegmentFiles(const std::string& undoConcatPath, const std::string& undoConcatTrimPath,
                             std::uint32_t Fs, const BatchTrace& trace) {
  try {
    const FilePtr input = openForReading(undoConcatPath);
    MappingWalks walks(Fs);
    Items items;
    // Without an input the items stay empty, and the trace is walked all the same.
    if (input) items = readItems(input.get(), 0, walks);
    // The trace before anything is told of the input, as a stored trace's run tells it.
    switch (walkBatchTrace(trace, walks, undoConcatPath, input != nullptr)) {
      case TraceWalk::TraceFailed:
        return BatchEnd::TraceFailed;
      // walkTraceHoldingItems has already written the message, so none is added here.
      case TraceWalk::ItemsOutOfMemory:
        return BatchEnd::Failed;
      case TraceWalk::Walked:
        break;
    }
    if (!input) {
      writeFixedMessage(FailureKind::cannotOpen, "Failed to read undo_concat input file:", undoConcatPath);
      return BatchEnd::Failed;
    }
    OutputFile output = openOutputBeside(input.get(), undoConcatTrimPath, trace.path);
    if (!output) return BatchEnd::Failed;
    const bool written = writeItemLines(output.file.get(), undoConcatTrimPath, undoConcatPath, items, walks, Fs);
    // The output is handed over for closing whether or not the writing succeeded.
    return closeOutput(std::move(output), written, undoConcatTrimPath) ? BatchEnd::Done : BatchEnd::Failed;
  } catch (const std::bad_alloc&) {
    writeFixedMessage(FailureKind::outOfMemory, "Out of memory reading undo_concat input file:", undoConcatPath);
    return BatchEnd::Failed;
  }
}

BatchEnd rewriteItemsInto(const Items& items, MappingWalks& walks, std::string_view inputShown, std::FILE* output,
                          std::string_view outputShown, std::uint32_t Fs, const Trace& trace) {
  try {
    // The walks must not have had the trace yet, or they would get it twice.
    walkTrace(trace, walks);
    const bool written = writeItemLines(output, outputShown, inputShown, items, walks, Fs);
    // Data can still be lost when it is flushed; that must not pass as success.
    if (written && std::fflush(output) != 0) {
      writeFixedMessage(FailureKind::cannotWrite, "Failed to write undo_concat output file:", outputShown);
      return BatchEnd::Failed;
    }
    return written ? BatchEnd::Done : BatchEnd::Failed;
  } catch (const std::bad_alloc&) {
    writeFixedMessage(FailureKind::outOfMemory, "Out of memory reading undo_concat input file:", inputShown);
    return BatchEnd::Failed;
  }
}

bool rewriteSegmentFile(const std::string& undoConcatPath, const std::string& undoConcatTrimPath,
                        std::uint32_t Fs, const Trace& trace, const std::string& tracePath) {
  // With a stored trace the walk cannot end in TraceFailed, so false means that the rewriting
  // failed.
  return rewriteSegmentFiles(undoConcatPath, undoConcatTrimPath, Fs, {&trace, tracePath}) == BatchEnd::Done;
}

}  // namespace velmark
