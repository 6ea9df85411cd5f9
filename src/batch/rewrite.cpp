#include "rewrite.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <new>
#include <optional>
#include <string>

#include "../platform/files.hpp"
#include "../trace/byte_scan.hpp"
#include "../trace/diagnostics.hpp"
#include "../trace/line_reader.hpp"
#include "../trace/mapping.hpp"
#include "../trace/digits.hpp"
#include "../trace/numbers.hpp"
#include "../trace/samples.hpp"
#include "item_output.hpp"

namespace velmark {
namespace {

constexpr std::size_t kItemTokens = 8;
// Room for the bounds of a line's first eight tokens, and for all those of 64 more
// bytes, which are taken before the count is looked at.
constexpr std::size_t kBoundsRoom = 2 * kItemTokens + 64;

bool isDelimiter(char c) { return c == ' ' || c == '\t'; }

// Adds the positions of the bits of `marks`, counted from `base`, to the `found`
// bounds of a line while it has fewer than 16.
void takeBounds(std::uint64_t marks, std::size_t base, std::size_t* bounds, std::size_t& found) {
  if (found >= 2 * kItemTokens) return;
  for (; marks != 0; marks &= marks - 1) bounds[found++] = base + static_cast<unsigned>(std::countr_zero(marks));
}

// Where the first eight tokens of a line split at runs of spaces and tabs begin and
// end, in turn; returns how many bounds it found, 16 at most. Tokens past the eighth
// are never needed, so they are not looked at.
std::size_t lineBounds(std::string_view line, std::size_t* bounds) {
  std::size_t found = 0;
  bool inToken = false;
  for (std::size_t i = 0; i < line.size() && found < 2 * kItemTokens; ++i) {
    if (isDelimiter(line[i]) == inToken) {
      bounds[found++] = i;
      inToken = !inToken;
    }
  }
  if (found % 2 == 1) bounds[found++] = line.size();  // the line ends inside a token
  return found;
}

// Cuts an item line that is too long to be held whole, fed in parts without its line
// end, down to a short line with the same tokens as far as they are used: tokens 4
// and 6 cut down to what decides their numbers, 7 and 8 whole, placeholders for 1, 2,
// 3 and 5, nothing past the eighth. Holds tokens 7 and 8, and nothing else that grows.
class SegmentLineCondenser {
 public:
  void feed(std::string_view part) {
    for (const char c : part) {
      if (isDelimiter(c)) {
        if (inToken_) endToken();
        continue;
      }
      if (!inToken_) {
        if (++token_ > kItemTokens) return;  // the rest of the line is never used
        inToken_ = true;
        if (token_ > 1) line_ += ' ';
        if (token_ == 4 || token_ == 6) number_ = NumberCondenser(NumberCondenser::Kind::Decimal);
        if (token_ <= 3 || token_ == 5) line_ += 'x';
      }
      if (token_ == 4 || token_ == 6) {
        number_.feed(std::string_view(&c, 1));
      } else if (token_ >= 7) {
        line_ += c;
      }
    }
  }

  // The short line, once the last part has been fed; valid while the condenser lives.
  std::string_view line() {
    if (inToken_) endToken();
    return line_;
  }

 private:
  void endToken() {
    inToken_ = false;
    if (token_ == 4 || token_ == 6) number_.appendTo(line_);
  }

  std::size_t token_ = 0;  // tokens begun so far
  bool inToken_ = false;
  NumberCondenser number_;
  std::string line_;
};

}  // namespace

namespace {

using ItemHandler = std::function<bool(const ItemLine&)>;

// Hands out the item line whose eight tokens start and end at `bounds`, of a line in
// a buffer with 16 readable bytes before it; false when the handler stops.
bool handOut(const char* data, const std::size_t* bounds, std::uint64_t lineNumber, const ItemHandler& item) {
  const auto token = [&](std::size_t k) {
    return std::string_view(data + bounds[2 * k], bounds[2 * k + 1] - bounds[2 * k]);
  };
  return item({lineNumber, readDoubleAfterRoom(token(3)), readDoubleAfterRoom(token(5)), token(6), token(7)});
}

// Reads the item lines that lie whole in the reader's unread bytes, 64 at a time, in
// one pass over them: line feeds, and the carriage return before one, end tokens as
// blanks do, so that the tokens of every line come from the same bounds. Lines that
// end in the last bytes (fewer than 64) are left to the reader. Returns how many
// bytes of lines it handed out; sets `ended` when a line ended the items.
std::size_t readWholeLines(std::string_view data, std::uint64_t& lineNumber, const ItemHandler& item,
                           std::optional<ItemLinesEnd>& ended) {
  const char* const begin = data.data();
  const std::size_t windows = data.size() / 64;
  std::size_t lineStart = 0;
  std::size_t bounds[kBoundsRoom];  // of the line in hand
  std::size_t found = 0;
  bool afterDelimiter = true;
  for (std::size_t w = 0; w < windows; ++w) {
    const char* const at = begin + 64 * w;
    const Bytes64 bytes(at);
    const std::uint64_t blanks = bytes.equalTo(' ') | bytes.equalTo('\t');
    std::uint64_t feeds = bytes.equalTo('\n');
    const std::uint64_t returns = bytes.equalTo('\r');
    // A carriage return ends the line with the line feed after it, here or at the
    // start of the next 64 (a line that ends past the data is the reader's).
    const bool feedNext = 64 * (w + 1) < data.size() && at[64] == '\n';
    const std::uint64_t delimiters = blanks | feeds | (returns & ((feeds >> 1) | (std::uint64_t{feedNext} << 63)));
    std::uint64_t tokenBounds = delimiters ^ (delimiters << 1 | (afterDelimiter ? 1 : 0));
    for (; feeds != 0; feeds &= feeds - 1) {
      const auto feed = static_cast<unsigned>(std::countr_zero(feeds));
      const std::uint64_t upToFeed = feed == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << feed) - 1;
      takeBounds(tokenBounds & upToFeed, 64 * w, bounds, found);
      tokenBounds &= ~upToFeed;
      ++lineNumber;
      if (found < 2 * kItemTokens) {
        ended = ItemLinesEnd::Complete;
        return lineStart;
      }
      if (!handOut(begin, bounds, lineNumber, item)) {
        ended = ItemLinesEnd::Stopped;
        return lineStart;
      }
      found = 0;
      lineStart = 64 * w + feed + 1;
    }
    takeBounds(tokenBounds, 64 * w, bounds, found);  // of the line that goes on past these 64
    afterDelimiter = (delimiters >> 63) != 0;
  }
  return lineStart;
}

}  // namespace

