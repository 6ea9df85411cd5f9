/*
 * Reads the item lines of a segmentation file, either into a vector for the caller or into
 * rewritten output lines. The functions given a sink install it with SinkScope before any work and
 * run that work inside failingOnMemory. That order matters: the out-of-memory message is sent
 * after the work has unwound, and the scope must still be alive to carry it to the sink. Both
 * readers go through readItemLines and return nothing rather than a partial list when reading
 * fails.
 */
#include "segments.hpp"

#include <cerrno>

#include "../batch/rewrite.hpp"
#include "../trace/line_reader.hpp"
#include "trace_access.hpp"

namespace velmark {
namespace {

// velmark -file's summary line for a failed rewriting.
bool summarized(bool rewritten) {
  // The kind `continued` carries no code of its own, so the sink sees this line under the code of
  // the failure before it, such as readError.
  if (!rewritten) sendFixedMessage(FailureKind::continued, "Failed to process undo_concat file!", {});
  return rewritten;
}

// Memory running out while rewriting fails it as velmark -file does.
template <typename Rewrite>
bool rewriting(std::string_view inputName, const Rewrite& rewrite) {
  // Exhausted memory yields `false`, which then passes through summarized, so its message comes
  // first and the summary line last.
  return summarized(failingOnMemory("Out of memory reading undo_concat input file:", inputName, false, rewrite));
}

}  // namespace

std::optional<std::vector<SegmentItem>> readSegmentItemsStream(std::FILE* input, std::string_view inputName,
                                                               std::uint64_t linesBefore, const MessageSink& sink) {
  using Items = std::optional<std::vector<SegmentItem>>;
  const SinkScope scope(sink);
  return failingOnMemory("Out of memory reading undo_concat input file:", inputName, Items(), [&]() -> Items {
    std::vector<SegmentItem> items;
    const ItemLinesEnd end = readItemLines(input, linesBefore, [&](const ItemLine& line) {
      // An input without item lines still gives a present, empty vector; an absent one means
      // failure.
      items.push_back({line.lineNumber, line.start, line.length});
      return true;
    });
    if (end == ItemLinesEnd::ReadFailed) {
      // Sending the message runs the caller's sink, which may change errno, so the value is put
      // back afterwards.
      const int reason = errno;  // the stream's, for a caller that words its own message
      writeFixedMessage(FailureKind::readError, "Failed to read undo_concat input file:", inputName);
      errno = reason;
      return std::nullopt;
    }
    return items;
  });
}

std::optional<std::vector<SegmentItem>> readSegmentItemsStream(std::FILE* input, std::uint64_t linesBefore) {
  bool memoryRanOut = false;
  std::optional<std::vector<SegmentItem>> items =
      readSegmentItemsStream(input, {}, linesBefore, [&memoryRanOut](ErrorCode code, std::string_view) {
        // Passing a sink at all keeps the messages off standard error; this one drops their text
        // and remembers only whether memory ran out.
        memoryRanOut = memoryRanOut || code == ErrorCode::outOfMemory;
      });
  if (memoryRanOut) errno = ENOMEM;
  return items;
}

std::optional<std::vector<SegmentLine>> readSegmentsFile(const std::string& path, const MessageSink& sink) {
  using Lines = std::optional<std::vector<SegmentLine>>;
  const SinkScope scope(sink);
  return failingOnMemory("Out of memory reading undo_concat input file:", path, Lines(), [&]() -> Lines {
    const FilePtr input = openForReading(path);
    if (!input) {
      // The text is the same as for a read error below; only the kind tells the two apart.
      writeFixedMessage(FailureKind::cannotOpen, "Failed to read undo_concat input file:", path);
      return std::nullopt;
    }
    std::vector<SegmentLine> items;
    const ItemLinesEnd end = readItemLines(input.get(), 0, [&](const ItemLine& line) {
      // The tokens are copied into strings of their own, so the result does not depend on the line
      // being read.
      items.push_back({line.lineNumber, line.start, line.length, std::string(line.first), std::string(line.second)});
      return true;
    });
    if (end == ItemLinesEnd::ReadFailed) {
      writeFixedMessage(FailureKind::readError, "Failed to read undo_concat input file:", path);
      return std::nullopt;
    }
    return items;
  });
}

bool rewriteSegmentsStream(const TraceData& trace, std::uint32_t Fs, std::FILE* input, std::string_view inputName,
                           std::FILE* output, std::string_view outputName, std::uint64_t linesBefore,
                           const MessageSink& sink) {
  const SinkScope scope(sink);
  return rewriting(inputName, [&] {
    return rewriteSegmentStream(input, inputName, output, outputName, Fs, TraceDataAccess::trace(trace), linesBefore);
  });
}

bool rewriteSegmentsFile(const TraceData& trace, std::uint32_t Fs, const std::string& inputPath,
                         const std::string& outputPath, const MessageSink& sink) {
  const SinkScope scope(sink);
  return rewriting(inputPath, [&] {
    // The trace's path goes along so that an output naming the trace's own file can be refused.
    return rewriteSegmentFile(inputPath, outputPath, Fs, TraceDataAccess::trace(trace), trace.path());
  });
}

}  // namespace velmark
