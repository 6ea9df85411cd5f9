#include "one_pass_rewrite.hpp"

#include <new>
#include <string_view>
#include <utility>

#include "../trace/chunked_list.hpp"
#include "../trace/diagnostics.hpp"
#include "../trace/samples.hpp"
#include "../trace/steps.hpp"
#include "item_output.hpp"
#include "rewrite.hpp"

namespace velmark {
namespace {

// The item lines, read ahead of the trace: numbers as read, copied tokens in one
// buffer for all of them.
struct PendingItems {
  struct Item {  // on line k + 1 for item k: every line before the last one read is an item
    double start;
    double length;
    std::size_t first;  // where its tokens begin in `tokens`
    std::size_t firstSize;
    std::size_t secondSize;
  };
  ChunkedList<Item> items;
  std::string tokens;
  enum class End { Complete, ReadFailed, OutOfMemory } end = End::Complete;
};

void readPendingItems(std::FILE* input, std::uint32_t Fs, PendingItems& pending, MappingWalks& walks) {
  try {
    const ItemLinesEnd end = readItemLines(input, 0, [&](const ItemLine& line) {
      pending.items.push_back({line.start, line.length, pending.tokens.size(), line.first.size(), line.second.size()});
      pending.tokens += line.first;
      pending.tokens += line.second;
      walks.add(samplesToSeconds(line.start, Fs), samplesToSeconds(line.length, Fs));
      return true;
    });
    if (end == ItemLinesEnd::ReadFailed) pending.end = PendingItems::End::ReadFailed;
  } catch (const std::bad_alloc&) {
    pending.end = PendingItems::End::OutOfMemory;
  }
}

// The items in order, each as its walk settled it, up to the first that fails; then
// how reading them ended, as the stored rewriting would have found it there.
bool writeSettledItems(const PendingItems& pending, const MappingWalks& walks, std::uint32_t Fs, std::FILE* output,
                       const std::string& inputPath, const std::string& outputPath) {
  const std::string_view tokens = pending.tokens;
  ItemWriter writer(output, outputPath);
  for (std::size_t k = 0; k < pending.items.size(); ++k) {
    const PendingItems::Item& item = pending.items[k];
    const ItemLine line{k + 1, item.start, item.length, tokens.substr(item.first, item.firstSize),
                        tokens.substr(item.first + item.firstSize, item.secondSize)};
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
    const bool mapped = walks.finish(k, startSeconds, lengthSeconds);
    if (!writer.write(Fs, line, mapped, startSeconds, lengthSeconds)) return false;
  }
  switch (pending.end) {
    case PendingItems::End::ReadFailed:
      writeFixedMessage("Failed to read undo_concat input file:", inputPath);
      return false;
    case PendingItems::End::OutOfMemory:
      writeFixedMessage("Out of memory reading undo_concat input file:", inputPath);
      return false;
    case PendingItems::End::Complete:
      break;
  }
  return writer.flush();
}

}  // namespace

OnePassRewrite rewriteInOnePass(std::FILE* input, const std::string& inputPath, std::uint32_t Fs,
                                const std::function<bool(MappingWalks&)>& walkTrace,
                                const std::function<FilePtr(std::FILE* input)>& openOutput,
                                const std::string& outputPath) {
  PendingItems pending;
  MappingWalks walks;
  if (input) readPendingItems(input, Fs, pending, walks);
  if (!walkTrace(walks)) return OnePassRewrite::TraceFailed;
  if (!input) {
    writeFixedMessage("Failed to read undo_concat input file:", inputPath);
    return OnePassRewrite::ItemsFailed;
  }
  FilePtr output = openOutput(input);
  if (!output) return OnePassRewrite::ItemsFailed;
  const bool written = writeSettledItems(pending, walks, Fs, output.get(), inputPath, outputPath);
  return closeOutput(std::move(output), written, outputPath) ? OnePassRewrite::Done : OnePassRewrite::ItemsFailed;
}

}  // namespace velmark
