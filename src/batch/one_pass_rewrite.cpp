#include "one_pass_rewrite.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "../trace/chunked_list.hpp"
#include "../trace/diagnostics.hpp"
#include "../trace/digits.hpp"
#include "../trace/samples.hpp"
#include "../trace/steps.hpp"
#include "item_output.hpp"
#include "rewrite.hpp"

namespace velmark {
namespace {

// The item lines, read ahead of the trace, packed one after another: each item's
// start and length as read, then tokens 7 and 8, each as how many first bytes it
// shares with the same token of the item before, and the bytes after those. A
// segmentation file mostly repeats token 7 and numbers token 8, so that an item
// takes some 30 bytes: against a vector of plain records (two numbers, two strings),
// a batch run with 200,000 items takes 13.8 instead of 29.6 MiB and 16 % less time.
class PendingItems {
 public:
  enum class End { Complete, ReadFailed, OutOfMemory };

  // Packs the next item. Throws std::bad_alloc.
  void add(const ItemLine& line) {
    const std::size_t firstShared = shared(line.first, first_);
    const std::size_t secondShared = shared(line.second, second_);
    const std::string_view firstRest = line.first.substr(firstShared);
    const std::string_view secondRest = line.second.substr(secondShared);
    unsigned char record[kMostHead + kTokensAtOnce];
    std::memcpy(record, &line.start, sizeof(double));
    std::memcpy(record + sizeof(double), &line.length, sizeof(double));
    unsigned char* p = record + 2 * sizeof(double);
    p = putNumber(p, firstShared);
    p = putNumber(p, firstRest.size());
    p = putNumber(p, secondShared);
    p = putNumber(p, secondRest.size());
    if (firstRest.size() + secondRest.size() <= kTokensAtOnce) {  // mostly: the whole item in one piece
      p = std::copy(firstRest.begin(), firstRest.end(), p);
      p = std::copy(secondRest.begin(), secondRest.end(), p);
      bytes_.append(record, static_cast<std::size_t>(p - record));
    } else {
      bytes_.append(record, static_cast<std::size_t>(p - record));
      append(firstRest);
      append(secondRest);
    }
    remember(first_, firstShared, line.first);
    remember(second_, secondShared, line.second);
    ++count_;
  }

  std::size_t size() const { return count_; }

  // The items in order, from the first; each line's tokens are valid until the next.
  class Reader {
   public:
    explicit Reader(const PendingItems& items) : items_(items) {}
    void next(ItemLine& line) {
      const ChunkedList<unsigned char>& bytes = items_.bytes_;
      // The numbers are read where they lie, or, where a chunk ends among them, from a copy.
      std::size_t run = 0;
      const unsigned char* head = bytes.piece(at_, run);
      unsigned char copy[kMostHead];
      if (run < kMostHead) {
        bytes.copyOut(at_, std::min(kMostHead, bytes.size() - at_), copy);
        head = copy;
      }
      const unsigned char* p = head;
      std::memcpy(&line.start, p, sizeof(double));
      std::memcpy(&line.length, p + sizeof(double), sizeof(double));
      p += 2 * sizeof(double);
      const std::size_t firstShared = takeNumber(p);
      const std::size_t firstRest = takeNumber(p);
      const std::size_t secondShared = takeNumber(p);
      const std::size_t secondRest = takeNumber(p);
      at_ += static_cast<std::size_t>(p - head);
      take(first_, firstShared, firstRest);
      take(second_, secondShared, secondRest);
      line.first = first_;
      line.second = second_;
    }

   private:
    static std::size_t takeNumber(const unsigned char*& p) {
      std::size_t value = 0;
      for (unsigned shift = 0;; shift += 7) {
        const unsigned char byte = *p++;
        value |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if (byte < 0x80) return value;
      }
    }
    void take(std::string& token, std::size_t shared, std::size_t rest) {
      token.resize(shared + rest);
      items_.bytes_.copyOut(at_, rest, reinterpret_cast<unsigned char*>(token.data() + shared));
      at_ += rest;
    }

