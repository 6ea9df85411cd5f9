#include "item_output.hpp"

#include <charconv>
#include <cstring>
#include <new>
#include <utility>

#include "../platform/files.hpp"
#include "../trace/diagnostics.hpp"
#include "../trace/numbers.hpp"
#include "../trace/samples.hpp"
#include "rewrite.hpp"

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

}  // namespace

// Lines are written out once this much is gathered; a longer line goes out at once.
constexpr std::size_t kGathered = std::size_t{1} << 16;

ItemWriter::ItemWriter(std::FILE* output, std::string_view outputPath)
    : output_(output), outputPath_(outputPath), gathered_(new (std::nothrow) char[kGathered]) {}

bool ItemWriter::write(std::uint32_t Fs, const ItemLine& item, bool mapped, double startSeconds,
                       double lengthSeconds) {
  SampleRange samples;
  if (!mapped || !backToSamples(Fs, startSeconds, lengthSeconds, samples)) {
    putOut();
    std::fprintf(stderr, "Failed to map position for item in line %llu: s=%s m=%s\n",
                 static_cast<unsigned long long>(item.lineNumber), formatFixed(item.start).c_str(),
                 formatFixed(item.length).c_str());
    return false;
  }
  // "astrip -sample -start %llu -n %llu " built in place; the copied tokens go out byte
  // for byte, whatever bytes they hold.
  constexpr std::size_t kDigits = 20;  // of the largest 64-bit count
  char head[80] = "astrip -sample -start ";
  char* p = head + 22;
  p = std::to_chars(p, p + kDigits, static_cast<unsigned long long>(samples.start)).ptr;
  std::memcpy(p, " -n ", 4);
  p += 4;
  p = std::to_chars(p, p + kDigits, static_cast<unsigned long long>(samples.length)).ptr;
  *p++ = ' ';
  const std::string_view pieces[] = {{head, static_cast<std::size_t>(p - head)}, item.first, " ", item.second, "\n"};
  std::size_t length = 0;
  for (const std::string_view piece : pieces) length += piece.size();
  if (gathered_ && length > kGathered - size_ && !putOut()) return failWrite();
  if (!gathered_ || length > kGathered) {
    for (const std::string_view piece : pieces) {
      if (std::fwrite(piece.data(), 1, piece.size(), output_) != piece.size()) return failWrite();
    }
    return true;
  }
  for (const std::string_view piece : pieces) {
    std::memcpy(gathered_.get() + size_, piece.data(), piece.size());
    size_ += piece.size();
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
  writeFixedMessage("Failed to write undo_concat output file:", outputPath_);
  return false;
}

bool ItemWriter::flush() {
  if (putOut() && std::fflush(output_) == 0 && !std::ferror(output_)) return true;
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
