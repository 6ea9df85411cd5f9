/*
 * Keeps one open directory descriptor per folder and hands it to the *at system calls, so a
 * relative name is resolved from that directory even if the path that led to it has since changed.
 * FolderState owns the descriptor, and copies of a Folder share it. The opening functions go
 * through adopt, which turns a raw descriptor into a Folder or an errno value. Failures leave
 * errno in `error`, copied before any clean-up call can change it. The three path helpers at the
 * end work on text alone.
 */
#include "folders.hpp"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmark {

// Not copyable: a second owner would close the same number again, by then perhaps the descriptor
// of another file.
struct FolderState {
  int fd = -1;
  explicit FolderState(int descriptor) : fd(descriptor) {}
  ~FolderState() { close(fd); }
  FolderState(const FolderState&) = delete;
  FolderState& operator=(const FolderState&) = delete;
};

namespace {

// Call directly after the open, since it reads errno. On failure `folder` keeps what it held
// before.
bool adopt(int fd, Folder& folder, int& error) {
  if (fd < 0) {
    error = errno;
    return false;
  }
  folder.state = std::make_shared<FolderState>(fd);
  return true;
}

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISFIFO(mode)) return EntryKind::Fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::Device;
  return EntryKind::Other;
}

// After an open without following links failed: ELOOP when the name is a link
// (some systems say ENOTDIR or EMLINK for it), otherwise the open's own reason.
int reasonOfNoFollow(int dirfd, const char* name, int openError) {
  struct stat info {};
  // The open's errno comes in as a value because this call may overwrite errno.
  if (fstatat(dirfd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) return ELOOP;
  return openError;
}

}  // namespace

bool openFolder(const std::string& path, Folder& folder, int& error) {
  return adopt(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder, error);
}

bool openSubfolder(const Folder& parent, const std::string& name, bool followLinks, Folder& folder, int& error) {
  // O_NOFOLLOW guards the last component only, hence the one-component rule. O_DIRECTORY makes a
  // plain file fail.
  const int fd = openat(parent.state->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0 && !followLinks) {
    error = reasonOfNoFollow(parent.state->fd, name.c_str(), errno);
    return false;
  }
  return adopt(fd, folder, error);
}

bool identifyFolder(const Folder& folder, FileIdentity& identity) {
  struct stat info {};
  if (fstat(folder.state->fd, &info) != 0) return false;
  identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return true;
}