    const PendingItems& items_;
    std::size_t at_ = 0;
    std::string first_;
    std::string second_;
  };

  End end = End::Complete;

 private:
  static constexpr std::size_t kMostNumberBytes = (64 + 6) / 7;  // of a size, 7 bits a byte
  static constexpr std::size_t kMostHead = 2 * sizeof(double) + 4 * kMostNumberBytes;  // of an item
  static constexpr std::size_t kTokensAtOnce = 200;  // bytes of tokens packed with the numbers

  static std::size_t shared(std::string_view token, std::string_view before) {
    const std::size_t most = std::min(token.size(), before.size());
    std::size_t k = 0;
    // Eight bytes at a time: the first that differs is the lowest of a little-endian load.
    for (; k + 8 <= most; k += 8) {
      const std::uint64_t a = loadLittleEndian64(token.data() + k);
      const std::uint64_t b = loadLittleEndian64(before.data() + k);
      if (a != b) return k + static_cast<std::size_t>(std::countr_zero(a ^ b)) / 8;
    }
    if (most >= 8) {  // the last eight: any difference in them lies from k on
      const std::uint64_t a = loadLittleEndian64(token.data() + most - 8);
      const std::uint64_t b = loadLittleEndian64(before.data() + most - 8);
      return a == b ? most : most - 8 + static_cast<std::size_t>(std::countr_zero(a ^ b)) / 8;
    }
    while (k < most && token[k] == before[k]) ++k;
    return k;
  }
  static unsigned char* putNumber(unsigned char* p, std::size_t value) {
    for (; value >= 0x80; value >>= 7) *p++ = static_cast<unsigned char>(value | 0x80);
    *p++ = static_cast<unsigned char>(value);
    return p;
  }
  static void remember(std::string& before, std::size_t shared, std::string_view token) {
    if (shared == before.size() && shared == token.size()) return;  // the same token again
    before.resize(shared);
    before.append(token.substr(shared));
  }
  void append(std::string_view bytes) {
    bytes_.append(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }

  ChunkedList<unsigned char> bytes_;
  std::string first_;  // the tokens of the last item packed
  std::string second_;
  std::size_t count_ = 0;
};

void readPendingItems(std::FILE* input, std::uint32_t Fs, PendingItems& pending, MappingWalks& walks) {
  try {
    const ItemLinesEnd end = readItemLines(input, 0, [&](const ItemLine& line) {
      // Its walk first: an item packed must have one, should memory run out between.
      walks.add(samplesToSeconds(line.start, Fs), samplesToSeconds(line.length, Fs));
      pending.add(line);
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
  ItemWriter writer(output, outputPath);
  PendingItems::Reader items(pending);
  for (std::size_t k = 0; k < pending.size(); ++k) {
    ItemLine line;
    line.lineNumber = k + 1;  // every line before the last one read is an item
    items.next(line);
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
    const bool mapped = walks.finish(k, startSeconds, lengthSeconds);
    if (!writer.write(Fs, line, mapped, startSeconds, lengthSeconds)) return false;
  }
  const bool flushed = writer.flush();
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
  return flushed;
}

}  // namespace

OnePassRewrite rewriteInOnePass(std::FILE* input, const std::string& inputPath, std::uint32_t Fs,
                                const std::function<bool(MappingWalks&)>& walkTrace,
                                const std::function<FilePtr(std::FILE* input)>& openOutput,
                                const std::string& outputPath) {
  PendingItems pending;
  MappingWalks walks;
  if (input) readPendingItems(input, Fs, pending, walks);
  try {
    if (!walkTrace(walks)) return OnePassRewrite::TraceFailed;
  } catch (const std::bad_alloc&) {
    // The trace's reading needs little memory of its own: the items took it.
    writeFixedMessage("Out of memory reading undo_concat input file:", inputPath);
    return OnePassRewrite::ItemsFailed;
  }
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
