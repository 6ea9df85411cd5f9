#include "line_reader.hpp"

#include <cstring>

#include "../platform/files.hpp"
#include "../platform/signals.hpp"

namespace velmark {

FilePtr openForReading(const std::string& path) {
  FilePtr file(openFile(path, "rb"));
  // A directory may open but reads nothing: treat it as not openable.
  if (file && isDirectory(file.get())) file.reset();
  return file;
}

LineReader::LineReader(std::FILE* file, std::size_t blockSize)
    : file_(file),
      buffer_(new char[kReadableBefore + blockSize]),
      capacity_(blockSize),
      begin_(kReadableBefore),
      end_(kReadableBefore),
      scanned_(kReadableBefore) {}

// The unread data but for a last carriage return, which may begin a line end.
std::string_view LineReader::takeAll() {
  std::size_t stop = end_;
  if (stop > begin_ && buffer_[stop - 1] == '\r') --stop;
  const std::string_view part(buffer_.get() + begin_, stop - begin_);
  begin_ = scanned_ = stop;
  return part;
}

// The unread data up to the next line feed in the buffer, without its line end; false
// when the buffer holds none past what was already scanned.
bool LineReader::takeToLineFeed(std::string_view& text) {
  const char* data = buffer_.get();
  const void* lf = std::memchr(data + scanned_, '\n', end_ - scanned_);
  if (lf == nullptr) return false;
  const auto newline = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
  std::size_t lineEnd = newline;
  if (lineEnd > begin_ && data[lineEnd - 1] == '\r') --lineEnd;
  text = std::string_view(data + begin_, lineEnd - begin_);
  begin_ = scanned_ = newline + 1;
  return true;
}

bool LineReader::next(std::string_view& line) {
  for (std::string_view skipped; partial_ && more(skipped);) {
  }
  if (failed_) return false;
  for (;;) {
    const char* data = buffer_.get();
    if (takeToLineFeed(line)) {
      unterminated_ = false;
      return true;
    }
    scanned_ = end_;
    if (atEnd_ || failed_) {
      if (failed_ || begin_ == end_) return false;
      line = std::string_view(data + begin_, end_ - begin_);
      begin_ = scanned_ = end_;
      unterminated_ = true;
      return true;
    }
    if (end_ - begin_ == capacity_) {  // the line fills the block
      line = takeAll();
      partial_ = true;
      unterminated_ = false;
      return true;
    }
    if (!refill()) return false;
  }
}

bool LineReader::more(std::string_view& part) {
  while (partial_) {
    const char* data = buffer_.get();
    if (takeToLineFeed(part)) {
      partial_ = false;
      return true;
    }
    scanned_ = end_;
    if (failed_) break;
    if (atEnd_) {  // a last line without a line end: a carriage return is its own
      part = std::string_view(data + begin_, end_ - begin_);
      begin_ = scanned_ = end_;
      partial_ = false;
      unterminated_ = true;
      return true;
    }
    if (end_ - begin_ > 1) {
      part = takeAll();
      return true;
    }
    if (!refill()) break;
  }
  partial_ = false;
  return false;
}

// Moves the unread data (part of a line, shorter than the block) to the front, after
// the bytes that may be read before it, and reads more. False on a read error, and
// when the run was interrupted: a source that never ends (/dev/zero) or never waits
// (a fast pipe) would otherwise keep a caught signal from ever being looked at.
bool LineReader::refill() {
  if (interruptRequested()) {
    failed_ = true;
    return false;
  }
  const std::size_t pending = end_ - begin_;
  const std::size_t want = capacity_ - pending;
  std::memmove(buffer_.get() + kReadableBefore, buffer_.get() + begin_, pending);
  begin_ = kReadableBefore;
  end_ = scanned_ = kReadableBefore + pending;
  const std::size_t got = std::fread(buffer_.get() + end_, 1, want, file_);
  end_ += got;
  if (got == 0) {
    if (std::ferror(file_)) {
      failed_ = true;
      return false;
    }
    atEnd_ = true;
  }
  return true;
}

}  // namespace velmark