ItemLinesEnd readItemLines(std::FILE* input, std::uint64_t linesBefore, const ItemHandler& item) {
  LineReader reader(input, std::size_t{1} << 16);
  std::size_t bounds[kBoundsRoom];
  std::string_view line;
  std::string condensed;
  std::uint64_t lineNumber = linesBefore;
  for (;;) {
    std::optional<ItemLinesEnd> ended;
    reader.skip(readWholeLines(reader.buffered(), lineNumber, item, ended));
    if (ended) return *ended;
    // The next line, from the reader: one that ends in the last bytes read, or past
    // them, or is too long to be held whole.
    bool read = reader.next(line);
    if (read && reader.partial()) {
      SegmentLineCondenser condenser;
      condenser.feed(line);
      for (std::string_view part; reader.more(part);) condenser.feed(part);
      read = !reader.failed();
      // Held after bytes of its own, as a line in the reader's buffer is.
      condensed.assign(LineReader::kReadableBefore, ' ');
      condensed += condenser.line();
      line = std::string_view(condensed).substr(LineReader::kReadableBefore);
    }
    if (!read) {
      // The end of the input ends it like a short line.
      return reader.failed() ? ItemLinesEnd::ReadFailed : ItemLinesEnd::Complete;
    }
    ++lineNumber;
    if (lineBounds(line, bounds) < 2 * kItemTokens) return ItemLinesEnd::Complete;
    if (!handOut(line.data(), bounds, lineNumber, item)) return ItemLinesEnd::Stopped;
  }
}

namespace {

bool rewriteLines(std::FILE* input, std::string_view inputPath, std::FILE* output, std::string_view outputPath,
                  std::uint32_t Fs, const Trace& trace, std::uint64_t linesBefore) {
  ItemWriter writer(output, outputPath);
  const ItemLinesEnd end = readItemLines(input, linesBefore, [&](const ItemLine& item) {
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
    const bool mapped = mapItemPosition(trace, startSeconds, lengthSeconds, samplesToSeconds(item.start, Fs),
                                        samplesToSeconds(item.length, Fs));
    return writer.write(Fs, item, mapped, startSeconds, lengthSeconds);
  });
  const bool flushed = writer.flush();
  if (end == ItemLinesEnd::ReadFailed) writeFixedMessage("Failed to read undo_concat input file:", inputPath);
  return end == ItemLinesEnd::Complete && flushed;
}

}  // namespace

bool rewriteSegmentStream(std::FILE* input, std::string_view inputPath, std::FILE* output,
                          std::string_view outputPath, std::uint32_t Fs, const Trace& trace,
                          std::uint64_t linesBefore) {
  try {
    return rewriteLines(input, inputPath, output, outputPath, Fs, trace, linesBefore);
  } catch (const std::bad_alloc&) {
    writeFixedMessage("Out of memory reading undo_concat input file:", inputPath);
    return false;
  }
}

bool rewriteSegmentFile(const std::string& undoConcatPath, const std::string& undoConcatTrimPath,
                        std::uint32_t Fs, const Trace& trace, const std::string& tracePath) {
  const FilePtr input = openForReading(undoConcatPath);
  if (!input) {
    writeFixedMessage("Failed to read undo_concat input file:", undoConcatPath);
    return false;
  }
  FilePtr output = openOutputBeside(input.get(), undoConcatTrimPath, tracePath);
  if (!output) return false;
  const bool ok = rewriteSegmentStream(input.get(), undoConcatPath, output.get(), undoConcatTrimPath, Fs, trace);
  return closeOutput(std::move(output), ok, undoConcatTrimPath);
}

}  // namespace velmark
