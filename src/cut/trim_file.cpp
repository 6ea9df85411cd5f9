#include "trim_file.hpp"

#include <cerrno>

#include "programs/system_reason.hpp"
#include "trace/line_reader.hpp"

namespace velmark::cut {
namespace {

bool readCount(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20 || (text[0] == '0' && text.size() > 1)) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// The next blank-ended token of `rest`, which then holds what follows the blank.
std::string_view nextToken(std::string_view& rest, bool last) {
  const std::size_t blank = rest.find(' ');
  if (last) {
    const std::string_view token = rest;
    rest = {};
    return blank == std::string_view::npos ? token : std::string_view();
  }
  if (blank == std::string_view::npos) {
    rest = {};
    return {};
  }
  const std::string_view token = rest.substr(0, blank);
  rest.remove_prefix(blank + 1);
  return token;
}

// A path token: not empty, nothing that velmark -file would have split at or that
// no file name can hold, and no carriage return at its end, which would be a line end.
bool isPathToken(std::string_view token) {
  return !token.empty() && token.find_first_of(std::string_view("\t\n\0", 3)) == std::string_view::npos &&
         token.back() != '\r';
}

}  // namespace

bool parseTrimLine(std::string_view line, TrimItem& item) {
  std::string_view rest = line;
  for (const std::string_view word : {"astrip", "-sample", "-start"}) {
    if (nextToken(rest, false) != word) return false;
  }
  if (!readCount(nextToken(rest, false), item.start)) return false;
  if (nextToken(rest, false) != "-n") return false;
  if (!readCount(nextToken(rest, false), item.count)) return false;
  const std::string_view in = nextToken(rest, false);
  const std::string_view out = nextToken(rest, true);
  if (!isPathToken(in) || !isPathToken(out)) return false;
  item.in.assign(in);
  item.out.assign(out);
  return true;
}

bool readTrimFile(const std::string& path, std::vector<TrimItem>& items, std::string& error) {
  errno = 0;
  const FilePtr file = openForReading(path);
  if (!file) {
    // A directory opens, and is then let go of without an errno of its own.
    error = "cannot open " + path + ": " + programs::systemReason(errno != 0 ? errno : EISDIR);
    return false;
  }
  return readTrimStream(file.get(), path, items, error);
}

bool readTrimStream(std::FILE* file, const std::string& path, std::vector<TrimItem>& items, std::string& error) {
  errno = 0;
  // The one line reader: a line is complete at its line feed, the last one also at
  // the end of the file.
  LineReader reader(file);
  std::uint64_t lineNumber = 0;
  std::string whole;
  for (std::string_view line; reader.next(line);) {
    if (reader.partial()) {  // longer than the reader's block: held whole here
      whole.assign(line);
      for (std::string_view part; reader.more(part);) whole.append(part);
      if (reader.failed()) break;
      line = whole;
    }
    // A carriage return that ends the file's last line is cut as a line end's is.
    if (reader.unterminated() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    TrimItem item;
    item.line = ++lineNumber;
    if (!parseTrimLine(line, item)) {
      error = path + ":" + std::to_string(lineNumber) + ": not of the form 'astrip -sample -start S -n N IN OUT'";
      return false;
    }
    items.push_back(std::move(item));
  }
  if (reader.failed()) {
    error = "cannot read " + path + ": " + programs::systemReason(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

}  // namespace velmark::cut
