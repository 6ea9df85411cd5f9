#pragma once
// What every batch driver writes, and what it must never write over.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "../trace/line_reader.hpp"

namespace velmark {

struct ItemLine;

// Writes the output lines of items, gathered into large writes: a write per line, or
// per piece of it, would cost more than mapping the item. Whatever is gathered goes
// to the stream before any failure is reported, and when the writer goes away, so
// that the stream then holds the lines of the items before the failure.
class ItemWriter {
 public:
  // Without the memory to gather lines in, each line is written as it comes.
  ItemWriter(std::FILE* output, std::string_view outputPath);
  ItemWriter(const ItemWriter&) = delete;
  ItemWriter& operator=(const ItemWriter&) = delete;
  ~ItemWriter() { putOut(); }

  // The output line of one item, given whether its mapping succeeded and, if so, its
  // mapped start and length in seconds: "astrip -sample -start %llu -n %llu %s %s"
  // with the copied tokens byte for byte. False, with its diagnostic written, when the
  // item cannot be mapped or converted back to samples ("Failed to map position for
  // item in line ...") or a write fails ("Failed to write undo_concat output file:").
  bool write(std::uint32_t Fs, const ItemLine& item, bool mapped, double startSeconds, double lengthSeconds);

  // Writes out what is gathered and flushes the stream; false, with "Failed to write
  // undo_concat output file:" and the path written (once, however often it is
  // asked), when data was lost. Every way out of a rewriting calls it, so that no
  // failure hides a lost write.
  bool flush();

 private:
  bool putOut();
  bool failWrite();

  std::FILE* output_;
  std::string_view outputPath_;
  std::unique_ptr<char[]> gathered_;
  std::size_t size_ = 0;  // of what is gathered
  bool writeFailed_ = false;  // and told
};

// Creates or empties the output file beside the open input, refusing, before anything
// is opened for writing, an output that is the input or the trace (when `tracePath` is
// given) under whatever name or link. Null, with its diagnostic written, on failure.
FilePtr openOutputBeside(std::FILE* input, const std::string& outputPath, const std::string& tracePath);

// Closes the output; a failed close loses data, so it turns success (`ok`) into
// failure, with its diagnostic written. Returns whether all went well.
bool closeOutput(FilePtr output, bool ok, std::string_view outputPath);

}  // namespace velmark
