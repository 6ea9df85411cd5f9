#pragma once
// The conditions file of an experiment: a CSV file as a spreadsheet exports it
// (RFC 4180 quoting, commas or semicolons, UTF-8, '#' comment lines), one condition
// per record.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmark::run {

// One condition, its paths as written (relative to the conditions file's folder).
struct Condition {
  std::uint64_t line = 0;  // where its record starts, from 1
  std::string label;
  std::string trace;
  std::string items;
  std::uint32_t Fs = 0;
  std::string decoded;  // empty: map and check only
  std::string sent;     // empty: cut without verifying
  std::string format;   // raw PCM encoding (as velmark-cut --raw); empty: a headered file
  int channels = 0;     // of raw PCM; 0: not given
};

// One CSV record: its fields and the line where it starts.
struct Record {
  std::uint64_t line = 0;
  std::vector<std::string> fields;
};

// Splits `text` into records, strictly: fields separated by `separator`, records by
// line ends ("\r\n" or "\n"), a field in double quotes may hold separators, line ends
// and doubled quotes. A line that starts with '#' and empty lines are skipped; a
// UTF-8 byte order mark at the start is dropped. Each fault ("line 3: a quote inside
// an unquoted field") is appended to `errors`; the records read around it are kept.
std::vector<Record> splitRecords(std::string_view text, std::vector<std::string>& errors, char separator = ',');

// Reads the conditions from `text` (the file's bytes): the header record names the
// columns (label, trace, items, fs; optionally decoded, sent, format and channels;
// in any order, in any case), every later record is a condition. Fields are
// separated by commas, or by semicolons when the header is a line of no comma whose
// semicolons split known column names. Every fault of the file is
// appended to `errors` as "LINE: what", all of them; the conditions are only
// meaningful when there is none. `exists` tells whether a path (as written) names a
// file to read; `can` says what this build can do.
struct Capabilities {
  bool headered = true;   // reads WAV, FLAC, ... (else raw PCM only)
  bool verify = true;     // compares with the sent audio
};
std::vector<Condition> readConditions(std::string_view text, const std::function<bool(const std::string&)>& exists,
                                      const Capabilities& can, std::vector<std::string>& errors);

// The condition as one text, a "name=value" line per field: what its results were
// made from, so that a changed line of the conditions file redoes it.
std::string conditionText(const Condition& condition);

}  // namespace velmark::run
