#pragma once
// What every batch driver writes, and what it must never write over.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "../trace/line_reader.hpp"
#include "../trace/steps.hpp"

namespace velmark {

// Writes the output lines of items through the stream's own buffer. A failed write
// is told once; every way out of a rewriting flushes, so that no failure hides a lost
// write and the stream then holds the lines of the items before the failure.
class ItemWriter {
 public:
  ItemWriter(std::FILE* output, std::string_view outputPath) : output_(output), outputPath_(outputPath) {}

  // The output line of item k of `walks` (in samples at Fs), given its line number
  // and the end of its line (tokens 7 and 8, a blank between them, and the line
  // feed): "astrip -sample -start %llu -n %llu %s %s" with the copied tokens byte for
  // byte. False, with its diagnostic written, when the item cannot be mapped or
  // converted back to samples ("Failed to map position for item in line ..." with its
  // start and length as given) or a write fails ("Failed to write undo_concat output
  // file:").
  bool write(std::uint32_t Fs, std::uint64_t lineNumber, const MappingWalks& walks, std::size_t k,
             std::string_view tail);

  // Flushes the stream; false, with "Failed to write undo_concat output file:" and
  // the path written (once, however often it is asked), when data was lost.
  bool flush();

 private:
  bool failWrite();

  std::FILE* output_;
  std::string_view outputPath_;
  bool writeFailed_ = false;  // and told
};

// An output file and the buffer its stream writes through (freed after the close).
struct OutputFile {
  std::unique_ptr<char[]> buffer;
  FilePtr file;
  explicit operator bool() const { return file != nullptr; }
};

// Creates or empties the output file beside the open input, refusing, before anything
// is opened for writing, an output that is the input or the trace (when `tracePath` is
// given) under whatever name or link. Empty, with its diagnostic written, on failure.
// Its stream writes 256 KiB at a time.
OutputFile openOutputBeside(std::FILE* input, const std::string& outputPath, const std::string& tracePath);

// Closes the output; a failed close loses data, so it turns success (`ok`) into
// failure, with its diagnostic written. Returns whether all went well.
bool closeOutput(FilePtr output, bool ok, std::string_view outputPath);
bool closeOutput(OutputFile output, bool ok, std::string_view outputPath);

}  // namespace velmark
