#pragma once
// Writing a file whole or not at all, relative to an opened folder: a new file beside
// the target under a short name of its own, then one rename into place. A reader of
// the target sees the older file or the new one, never a part of it; a failed write,
// flush or close, a full disk, a file-size limit or a signal leave the older file as
// it was.

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/folders.hpp"

namespace velmark::programs {

// Why an existing entry may not be replaced by a written file: "it is a directory",
// "it is a FIFO, not a regular file", "it is a device, not a regular file", "it is
// read-only", ...; empty when it may (a regular file its user may write, a missing
// one, or a link, which the rename replaces, to a regular file or to nothing).
std::string whyNotReplaceable(const Entry& entry);

// The name of the new file beside `name`: hidden and named after it, should a killed
// run leave it, and never longer than a folder takes, whatever the length of `name`.
std::string temporaryNameBeside(const std::string& name, const std::string& unique);

// A file being written beside `name` in `folder`.
class PendingFile {
 public:
  // Creates the new file, with permission bits `mode`; see file() and error().
  PendingFile(Folder folder, std::string name, unsigned mode);
  // Removes the new file unless it was put in place.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // The open file; null when it could not be created (error() says why).
  std::FILE* file() const { return file_; }
  int error() const { return error_; }

  // How committing ended; on anything but Placed the new file is gone and the target
  // as it was, and error() holds the system's reason.
  enum class End { Placed, WriteFailed, PlaceFailed };
  // Flushes and closes the file, and only when both succeed (and no write before them
  // failed) renames it into place.
  End commit();

 private:
  Folder folder_;
  std::string name_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  int error_ = 0;
  bool placed_ = false;
};

// The permission bits of a file written from `input`: read and write bits no wider
// than the input's and than a newly created file's (0666 less the umask), but with
// the owner's write bit.
unsigned outputPermissions(std::FILE* input);

// Writes `text` to the file `path` (the user's own; links in its folder part
// followed) whole or not at all. False, with `error` set to a message that names the
// file and the reason, when it cannot: an existing entry that whyNotReplaceable
// refuses is left alone.
bool writeWholeFile(const std::string& path, const std::string& text, std::string& error);
// The same for the file `name` of an opened folder, named `path` in messages.
bool writeWholeFile(const Folder& folder, const std::string& name, const std::string& path, const std::string& text,
                    std::string& error);

// Reads the open stream from where it stands to its end into `text`; false, with the
// system's reason in `error`, when it cannot (a directory that opened, say).
bool readWholeStream(std::FILE* file, std::string& text, int& error);

// Reads the whole file `name` of the folder (one component, no link followed).
bool readWholeFile(const Folder& folder, const std::string& name, std::string& text, int& error);

// Writes `text` to the open stream and flushes it; false when any of it was lost (a
// closed pipe, a full disk).
bool writeAndFlush(std::FILE* stream, std::string_view text);

// Writes `text` to the new file `name` (it must not exist) in `folder`, with the
// bits of a newly created file: for a folder that the run made for itself, which
// nobody reads meanwhile. False, with the system's reason in `error`, when it cannot
// be written whole; a part written stays, for the caller who removes the folder.
bool writeNewFile(const Folder& folder, const std::string& name, std::string_view text, int& error);

}  // namespace velmark::programs
