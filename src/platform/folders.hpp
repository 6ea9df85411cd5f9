#pragma once
// Folders opened once, and files looked up, created, opened and renamed relative to
// them: a name is found from the opened folder down, never again from a path that
// someone could change between a check and a write.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "files.hpp"

namespace velmark {

// An opened folder; shared by its copies, closed with the last. Failures below give
// an errno value (ENOENT, EACCES, ...) in `error`.
struct FolderState;
struct Folder {
  std::shared_ptr<FolderState> state;
};

// Opens the folder `path` (UTF-8, links followed: it is the user's own).
bool openFolder(const std::string& path, Folder& folder, int& error);

// Opens the folder `name` within `parent`. Without `followLinks`, `name` is one
// component, and a symbolic link (a reparse point on Windows) fails with ELOOP; with
// it, `name` may hold several components, and links are followed.
bool openSubfolder(const Folder& parent, const std::string& name, bool followLinks, Folder& folder, int& error);

// The identity of the opened folder itself.
bool identifyFolder(const Folder& folder, FileIdentity& identity);

// What a name in a folder is.
enum class EntryKind { Missing, Regular, Directory, Link, Fifo, Device, Other };
struct Entry {
  EntryKind kind = EntryKind::Missing;  // the name itself, links not followed
  EntryKind target = EntryKind::Missing;  // what a link leads to (the entry itself otherwise)
  FileIdentity identity;                // of what the name leads to, when it exists
  bool writable = false;                // a regular file that its user may write
};
bool inspectEntry(const Folder& folder, const std::string& name, Entry& entry, int& error);

// Creates the new file `name` in the folder (it must not exist; EEXIST when it does),
// with permission bits `mode`, open for reading and writing in binary mode.
std::FILE* createInFolder(const Folder& folder, const std::string& name, unsigned mode, int& error);

// Opens the file `name` in the folder for reading, in binary mode. Without
// `followLinks`, a symbolic link fails with ELOOP; `name` may hold several
// components only with it.
std::FILE* openInFolder(const Folder& folder, const std::string& name, bool followLinks, int& error);

// Renames `from` to `to` within the folder, replacing a file (not a folder) that is
// there, in one step.
bool renameInFolder(const Folder& folder, const std::string& from, const std::string& to, int& error);

// Removes the file `name` from the folder; false when it cannot.
bool removeInFolder(const Folder& folder, const std::string& name);

// Creates the new folder `name` (one component) in the folder, with permission bits
// 0777 less the umask; EEXIST when the name is taken, whatever by.
bool createSubfolder(const Folder& folder, const std::string& name, int& error);

// Removes `name` from the folder, and when it is a folder (not a link to one)
// everything in it first. No link is followed: what a link leads to stays as it is.
// False when anything could not be removed.
bool removeTree(const Folder& folder, const std::string& name);

// The permission bits of an open file (0666 where the system has none).
unsigned permissionsOf(std::FILE* file);

// The permission bits that a newly created file would lose (the umask; 0 where the
// system has none).
unsigned creationMask();

// The longest name of one component that folders take, in UTF-8 bytes.
inline constexpr std::size_t kLongestName = 255;


// True for a character that separates a path's components ('/'; also '\' on Windows).
bool isPathSeparator(char c);

// True for a path that does not start from the current folder ("/x"; "C:\x", "C:x",
// "\x" on Windows).
bool isAbsolutePath(std::string_view path);

// The length of `path`'s folder part: up to and with its last separator (or drive),
// 0 when it names a file in the current folder.
std::size_t folderPartLength(std::string_view path);

}  // namespace velmark
