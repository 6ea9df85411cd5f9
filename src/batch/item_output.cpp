#include "item_output.hpp"

#include <charconv>
#include <cstring>
#include <utility>

#include "../platform/files.hpp"
#include "../trace/diagnostics.hpp"
#include "../trace/numbers.hpp"
#include "../trace/samples.hpp"
#include "rewrite.hpp"

namespace velmark {
namespace {

bool writeItemLine(std::FILE* output, const SampleRange& samples, std::string_view first,
                   std::string_view second) {
  // "astrip -sample -start %llu -n %llu " built in place: a formatted print per item
  // would cost more than mapping it. The copied tokens go out byte for byte, whatever
  // bytes they hold.
  constexpr std::size_t kDigits = 20;  // of the largest 64-bit count
  char head[80] = "astrip -sample -start ";
  char* p = head + 22;
  p = std::to_chars(p, p + kDigits, static_cast<unsigned long long>(samples.start)).ptr;
  std::memcpy(p, " -n ", 4);
  p += 4;
  p = std::to_chars(p, p + kDigits, static_cast<unsigned long long>(samples.length)).ptr;
  *p++ = ' ';
  const auto size = static_cast<std::size_t>(p - head);
  return std::fwrite(head, 1, size, output) == size && std::fwrite(first.data(), 1, first.size(), output) == first.size() &&
         std::fputc(' ', output) != EOF && std::fwrite(second.data(), 1, second.size(), output) == second.size() &&
         std::fputc('\n', output) != EOF;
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

bool writeMappedItem(std::FILE* output, std::string_view outputPath, std::uint32_t Fs, const ItemLine& item,
                     bool mapped, double startSeconds, double lengthSeconds) {
  SampleRange samples;
  if (!mapped || !backToSamples(Fs, startSeconds, lengthSeconds, samples)) {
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
}

bool flushOutput(std::FILE* output, std::string_view outputPath) {
  if (std::fflush(output) == 0 && !std::ferror(output)) return true;
  writeFixedMessage("Failed to write undo_concat output file:", outputPath);
  return false;
}

FilePtr openOutputBeside(std::FILE* input, const std::string& outputPath, const std::string& tracePath) {
  // Opening the output empties it: never do that to a file the run reads.
  if (outputIsAnInput(input, outputPath, tracePath)) {
    writeFixedMessage("undo_concat output file is an input file:", outputPath);
    return nullptr;
  }
  FilePtr output(openFile(outputPath, "wb"));
  if (!output) writeFixedMessage("Failed to read undo_concat output file:", outputPath);
  return output;
}

bool closeOutput(FilePtr output, bool ok, std::string_view outputPath) {
  // Data can still be lost when the file is closed; that must not pass as success.
  const bool closed = std::fclose(output.release()) == 0;
  if (ok && !closed) writeFixedMessage("Failed to write undo_concat output file:", outputPath);
  return ok && closed;
}

}  // namespace velmark
