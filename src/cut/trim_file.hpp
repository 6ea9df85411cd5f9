#pragma once
// The trim file that velmark -file writes: one "astrip -sample -start S -n N IN OUT"
// line per item, read strictly.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace velmark::cut {

// One item of a trim file.
struct TrimItem {
  std::uint64_t line = 0;   // 1-based
  std::uint64_t start = 0;  // first sample frame of the item in IN
  std::uint64_t count = 0;  // sample frames in the item
  std::string in;           // the decoded file to cut from
  std::string out;          // the item's file
};

// Reads one line (its line end removed) into `item`; false when it is not exactly
// "astrip -sample -start S -n N IN OUT", single blanks between, S and N decimal
// digits that fit 64 bits without a sign or leading zero.
bool parseTrimLine(std::string_view line, TrimItem& item);

// Reads every line of the trim file at `path` (line ends "\n" or "\r\n"). False,
// with `error` set, when it cannot be read or a line is not an item line; the error
// then names the line.
bool readTrimFile(const std::string& path, std::vector<TrimItem>& items, std::string& error);

// The same from the open stream `file`, from where it stands, named `path`.
bool readTrimStream(std::FILE* file, const std::string& path, std::vector<TrimItem>& items, std::string& error);

}  // namespace velmark::cut
