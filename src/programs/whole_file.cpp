/*
 * Text goes out through a new file beside the target, which takes the target's name by a rename
 * once its data has been flushed and closed. The path form of writeWholeFile splits off and opens
 * the folder, then hands over to the folder form, which inspects the existing entry before it
 * creates a PendingFile. That object owns the stream and the temporary name, and its destructor
 * removes whatever was not placed. Failures travel as errno values and become messages in
 * writeWholeFile alone. The remaining helpers read to the end or write directly, without a rename.
 */
#include "whole_file.hpp"

#include <cerrno>
#include <mutex>
#include <random>

#include "system_reason.hpp"

namespace velmark::programs {
namespace {

// Six letters or digits that no other run is likely to pick; creating the file
// exclusively proves the name new.
// Several threads may write at once (velmark-run's conditions): one generator, locked.
std::string uniqueSuffix() {
  static std::mutex mutex;
  // Initialised once even when threads race here, as function statics are; the lock below is for
  // the draws, which change the generator's state.
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::lock_guard<std::mutex> lock(mutex);
  std::string suffix;
  // sizeof counts the closing NUL, so one is taken off: the index runs from 0 to 61.
  for (int i = 0; i < 6; ++i) suffix += kLetters[generator() % (sizeof kLetters - 1)];
  return suffix;
}

}  // namespace

std::string whyNotReplaceable(const Entry& entry) {
  const auto noun = [](EntryKind kind) -> std::string {
    switch (kind) {
      case EntryKind::Directory: return "a directory";
      case EntryKind::Fifo: return "a FIFO";
      case EntryKind::Device: return "a device";
      default: return "a special file";
    }
  };
  switch (entry.kind) {
    case EntryKind::Missing: return "";
    // A POSIX rename asks for write permission on the folder, not on the file it replaces, so a
    // read-only file has to be refused here.
    case EntryKind::Regular: return entry.writable ? "" : "it is read-only";
    case EntryKind::Directory: return "it is a directory";
    case EntryKind::Link:
      // The rename replaces the link itself; but a link to anything else than a file
      // most likely means that thing (/dev/stdout), which would silently be lost.
      if (entry.target == EntryKind::Regular || entry.target == EntryKind::Missing) return "";
      return "it is a link to " + noun(entry.target) + ", not to a regular file";
    default: return "it is " + noun(entry.kind) + ", not a regular file";
  }
}

std::string temporaryNameBeside(const std::string& name, const std::string& unique) {
  const std::string tail = ".partial-" + unique;
  std::size_t keep = name.size();
  // The dot, ".partial-" and a six-character suffix add 16 bytes, so a name longer than
  // kLongestName - 16 is cut. The suffix is kept whole, since it is what makes the name new.
  if (1 + keep + tail.size() > kLongestName) {
    keep = kLongestName - 1 - tail.size();
    // Cut at a character's start, so that the name stays UTF-8.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string temporary(1, '.');
  temporary.append(name, 0, keep).append(tail);
  return temporary;
}

PendingFile::PendingFile(Folder folder, std::string name, unsigned mode)
    : folder_(std::move(folder)), name_(std::move(name)) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = temporaryNameBeside(name_, uniqueSuffix());
    file_ = createInFolder(folder_, temporary_, mode, error_);
    // Only a name already taken is worth another suffix; any other error would meet the next
    // attempt too.
    if (file_ != nullptr || error_ != EEXIST) break;
  }
  // With no file created, the last name tried may be another run's file; clearing it keeps the
  // destructor from removing that one.
  if (file_ == nullptr) temporary_.clear();
}

PendingFile::~PendingFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temporary_.empty() && !placed_) removeInFolder(folder_, temporary_);
}