bool inspectEntry(const Folder& folder, const std::string& name, Entry& entry, int& error) {
  entry = Entry{};
  struct stat info {};
  if (fstatat(folder.state->fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // A missing name is an answer, not a failure: the entry stays at its default, Missing.
    if (errno == ENOENT) return true;
    error = errno;
    return false;
  }
  entry.kind = kindOf(info.st_mode);
  entry.target = entry.kind;
  if (entry.kind == EntryKind::Link) {
    if (fstatat(folder.state->fd, name.c_str(), &info, 0) != 0) {
      entry.target = EntryKind::Missing;  // a link that leads nowhere
      return true;
    }
    entry.target = kindOf(info.st_mode);
  }
  // For a link, `info` was refilled from its target, so the identity is the target's, while
  // `writable` tests `kind` and stays false.
  entry.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  // A file without any write bit is read-only for its owner's intent even where the
  // system would let this user (root) write it.
  entry.writable = entry.kind == EntryKind::Regular && (info.st_mode & 0222) != 0 &&
                   faccessat(folder.state->fd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
  return true;
}

std::FILE* createInFolder(const Folder& folder, const std::string& name, unsigned mode, int& error) {
  // The file starts private. The umask would cut bits from a mode given here but does not touch
  // fchmod: under umask 077, 0640 would shrink to 0600, whereas fchmod sets 0640 in full.
  const int fd = openat(folder.state->fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  std::FILE* file = fchmod(fd, static_cast<mode_t>(mode)) == 0 ? fdopen(fd, "w+b") : nullptr;
  // Neither step took over the descriptor, so it is closed here and the new, empty file is
  // removed, leaving the name free again.
  if (file == nullptr) {
    error = errno;
    close(fd);
    unlinkat(folder.state->fd, name.c_str(), 0);
  }
  return file;
}

std::FILE* openInFolder(const Folder& folder, const std::string& name, bool followLinks, int& error) {
  const int fd = openat(folder.state->fd, name.c_str(), O_RDONLY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    error = followLinks ? errno : reasonOfNoFollow(folder.state->fd, name.c_str(), errno);
    return nullptr;
  }
  // A read-only open succeeds on a directory, so that case has to be found afterwards, on the
  // descriptor itself.
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    error = EISDIR;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    error = errno;
    close(fd);
  }
  return file;
}

bool renameInFolder(const Folder& folder, const std::string& from, const std::string& to, int& error) {
  if (renameat(folder.state->fd, from.c_str(), folder.state->fd, to.c_str()) == 0) return true;
  error = errno;
  return false;
}

bool removeInFolder(const Folder& folder, const std::string& name) {
  return unlinkat(folder.state->fd, name.c_str(), 0) == 0;
}

bool createSubfolder(const Folder& folder, const std::string& name, int& error) {
  if (mkdirat(folder.state->fd, name.c_str(), 0777) == 0) return true;
  error = errno;
  return false;
}

namespace {

// What `name` in `parent` holds, then `name` itself, never through a link.
bool removeTreeAt(int parent, const char* name) {
  struct stat info {};
  // A name that is already gone counts as removed, here and at the unlink below.
  if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return unlinkat(parent, name, 0) == 0 || errno == ENOENT;
  // O_NOFOLLOW matters even after the check above: if a link has taken the name since, the open
  // fails instead of leading elsewhere.
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // From here on the listing owns `fd`, and closedir closes it. Only a failed fdopendir leaves it
  // to be closed by hand.
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return false;
  }
  // Read whole before anything is removed: removing while reading may skip names.
  std::vector<std::string> names;
  while (const dirent* e = readdir(listing)) {
    const std::string entry = e->d_name;
    if (entry != "." && entry != "..") names.push_back(entry);
  }
  bool removed = true;
  // The call stands left of `&&` so that it runs even after a failure: one stubborn entry does not
  // keep its siblings. The listing must stay open until the loop ends, as its descriptor is the
  // parent for the recursion.
  for (const std::string& entry : names) removed = removeTreeAt(dirfd(listing), entry.c_str()) && removed;
  closedir(listing);
  return unlinkat(parent, name, AT_REMOVEDIR) == 0 && removed;
}

}  // namespace

bool removeTree(const Folder& folder, const std::string& name) { return removeTreeAt(folder.state->fd, name.c_str()); }

unsigned permissionsOf(std::FILE* file) {
  struct stat info {};
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
  // 0644.
  return fstat(fileno(file), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0666;
}

unsigned creationMask() {
  // Read once: setting and restoring the umask would, for a moment, give files that
  // other threads create meanwhile the wrong bits. Linux shows it without a change.
  static const unsigned mask = [] {
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
      char line[256];
      unsigned value = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, status) != nullptr) {
        // The value is octal: "0022" is read as 18, which is 022. The blank in the format also
        // matches a tab.
        found = std::sscanf(line, "Umask: %o", &value) == 1;
      }
      std::fclose(status);
      if (found) return value;
    }
    const mode_t old = umask(0);
    umask(old);
    return static_cast<unsigned>(old);
  }();
  return mask;
}


bool isPathSeparator(char c) { return c == '/'; }

bool isAbsolutePath(std::string_view path) { return !path.empty() && path[0] == '/'; }

// "a/b.txt" has its slash at 1 and gives 2, and "b.txt" gives 0.
std::size_t folderPartLength(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace velmark
