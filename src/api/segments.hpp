#pragma once
// Rewriting an undo_concat segmentation file into astrip command lines, as velmark -file does.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export.hpp"
#include "messages.hpp"
#include "trace_data.hpp"

namespace velmark {

// One item line of a segmentation file: where the item lies in the sent concatenation.
struct SegmentItem {
  std::uint64_t line = 0;  // 1-based line of the file
  double start = 0.0;      // token 4, in samples
  double length = 0.0;     // token 6, in samples
};

// Reads the item lines of `input` as velmark -file reads them, up to the first line
// of fewer than eight tokens; `linesBefore` lines of the input come before its
// position. Empty when the input cannot be read (errno says why, as the stream left
// it) or memory runs out, with velmark -file's message for it ("Failed to read
// undo_concat input file:" or "Out of memory reading undo_concat input file:" and
// `inputName`, which stands for the stream) sent to `sink` (readError, outOfMemory).
// The stream is borrowed.
VELMARK_API std::optional<std::vector<SegmentItem>> readSegmentItemsStream(std::FILE* input,
                                                                           std::string_view inputName,
                                                                           std::uint64_t linesBefore = 0,
                                                                           const MessageSink& sink = {});

// The same without a name or a sink: no message; empty when the input cannot be read
// (errno says why, as the stream left it) or memory runs out (errno is ENOMEM).
VELMARK_API std::optional<std::vector<SegmentItem>> readSegmentItemsStream(std::FILE* input,
                                                                           std::uint64_t linesBefore = 0);

// An item line with the two tokens that velmark -file copies into its astrip line.
struct SegmentLine {
  std::uint64_t line = 0;  // 1-based line of the file
  double start = 0.0;      // token 4, in samples
  double length = 0.0;     // token 6, in samples
  std::string first;       // token 7, as its bytes stand
  std::string second;      // token 8
};

// Reads the item lines of the file at `path` as velmark -file reads them, up to the
// first line of fewer than eight tokens. Empty when the file cannot be opened or
// read or memory runs out, with velmark -file's message for it ("Failed to read
// undo_concat input file:" or "Out of memory reading undo_concat input file:" and
// the path) sent to `sink`.
VELMARK_API std::optional<std::vector<SegmentLine>> readSegmentsFile(const std::string& path,
                                                                     const MessageSink& sink = {});

// Reads item lines from `input` and writes one "astrip -sample -start %llu -n %llu
// %s %s" line per item to `output`, up to the first line of fewer than eight tokens.
// False when an item cannot be mapped or a stream cannot be read or written, with
// velmark -file's messages, "Failed to process undo_concat file!" last, sent to
// `sink` (invalidItem, readError, cannotWrite, outOfMemory); the output then holds
// the lines of the items before. The streams are borrowed; the names stand for them in messages; `linesBefore` lines of the input
// come before its position.
VELMARK_API bool rewriteSegmentsStream(const TraceData& trace, std::uint32_t Fs, std::FILE* input,
                                       std::string_view inputName, std::FILE* output, std::string_view outputName,
                                       std::uint64_t linesBefore = 0, const MessageSink& sink = {});

// The same from the file at `inputPath` into the file at `outputPath`, created or
// emptied; refuses an output that is the input or the trace's file (invalidArgument).
// An input that cannot be opened is cannotOpen, an output that cannot be created
// cannotWrite.
VELMARK_API bool rewriteSegmentsFile(const TraceData& trace, std::uint32_t Fs, const std::string& inputPath,
                                     const std::string& outputPath, const MessageSink& sink = {});

}  // namespace velmark
