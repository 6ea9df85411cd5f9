/*
 * Turns the text of a comma- or semicolon-separated conditions file into Condition values and a
 * list of faults, each starting with its line number. readConditions picks the separator from the
 * header, splits the text into records, maps the header's names to columns and checks each later
 * row against them. Reading goes on after a fault, so one call reports as many as it can. A faulty
 * row may still come back as a condition, so the result is usable only when no error was added.
 * conditionText goes the other way, from one condition to plain text.
 */
#include "conditions.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "cut/audio_file.hpp"
#include "programs/options.hpp"
#include "json/json.hpp"

namespace velmark::run {
namespace {

// Every message added here must begin with this prefix: readConditions reads the number before the
// first colon back to sort by it.
std::string at(std::uint64_t line) { return std::to_string(line) + ": "; }

// ASCII letters only, whatever the locale; other bytes pass unchanged.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Why `label` cannot name a condition's folder here and on every other platform the
// results may be carried to; empty when it can.
std::string labelFault(const std::string& label) {
  // Comes first because front() and back() below need at least one character.
  if (label.empty()) return "no label";
  const bool plain = std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
  const std::string shown = "label '" + label + "'";
  if (!plain) return shown + " may hold only letters, digits, '-', '_' and '.'";
  if (label.size() > 128) return shown + " is longer than 128 characters";
  if (label.front() == '.' || label.back() == '.') return shown + " starts or ends with '.'";
  // Windows opens these names as devices, whatever their extension.
  const std::string stem = lower(label.substr(0, label.find('.')));
  static const std::array<const char*, 4> devices = {"con", "prn", "aux", "nul"};
  // The stem is what stands before the first dot, so "COM1.log" gives "com1" and is refused, while
  // "com0" and "com10" pass.
  const bool numbered = stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' &&
                        stem[3] <= '9';
  if (numbered || std::find(devices.begin(), devices.end(), stem) != devices.end()) {
    return shown + " is a device name on Windows";
  }
  // Compared in lower case, since "Index.HTML" would land on the same file where names ignore
  // case.
  const std::string name = lower(label);
  if (name == "index.html" || name == "summary.json") return shown + " is the name of the experiment's own file";
  return {};
}

// The order matters: readAll fetches fields by their index here (3 is fs, 7 is channels), and the
// required columns must stay in front.
constexpr std::array<const char*, 8> kColumns = {"label", "trace", "items", "fs", "decoded", "sent", "format", "channels"};
constexpr std::size_t kRequired = 4;  // the first four: an experiment that maps and checks only needs no audio

// The known column that `name` is, whatever its case (a spreadsheet's header may be
// "Label" or "FS"); kColumns.size() when none.
std::size_t columnNamed(const std::string& name) {
  const std::string wanted = lower(name);
  return static_cast<std::size_t>(std::find(kColumns.begin(), kColumns.end(), wanted) - kColumns.begin());
}

// The field separator of the file: ';' when its header line is one field of commas'
// splitting that ';' splits into known column names, as a spreadsheet exports CSV in
// locales whose decimal mark is a comma; else ','.
char separatorOf(std::string_view text) {
  // Errors of this trial split are dropped, as readAll splits the text again with the chosen
  // separator and reports them then.
  std::vector<std::string> ignored;
  const std::vector<Record> records = splitRecords(text, ignored, ',');
  if (records.empty() || records.front().fields.size() != 1) return ',';
  const std::string& header = records.front().fields.front();
  if (header.find(';') == std::string::npos) return ',';
  for (std::size_t from = 0;;) {
    const std::size_t end = header.find(';', from);
    // One known name is enough: "labl;trace" still gives ';', so the misspelt column is then
    // reported by its own name. On the last piece `end` is npos and substr stops at the end of the
    // header.
    if (columnNamed(header.substr(from, end - from)) < kColumns.size()) return ';';
    if (end == std::string::npos) return ',';
    from = end + 1;
  }
}

}  // namespace

// A record with a fault is reported and left out, and reading resumes on a later line. Each record
// keeps the line it starts on, which differs from its position once comments, blank lines or
// quoted line ends come before it.
std::vector<Record> splitRecords(std::string_view text, std::vector<std::string>& errors, char separator) {
  std::vector<Record> records;
  // A byte order mark left in place would become part of the first column's name and make it
  // unknown.
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::uint64_t line = 1;
  std::uint64_t badLine = 0;  // the last line reported for a byte that is not UTF-8
  while (i < text.size()) {
    // At the start of a line.
    if (text[i] == '#' || text[i] == '\n' || text.substr(i).starts_with("\r\n")) {
      // '#' marks a comment only where a record would start; inside a quoted field that spans
      // lines it is ordinary text.
      const std::size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end + 1;
      ++line;
      continue;
    }
    Record record{line, {}};
    std::string field;
    bool fault = false;
    // Takes the UTF-8 character at i into the field; false, the fault noted (once a
    // line), when the byte there starts none.
    const auto takeCharacter = [&] {
      const std::size_t length = utf8Sequence(text.substr(i));
      if (length == 0) {
        // Lines count from 1, so the starting 0 lets the first bad byte be reported.
        if (badLine != line) errors.push_back(at(line) + "a byte that is not UTF-8");
        badLine = line;
        fault = true;
        return false;
      }
      field.append(text.substr(i, length));
      i += length;
      return true;
    };
    for (;;) {
      // Line ends inside quotes move `line` on; an unclosed quote is reported where it opened.
      const std::uint64_t fieldLine = line;
      bool quoted = false;
      if (i < text.size() && text[i] == '"') {
        quoted = true;
        ++i;
        for (;;) {
          if (i >= text.size()) {
            errors.push_back(at(fieldLine) + "a quoted field is not closed");
            fault = true;
            break;
          }
          if (text[i] == '"') {
            // A doubled quote stands for one: "a""b" in quotes reads as a"b.
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++line;
          // A refused byte leaves i where it was, so it must be stepped over here or the loop
          // would never end. Stopping at it instead would have the rest of the quoted text read as
          // new records.
          if (!takeCharacter()) ++i;  // the rest of the field is still read, to its closing quote
        }
      }
      // After a closing quote only a separator, a line end or the end of the text may follow, so
      // entering this loop with `quoted` set is a fault. A carriage return without a line feed is
      // part of the field.
      while (!fault && i < text.size() && text[i] != separator && text[i] != '\n' && !text.substr(i).starts_with("\r\n")) {
        if (quoted) {
          errors.push_back(at(line) + "a character after the closing quote of a field");
          fault = true;
          break;
        }
        if (text[i] == '"') {
          errors.push_back(at(line) + "a quote inside a field that does not start with one");
          fault = true;
          break;
        }
        if (!takeCharacter()) break;
      }
      if (fault) {
        // On to the next line: what follows in this one cannot be trusted.
        const std::size_t end = text.find('\n', i);
        i = end == std::string_view::npos ? text.size() : end + 1;
        ++line;
        break;
      }
      record.fields.push_back(std::move(field));
      field.clear();
      // Going round again even at the end of the text gives the empty last field: "a,b," has three
      // fields.
      if (i < text.size() && text[i] == separator) {
        ++i;
        continue;
      }
      // The field ended at the end of the text, at a line feed or at a two-byte line end, so the
      // step is 0, 1 or 2.
      i += i >= text.size() ? 0 : text[i] == '\n' ? 1 : 2;
      ++line;
      break;
    }
    if (fault) continue;
    // A row left empty in a spreadsheet comes out as separators only.
    if (std::all_of(record.fields.begin(), record.fields.end(), [](const std::string& f) { return f.empty(); })) {
      continue;
    }
    records.push_back(std::move(record));
  }
  return records;
}

namespace {

// Messages come out of order here: splitRecords reports on the whole text before the first row is
// checked.
std::vector<Condition> readAll(std::string_view text, const std::function<bool(const std::string&)>& exists,
                               const Capabilities& can, std::vector<std::string>& errors) {
  std::vector<Record> records = splitRecords(text, errors, separatorOf(text));
  std::vector<Condition> conditions;
  if (records.empty()) {
    errors.push_back("1: no header line (label,trace,items,fs,decoded,sent)");
    return conditions;
  }
  // Where each known column is in a record.
  std::array<std::optional<std::size_t>, kColumns.size()> column;
  const Record& header = records.front();
  for (std::size_t f = 0; f < header.fields.size(); ++f) {
    const std::string& name = header.fields[f];
    const std::size_t known = columnNamed(name);
    if (known == kColumns.size()) {
      errors.push_back(at(header.line) + "unknown column '" + name +
                       "' (the columns are label, trace, items, fs, decoded, sent, format and channels)");
      continue;
    }
    auto& place = column[known];
    if (place) errors.push_back(at(header.line) + "column '" + kColumns[known] + "' is named twice");
    place = f;
  }
  bool complete = true;
  for (std::size_t c = 0; c < kRequired; ++c) {
    if (!column[c]) {
      errors.push_back(at(header.line) + "no column '" + kColumns[c] + "'");
      complete = false;
    }
  }
  // Without a required column every row would repeat the same fault, so no row is read.
  if (!complete) return conditions;

  std::map<std::string, std::uint64_t> labels;  // lower case, as a folder name on Windows or macOS
  for (std::size_t r = 1; r < records.size(); ++r) {
    const Record& record = records[r];
    const std::string where = at(record.line);
    // Column positions come from the header, so equal counts are what keep the indexing in `field`
    // within the record.
    if (record.fields.size() != header.fields.size()) {
      errors.push_back(where + std::to_string(record.fields.size()) + " fields, the header has " +
                       std::to_string(header.fields.size()));
      continue;
    }
    // An optional column that the header lacks reads the same as an empty cell.
    const auto field = [&](std::size_t c) { return column[c] ? record.fields[*column[c]] : std::string(); };
    Condition condition;
    condition.line = record.line;
    condition.label = field(0);
    condition.trace = field(1);
    condition.items = field(2);
    condition.decoded = field(4);
    condition.sent = field(5);
    condition.format = field(6);
    if (const std::string fault = labelFault(condition.label); !fault.empty()) {
      errors.push_back(where + fault);
    } else if (const auto [other, isNew] = labels.try_emplace(lower(condition.label), record.line); !isNew) {
      errors.push_back(where + "label '" + condition.label + "' is also the label of line " +
                       std::to_string(other->second));
    }
    const auto input = [&](const std::string& path, const char* name, bool needed) {
      if (path.empty()) {
        if (needed) errors.push_back(where + "no " + name);
      } else if (!exists(path)) {
        errors.push_back(where + name + " '" + path + "' is not a file that can be read");
      }
    };
    input(condition.trace, "trace", true);
    input(condition.items, "items", true);
    input(condition.decoded, "decoded", false);
    input(condition.sent, "sent", false);
    if (const auto Fs = programs::wholeNumber(field(3), 1, 0xFFFFFFFFu)) {
      condition.Fs = static_cast<std::uint32_t>(*Fs);
    } else {
      errors.push_back(where + "fs '" + field(3) + "' is not a rate in Hz from 1 to 4294967295");
    }
    if (!condition.sent.empty() && condition.decoded.empty()) {
      errors.push_back(where + "sent needs decoded: there is no cut to compare with it");
    }
    if (!condition.format.empty() && !cut::rawEncodingNamed(condition.format)) {
      errors.push_back(where + "format '" + condition.format + "' is not s16le, s16be, s24le, s32le, f32le or f64le");
    }
    if (const std::string channels = field(7); !channels.empty()) {
      // The range starts at 1 because a count of 0 means none was given, which conditionText
      // writes as empty.
      if (const auto count = programs::wholeNumber(channels, 1, 1024)) {
        condition.channels = static_cast<int>(*count);
      } else {
        errors.push_back(where + "channels '" + channels + "' is not a count from 1 to 1024");
      }
      if (condition.format.empty()) errors.push_back(where + "channels needs format (raw PCM)");
    }
    // An empty format means that the audio file's own header must describe it, which takes a build
    // that reads such files.
    if (!condition.decoded.empty() && condition.format.empty() && !can.headered) {
      errors.push_back(where + "this build reads raw PCM only: the format of decoded is needed");
    }
    if (!condition.sent.empty() && !can.verify) {
      errors.push_back(where + "this build does not verify (it has no FFT library): sent must be empty");
    }
    conditions.push_back(std::move(condition));
  }
  return conditions;
}

}  // namespace

std::vector<Condition> readConditions(std::string_view text, const std::function<bool(const std::string&)>& exists,
                                      const Capabilities& can, std::vector<std::string>& errors) {
  // A list of its own, so that messages already in `errors` are neither parsed for a line number
  // nor moved.
  std::vector<std::string> found;
  std::vector<Condition> conditions = readAll(text, exists, can, found);
  // In the file's order, whichever reading found them.
  const auto lineOf = [](const std::string& error) { return std::stoull(error.substr(0, error.find(':'))); };
  // Stable, so several faults of one line stay in the order they were found.
  std::stable_sort(found.begin(), found.end(),
                   [&](const std::string& a, const std::string& b) { return lineOf(a) < lineOf(b); });
  errors.insert(errors.end(), found.begin(), found.end());
  return conditions;
}

// Writes all eight columns in a fixed order, one key=value per line, with those not given left
// empty, so equal conditions give equal text. The line in the file is left out: moving a row does
// not change its text.
std::string conditionText(const Condition& c) {
  return "label=" + c.label + "\ntrace=" + c.trace + "\nitems=" + c.items + "\nfs=" + std::to_string(c.Fs) +
         "\ndecoded=" + c.decoded + "\nsent=" + c.sent + "\nformat=" + c.format +
         "\nchannels=" + (c.channels == 0 ? std::string() : std::to_string(c.channels)) + "\n";
}

}  // namespace velmark::run
