#pragma once
// Line-by-line reading of a text file in large blocks.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace velmark {

// Closes a FILE* when its owner goes away.
struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for reading, in binary mode (line ends are the reader's business);
// empty when it cannot be opened or names a directory.
FilePtr openForReading(const std::string& path);

// Yields the lines of a stream without their line ends. A line ends at a line feed,
// or at a carriage return followed by a line feed; a last line without a line end is
// a line like any other. The stream is borrowed, not closed. Holds one block of the
// stream, never more: a longer line is handed out in parts.
class LineReader {
 public:
  // How many bytes before buffered() may always be read (their values are of no use).
  static constexpr std::size_t kReadableBefore = 16;

 public:
  explicit LineReader(std::FILE* file, std::size_t blockSize = std::size_t{1} << 20);

  // The next line, valid until the next call; the kReadableBefore bytes before it
  // belong to the reader's buffer too. False at the end of the data or on a read
  // error; failed() tells which. When the line is longer than the block, this is its
  // first part and partial() is true: more() then yields the rest.
  bool next(std::string_view& line);

  // True while the line that next() handed out has parts still to come.
  bool partial() const { return partial_; }

  // The next part of a partial line, valid until the next call; the last one ends
  // where the line ends, without its line end. False once the line is done, or on a
  // read error. next() skips whatever parts were not taken.
  bool more(std::string_view& part);

  // The data read but not yet handed out, from the start of the next line; it may
  // end inside a line. Valid until the next call of next(). The kReadableBefore bytes
  // before it belong to the reader's buffer too.
  std::string_view buffered() const { return {buffer_.get() + begin_, end_ - begin_}; }

  // Hands out the first `count` bytes of buffered() without next(): complete lines,
  // each with its line end.
  void skip(std::size_t count) {
    begin_ += count;
    if (scanned_ < begin_) scanned_ = begin_;
  }

  // True when the line (or part) last handed out ended at the end of the data
  // without a line end: a carriage return at its end is then its own. A next() that
  // finds no more lines leaves it as it was, so that the end can be told afterwards.
  bool unterminated() const { return unterminated_; }

  // True once a read of the stream has failed, or reading stopped because the run was
  // interrupted (interruptRequested()); the line in hand was then incomplete.
  bool failed() const { return failed_; }

 private:
  bool refill();
  bool takeToLineFeed(std::string_view& text);
  std::string_view takeAll();

  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;  // kReadableBefore bytes, then the block
  std::size_t capacity_;     // at most this much unread data is held
  std::size_t begin_;        // start of the unread data
  std::size_t end_;          // end of the data in the buffer
  std::size_t scanned_;      // data before this offset holds no line feed
  bool atEnd_ = false;
  bool failed_ = false;
  bool partial_ = false;
  bool unterminated_ = false;
};

}  // namespace velmark
