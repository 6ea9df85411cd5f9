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

using ItemHandler = std::function<bool(const ItemLine&)>;

// Hands out the item line whose eight tokens start and end at `bounds`; false when
// the handler stops.
bool handOut(std::string_view line, const std::size_t* bounds, std::uint64_t lineNumber, const ItemHandler& item) {
  const auto token = [&](std::size_t k) { return line.substr(bounds[2 * k], bounds[2 * k + 1] - bounds[2 * k]); };
  return item({lineNumber, readDouble(token(3)), readDouble(token(5)), token(6), token(7)});
}

}  // namespace

bool isItemLine(std::string_view line) {
  std::size_t bounds[2 * kItemTokens];
  return lineBounds(line, bounds) == 2 * kItemTokens;
}

ItemLinesEnd readItemLines(std::FILE* input, std::uint64_t linesBefore, const ItemHandler& item) {
  LineReader reader(input, std::size_t{1} << 16);
  std::size_t bounds[2 * kItemTokens];
  std::string_view line;
  std::string condensed;
  std::uint64_t lineNumber = linesBefore;
  for (;;) {
    bool read = reader.next(line);
    if (read && reader.partial()) {
      // Too long to hold whole: only what its tokens are used for is kept.
      SegmentLineCondenser condenser;
      condenser.feed(line);
      for (std::string_view part; reader.more(part);) condenser.feed(part);
      read = !reader.failed();
      condensed = condenser.line();
      line = condensed;
    }
    if (!read) {
      // The end of the input ends it like a short line.
      return reader.failed() ? ItemLinesEnd::ReadFailed : ItemLinesEnd::Complete;
    }
    ++lineNumber;
    if (lineBounds(line, bounds) < 2 * kItemTokens) return ItemLinesEnd::Complete;
    if (!handOut(line, bounds, lineNumber, item)) return ItemLinesEnd::Stopped;
  }
}

}  // namespace velmark
