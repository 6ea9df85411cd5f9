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

namespace velmark {
namespace {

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

bool ItemWriter::write(std::uint32_t Fs, std::uint64_t lineNumber, const MappingWalks& walks, std::size_t k,
                       std::string_view tail) {
  double startSeconds = 0.0;
  double lengthSeconds = 0.0;
  SampleRange samples;
  if (!walks.finish(k, startSeconds, lengthSeconds) || !backToSamples(Fs, startSeconds, lengthSeconds, samples)) {
    // The earlier lines go out first: a failure to write them is told as well.
    flush();
    double start = 0.0;
    double length = 0.0;
    walks.given(k, start, length);
    writeFormattedMessage(FailureKind::continued, "Failed to map position for item in line %llu: s=%s m=%s\n",
                          static_cast<unsigned long long>(lineNumber), formatFixed(start).c_str(),
                          formatFixed(length).c_str());
    return false;
  }
  char head[kMostHead];
  const auto headSize = static_cast<std::size_t>(putHead(head, samples) - head);
  // The copied tokens go out byte for byte, whatever bytes they hold.
  if (std::fwrite(head, 1, headSize, output_) != headSize || std::fwrite(tail.data(), 1, tail.size(), output_) != tail.size()) {
    return failWrite();
  }
  return true;
}

bool ItemWriter::failWrite() {
  if (!writeFailed_) {
    writeFixedMessage(FailureKind::cannotWrite, "Failed to write undo_concat output file:", outputPath_);
  }
  writeFailed_ = true;
  return false;
}

bool ItemWriter::flush() {
  if (!writeFailed_ && std::fflush(output_) == 0 && !std::ferror(output_)) return true;
  return failWrite();
}

// Lines go out in writes of 256 KiB, on every C library: a lost write is found at
// the same item as ever, and a write per line would cost more than mapping the item.
constexpr std::size_t kOutputBuffer = std::size_t{1} << 18;

OutputFile openOutputBeside(std::FILE* input, const std::string& outputPath, const std::string& tracePath) {
  // Opening the output empties it: never do that to a file the run reads.
  InputFiles inputs;
  inputs.add(input);
  if (!tracePath.empty()) inputs.add(tracePath);
  if (inputs.find(outputPath) != nullptr) {
    writeFixedMessage(FailureKind::invalidArgument, "undo_concat output file is an input file:", outputPath);
    return {};
  }
  OutputFile output;
  output.file.reset(openFile(outputPath, "wb"));
  if (!output.file) {
    writeFixedMessage(FailureKind::cannotWrite, "Failed to read undo_concat output file:", outputPath);
    return {};
  }
  // Without the memory for it the stream keeps its own smaller buffer.
  try {
    output.buffer.reset(new char[kOutputBuffer]);
    std::setvbuf(output.file.get(), output.buffer.get(), _IOFBF, kOutputBuffer);
  } catch (const std::bad_alloc&) {
  }
  return output;
}

bool closeOutput(FilePtr output, bool ok, std::string_view outputPath) {
  // Data can still be lost when the file is closed; that must not pass as success.
  const bool closed = std::fclose(output.release()) == 0;
  if (ok && !closed) {
    writeFixedMessage(FailureKind::cannotWrite, "Failed to write undo_concat output file:", outputPath);
  }
  return ok && closed;
}

bool closeOutput(OutputFile output, bool ok, std::string_view outputPath) {
  return closeOutput(std::move(output.file), ok, outputPath);
}

}  // namespace velmark
