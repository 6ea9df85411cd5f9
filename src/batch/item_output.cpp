#include "item_output.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <utility>

#include "../platform/files.hpp"
#include "../trace/diagnostics.hpp"
#include "../trace/numbers.hpp"
#include "../trace/samples.hpp"
#include "item_lines.hpp"

namespace velmark {
namespace {

// True when the output path names an existing file that is the open input or the
// trace, under whatever name or link. A new file is none of them.
bool outputIsAnInput(std::FILE* input, const std::string& outputPath, const std::string& tracePath) {
  FileIdentity output;
  if (!identifyPath(outputPath, output)) return false;
  FileIdentity other;
  if (identifyOpenFile(input, other) && other == output) return true;
  return !tracePath.empty() && identifyPath(tracePath, other) && other == output;
}

constexpr std::string_view kStart = "astrip -sample -start ";
constexpr std::string_view kLength = " -n ";
constexpr std::size_t kDigits = 20;  // of the largest 64-bit count
constexpr std::size_t kMostHead = kStart.size() + kDigits + kLength.size() + kDigits + 1;

// "astrip -sample -start %llu -n %llu " at `p`, which has room for kMostHead bytes;
// returns its end.
char* putHead(char* p, const SampleRange& samples) {
  p = std::copy(kStart.begin(), kStart.end(), p);
  p = std::to_chars(p, p + kDigits, samples.start).ptr;
  p = std::copy(kLength.begin(), kLength.end(), p);
  p = std::to_chars(p, p + kDigits, samples.length).ptr;
  *p++ = ' ';
  return p;
}

}  // namespace

// Lines are written out once this much is gathered; a longer line goes out at once.
constexpr std::size_t kGathered = std::size_t{1} << 18;

ItemWriter::ItemWriter(std::FILE* output, std::string_view outputPath)
    : output_(output), outputPath_(outputPath), gathered_(new (std::nothrow) char[kGathered]) {}

bool ItemWriter::write(std::uint32_t Fs, const ItemLine& item, bool mapped, double startSeconds,
                       double lengthSeconds) {
  SampleRange samples;
  if (!mapped || !backToSamples(Fs, startSeconds, lengthSeconds, samples)) {
    // The earlier lines go out first: a failure to write them is told as well.
    flush();
    writeFormattedMessage("Failed to map position for item in line %llu: s=%s m=%s\n",
                 static_cast<unsigned long long>(item.lineNumber), formatFixed(item.start).c_str(),
                 formatFixed(item.length).c_str());
    return false;
  }
  // The copied tokens go out byte for byte, whatever bytes they hold.
  const std::size_t most = kMostHead + item.first.size() + 1 + item.second.size() + 1;
  if (gathered_ && most <= kGathered) {
    if (most > kGathered - size_ && !putOut()) return failWrite();
    char* const line = gathered_.get() + size_;
    char* p = putHead(line, samples);
    p = std::copy(item.first.begin(), item.first.end(), p);
    *p++ = ' ';
    p = std::copy(item.second.begin(), item.second.end(), p);
    *p++ = '\n';
    size_ += static_cast<std::size_t>(p - line);
    return true;
  }
  // No memory to gather in, or a line longer than it: written piece by piece.
  if (!putOut()) return failWrite();
  char head[kMostHead];
  const std::string_view pieces[] = {
      {head, static_cast<std::size_t>(putHead(head, samples) - head)}, item.first, " ", item.second, "\n"};
  for (const std::string_view piece : pieces) {
    if (std::fwrite(piece.data(), 1, piece.size(), output_) != piece.size()) return failWrite();
  }
  return true;
}

bool ItemWriter::putOut() {
  if (size_ == 0) return true;
  const bool written = std::fwrite(gathered_.get(), 1, size_, output_) == size_;
  size_ = 0;
  return written;
}

bool ItemWriter::failWrite() {
  if (!writeFailed_) writeFixedMessage("Failed to write undo_concat output file:", outputPath_);
  writeFailed_ = true;
  return false;
}

bool ItemWriter::flush() {
  if (!writeFailed_ && putOut() && std::fflush(output_) == 0 && !std::ferror(output_)) return true;
  return failWrite();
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
