#include "item_lines.hpp"

#include <string>

#include "../trace/line_reader.hpp"
#include "../trace/numbers.hpp"

namespace velmark {
namespace {

constexpr std::size_t kItemTokens = 8;

bool isDelimiter(char c) { return c == ' ' || c == '\t'; }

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

bool isItemLine(std::string_view line) {
  std::size_t bounds[2 * kItemTokens];
  return lineBounds(line, bounds) == 2 * kItemTokens;
}

ItemLineReader::ItemLineReader(std::FILE* input, std::uint64_t linesBefore)
    : reader_(input, std::size_t{1} << 16), lineNumber_(linesBefore) {}

bool ItemLineReader::next(ItemLine& item) {
  std::string_view line;
  bool read = reader_.next(line);
  if (read && reader_.partial()) {
    // Too long to hold whole: only what its tokens are used for is kept.
    SegmentLineCondenser condenser;
    condenser.feed(line);
    for (std::string_view part; reader_.more(part);) condenser.feed(part);
    read = !reader_.failed();
    condensed_ = condenser.line();
    line = condensed_;
  }
  // The end of the input ends the items like a short line.
  failed_ = !read && reader_.failed();
  if (!read) return false;
  ++lineNumber_;
  std::size_t bounds[2 * kItemTokens];
  if (lineBounds(line, bounds) < 2 * kItemTokens) return false;
  const auto token = [&](std::size_t k) { return line.substr(bounds[2 * k], bounds[2 * k + 1] - bounds[2 * k]); };
  item = {lineNumber_, readDouble(token(3)), readDouble(token(5)), token(6), token(7), token(3), token(5)};
  return true;
}

std::uint64_t ItemLineReader::itemLinesAfter() {
  std::uint64_t after = 0;
  for (std::string_view line; reader_.next(line);) after += isItemLine(line) ? 1 : 0;
  return after;
}

ItemLinesEnd readItemLines(std::FILE* input, std::uint64_t linesBefore,
                           const std::function<bool(const ItemLine&)>& item) {
  ItemLineReader reader(input, linesBefore);
  for (ItemLine line; reader.next(line);) {
    if (!item(line)) return ItemLinesEnd::Stopped;
  }
  return reader.failed() ? ItemLinesEnd::ReadFailed : ItemLinesEnd::Complete;
}

}  // namespace velmark
