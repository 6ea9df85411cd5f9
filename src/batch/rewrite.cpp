#include "rewrite.hpp"

#include <array>
#include <functional>
#include <new>
#include <string>

#include "../platform/files.hpp"
#include "../trace/diagnostics.hpp"
#include "../trace/line_reader.hpp"
#include "../trace/mapping.hpp"
#include "../trace/numbers.hpp"
#include "../trace/samples.hpp"

namespace velmark {
namespace {

constexpr std::size_t kItemTokens = 8;
using Tokens = std::array<std::string_view, kItemTokens>;

bool isDelimiter(char c) { return c == ' ' || c == '\t'; }

// Collects the first eight tokens of a line split at runs of spaces and tabs; returns
// how many it found. Tokens past the eighth are never needed, so they are not looked at.
std::size_t splitTokens(std::string_view line, Tokens& tokens) {
  std::size_t count = 0;
  std::size_t p = 0;
  while (count < kItemTokens) {
    while (p < line.size() && isDelimiter(line[p])) ++p;
    if (p == line.size()) break;
    const std::size_t begin = p;
    while (p < line.size() && !isDelimiter(line[p])) ++p;
    tokens[count++] = line.substr(begin, p - begin);
  }
  return count;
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

bool writeItemLine(std::FILE* output, const SampleRange& samples, std::string_view first,
                   std::string_view second) {
  // The copied tokens go out byte for byte, whatever bytes they hold.
  return std::fprintf(output, "astrip -sample -start %llu -n %llu ", static_cast<unsigned long long>(samples.start),
                      static_cast<unsigned long long>(samples.length)) >= 0 &&
         std::fwrite(first.data(), 1, first.size(), output) == first.size() && std::fputc(' ', output) != EOF &&
         std::fwrite(second.data(), 1, second.size(), output) == second.size() && std::fputc('\n', output) != EOF;
}

// True when the output path names an existing file that is the open input or the
// trace, under whatever name or link. A new file is none of them.
bool outputIsAnInput(std::FILE* input, const std::string& outputPath, const std::string& tracePath) {
  FileIdentity output;
  if (!identifyPath(outputPath, output)) return false;
  FileIdentity other;
  if (identifyOpenFile(input, other) && other == output) return true;
  return !tracePath.empty() && identifyPath(tracePath, other) && other == output;
}

}  // namespace

bool readItemLines(std::FILE* input, std::string_view inputPath, std::uint64_t linesBefore,
                   const std::function<bool(const ItemLine&)>& item) {
  LineReader reader(input, std::size_t{1} << 16);
  Tokens tokens;
  std::string_view line;
  std::string condensed;
  std::uint64_t lineNumber = linesBefore;
  for (;;) {
    bool read = reader.next(line);
    if (read && reader.partial()) {
      SegmentLineCondenser condenser;
      condenser.feed(line);
      for (std::string_view part; reader.more(part);) condenser.feed(part);
      read = !reader.failed();
      condensed = condenser.line();
      line = condensed;
    }
    if (!read) {
      if (!reader.failed()) return true;  // the end of the input ends it like a short line
      writeFixedMessage("Failed to read undo_concat input file:", inputPath);
      return false;
    }
    ++lineNumber;
    if (splitTokens(line, tokens) < kItemTokens) return true;
    if (!item({lineNumber, readDouble(tokens[3]), readDouble(tokens[5]), tokens[6], tokens[7]})) return false;
  }
}

namespace {

bool rewriteLines(std::FILE* input, std::string_view inputPath, std::FILE* output, std::string_view outputPath,
                  std::uint32_t Fs, const Trace& trace, std::uint64_t linesBefore) {
  const bool done = readItemLines(input, inputPath, linesBefore, [&](const ItemLine& item) {
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
    SampleRange samples;
    if (!mapItemPosition(trace, startSeconds, lengthSeconds, samplesToSeconds(item.start, Fs),
                         samplesToSeconds(item.length, Fs)) ||
        !backToSamples(Fs, startSeconds, lengthSeconds, samples)) {
      std::fprintf(stderr, "Failed to map position for item in line %llu: s=%s m=%s\n",
                   static_cast<unsigned long long>(item.lineNumber), formatFixed(item.start).c_str(),
                   formatFixed(item.length).c_str());
      return false;
    }
    if (!writeItemLine(output, samples, item.first, item.second)) {
      writeFixedMessage("Failed to write undo_concat output file:", outputPath);
      return false;
    }
    return true;
  });
  if (!done) return false;
  if (std::fflush(output) != 0 || std::ferror(output)) {
    writeFixedMessage("Failed to write undo_concat output file:", outputPath);
    return false;
  }
  return true;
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
  // Opening the output empties it: never do that to a file the run reads.
  if (outputIsAnInput(input.get(), undoConcatTrimPath, tracePath)) {
    writeFixedMessage("undo_concat output file is an input file:", undoConcatTrimPath);
    return false;
  }
  FilePtr output(openFile(undoConcatTrimPath, "wb"));
  if (!output) {
    writeFixedMessage("Failed to read undo_concat output file:", undoConcatTrimPath);
    return false;
  }
  const bool ok = rewriteSegmentStream(input.get(), undoConcatPath, output.get(), undoConcatTrimPath, Fs, trace);
  // Data can still be lost when the file is closed; that must not pass as success.
  const bool closed = std::fclose(output.release()) == 0;
  if (ok && !closed) {
    writeFixedMessage("Failed to write undo_concat output file:", undoConcatTrimPath);
    return false;
  }
  return ok;
}

}  // namespace velmark
