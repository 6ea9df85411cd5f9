#pragma once
// What every batch driver writes, and what it must never write over.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "../trace/line_reader.hpp"

namespace velmark {

struct ItemLine;

// Writes the output line of one item, given whether its mapping succeeded and, if
// so, its mapped start and length in seconds: "astrip -sample -start %llu -n %llu %s
// %s" with the copied tokens byte for byte. False, with its diagnostic written, when
// the item cannot be mapped or converted back to samples ("Failed to map position for
// item in line ...") or the write fails ("Failed to write undo_concat output file:").
bool writeMappedItem(std::FILE* output, std::string_view outputPath, std::uint32_t Fs, const ItemLine& item,
                     bool mapped, double startSeconds, double lengthSeconds);

// Flushes the output; false, with "Failed to write undo_concat output file:" and the
// path written, when data was lost.
bool flushOutput(std::FILE* output, std::string_view outputPath);

// Creates or empties the output file beside the open input, refusing, before anything
// is opened for writing, an output that is the input or the trace (when `tracePath` is
// given) under whatever name or link. Null, with its diagnostic written, on failure.
FilePtr openOutputBeside(std::FILE* input, const std::string& outputPath, const std::string& tracePath);

// Closes the output; a failed close loses data, so it turns success (`ok`) into
// failure, with its diagnostic written. Returns whether all went well.
bool closeOutput(FilePtr output, bool ok, std::string_view outputPath);

}  // namespace velmark