// Call it once, and only when file() is not null: the stream is used unchecked and is gone
// afterwards.
PendingFile::End PendingFile::commit() {
  errno = 0;
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
  // Saved before fclose, which may overwrite errno; the first failure's reason wins.
  int reason = errno;
  const bool closed = std::fclose(file_) == 0;
  if (reason == 0) reason = errno;
  // Cleared even when fclose failed, because the stream may not be closed a second time by the
  // destructor.
  file_ = nullptr;
  if (!written || !closed) {
    // A write that failed earlier leaves only the stream's error flag, with errno still 0 here,
    // hence the general EIO.
    error_ = reason != 0 ? reason : EIO;
    return End::WriteFailed;
  }
  if (!renameInFolder(folder_, temporary_, name_, error_)) return End::PlaceFailed;
  placed_ = true;
  return End::Placed;
}

// The owner keeps the right to write: a copy of a read-only file can then be cut
// again into the same place; the read bits, which decide who sees the data, stay
// those of the input.
unsigned outputPermissions(std::FILE* input) { return ((permissionsOf(input) & 0666) | 0200) & ~creationMask(); }

bool writeWholeFile(const std::string& path, const std::string& text, std::string& error) {
  const std::size_t folderLength = folderPartLength(path);
  const std::string name = path.substr(folderLength);
  Folder folder;
  int reason = 0;
  if (name.empty() || name == "." || name == "..") {
    error = "cannot write " + path + ": " + systemReason(EISDIR);
    return false;
  }
  if (!openFolder(folderLength == 0 ? "." : path.substr(0, folderLength), folder, reason)) {
    error = "cannot create a file beside " + path + ": " + systemReason(reason);
    return false;
  }
  return writeWholeFile(folder, name, path, text, error);
}

bool writeWholeFile(const Folder& folder, const std::string& name, const std::string& path, const std::string& text,
                    std::string& error) {
  int reason = 0;
  Entry entry;
  if (!inspectEntry(folder, name, entry, reason)) {
    error = "cannot write " + path + ": " + systemReason(reason);
    return false;
  }
  if (const std::string why = whyNotReplaceable(entry); !why.empty()) {
    error = "refused " + path + ": " + why;
    return false;
  }
  PendingFile pending(folder, name, 0666 & ~creationMask());
  if (pending.file() == nullptr) {
    error = "cannot create a file beside " + path + ": " + systemReason(pending.error());
    return false;
  }
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), pending.file()) == text.size();
  // Taken at once, as a failed write skips commit() and pending.error() then knows nothing of it.
  const int writeReason = errno;
  const PendingFile::End end = written ? pending.commit() : PendingFile::End::WriteFailed;
  if (end == PendingFile::End::Placed) return true;
  const int why = !written ? (writeReason != 0 ? writeReason : EIO) : pending.error();
  error = end == PendingFile::End::PlaceFailed ? "cannot put " + path + " in place: " + systemReason(why)
                                               : "failed to write " + path + ": " + systemReason(why);
  return false;
}

bool readWholeStream(std::FILE* file, std::string& text, int& error) {
  text.clear();
  char buffer[65536];
  errno = 0;
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  // fread returns 0 both at the end and on an error, so the flag decides. On failure `text` keeps
  // what was read so far.
  if (!std::ferror(file) && !isDirectory(file)) return true;
  error = errno != 0 ? errno : EISDIR;
  return false;
}

bool readWholeFile(const Folder& folder, const std::string& name, std::string& text, int& error) {
  std::FILE* file = openInFolder(folder, name, false, error);
  if (file == nullptr) return false;
  const bool read = readWholeStream(file, text, error);
  std::fclose(file);
  return read;
}

bool writeAndFlush(std::FILE* stream, std::string_view text) {
  // The flush brings out errors that buffering hides, and errno is left for the caller, as
  // writeNewFile uses it.
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0 &&
         !std::ferror(stream);
}

bool writeNewFile(const Folder& folder, const std::string& name, std::string_view text, int& error) {
  std::FILE* file = createInFolder(folder, name, 0666 & ~creationMask(), error);
  if (file == nullptr) return false;
  errno = 0;
  const bool written = writeAndFlush(file, text);
  int reason = errno;
  const bool closed = std::fclose(file) == 0;
  if (reason == 0) reason = errno;
  if (written && closed) return true;
  error = reason != 0 ? reason : EIO;
  return false;
}

}  // namespace velmark::programs
