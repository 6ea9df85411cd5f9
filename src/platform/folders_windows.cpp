/*
 * Does the folder operations by joining a name to the folder's stored path and passing the full
 * wide-character path to Win32 or the C runtime. openFolderAt builds the FolderState behind a
 * Folder, and a subfolder's state also holds its parent's, so a chain of handles lives as long as
 * its deepest folder is in use. Links are recognised by opening the reparse point itself and
 * reading its attributes from the handle. Win32 error codes pass through errnoOf, while the C
 * runtime calls set errno themselves.
 */
#include "folders.hpp"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <string_view>
#include <sys/stat.h>
#include <windows.h>

#include "utf16_windows.hpp"

namespace velmark {

// Windows opens no file relative to a handle through its documented functions: a
// folder keeps its path, and the handles of it and of every folder above it that was
// walked down, held without delete sharing, so that none of them can be renamed,
// removed or replaced by a link while it is in use.
struct FolderState {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring path;
  // Null for a folder opened by path. Otherwise it keeps the parent's handle open even after the
  // caller has dropped its own Folder for the parent.
  std::shared_ptr<FolderState> parent;
  ~FolderState() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

namespace {

// Folds Win32 codes into the errno values that callers compare with. A file that another process
// holds open (a sharing violation) thus looks like a refused permission, and a code not listed
// becomes EIO.
int errnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
  }
}

// For a folder at "C:\out", the name "a.txt" gives "C:\out\a.txt". The folder must have been
// opened: a null state is not checked for.
std::wstring inside(const Folder& folder, const std::string& name) { return folder.state->path + L"\\" + widen(name); }

// Opens a file or folder to look at it: no access asked for, every sharing allowed.
HANDLE openToLook(const std::wstring& path, bool followLinks) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool openFolderAt(std::wstring path, std::shared_ptr<FolderState> parent, bool followLinks, Folder& folder, int& error) {
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = errnoOf(GetLastError());
    return false;
  }
  // The state takes the handle before the checks below, so their early returns close it through
  // the destructor. `folder` is assigned only once they have all passed.
  auto state = std::make_shared<FolderState>();
  state->handle = handle;
  state->path = std::move(path);
  state->parent = std::move(parent);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    error = errnoOf(GetLastError());
    return false;
  }
  // Tested before the directory attribute, so that a link to a file gives ELOOP and not ENOTDIR.
  if (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = ELOOP;
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ENOTDIR;
    return false;
  }
  folder.state = std::move(state);
  return true;
}

}  // namespace

bool openFolder(const std::string& path, Folder& folder, int& error) {
  return openFolderAt(widen(path), nullptr, true, folder, error);
}

bool openSubfolder(const Folder& parent, const std::string& name, bool followLinks, Folder& folder, int& error) {
  return openFolderAt(inside(parent, name), parent.state, followLinks, folder, error);
}

bool identifyFolder(const Folder& folder, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(folder.state->handle, &info)) return false;
  // The two 32-bit halves form one index: high 1 and low 5 give 0x100000005. files_windows.cpp
  // builds its identities the same way, which lets a folder's be compared with a file's.
  identity = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

bool inspectEntry(const Folder& folder, const std::string& name, Entry& entry, int& error) {
  entry = Entry{};
  const std::wstring path = inside(folder, name);
  HANDLE handle = openToLook(path, false);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A missing name is an answer, not a failure: the entry stays at its default, Missing.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    error = errnoOf(code);
    return false;
  }
  // The kind of what `handle` names: a folder, a file on a disk, or a device (NUL, CON).
  const auto kindOf = [](HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    if (!GetFileInformationByHandle(h, &info)) return GetFileType(h) == FILE_TYPE_DISK ? EntryKind::Other : EntryKind::Device;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
    return GetFileType(h) == FILE_TYPE_DISK ? EntryKind::Regular : EntryKind::Device;
  };
  // Zeroed because the query in kindOf can fail, and the attributes and identity are read from
  // `info` regardless.
  BY_HANDLE_FILE_INFORMATION info{};
  entry.kind = kindOf(handle, info);
  // Overrides the kind just found: a junction carries the directory attribute too and would
  // otherwise pass for a plain folder.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) entry.kind = EntryKind::Link;
  entry.target = entry.kind;
  if (entry.kind == EntryKind::Link) {
    // The first handle names the link itself. The second follows it, so that `info` and the
    // identity below describe the target.
    CloseHandle(handle);
    handle = openToLook(path, true);
    if (handle == INVALID_HANDLE_VALUE) {
      entry.target = EntryKind::Missing;
      return true;
    }
    entry.target = kindOf(handle, info);
  }
  entry.identity = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  // `kind` is still Link for a link, so a link is never reported writable, whatever it leads to.
  entry.writable = entry.kind == EntryKind::Regular && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  CloseHandle(handle);
  return true;
}

// Windows keeps no permission bits beyond read-only: `mode` is not used.
std::FILE* createInFolder(const Folder& folder, const std::string& name, unsigned, int& error) {
  const int fd = _wopen(inside(folder, name).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "w+b");
  // The descriptor is still ours here. It is closed before the removal, because Windows refuses to
  // delete a file that the C runtime holds open without delete sharing.
  if (file == nullptr) {
    error = errno;
    _close(fd);
    _wremove(inside(folder, name).c_str());
  }
  return file;
}

std::FILE* openInFolder(const Folder& folder, const std::string& name, bool followLinks, int& error) {
  // Opened and then checked through the same handle: no other file can take its place.
  const HANDLE handle =
      CreateFileW(inside(folder, name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Saved at once: the attribute query below may replace the last error.
    const DWORD code = GetLastError();
    // A folder cannot be opened as a file: say so, as other systems do.
    const DWORD attributes = GetFileAttributesW(inside(folder, name).c_str());
    error = code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                    (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                ? EISDIR
                : errnoOf(code);
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info)) {
    const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((!followLinks && link) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // A link to a folder opened without following gives ELOOP, the same answer as a link to a
      // file.
      error = link && !followLinks ? ELOOP : EISDIR;
      CloseHandle(handle);
      return nullptr;
    }
  }
  // Ownership moves from the handle to the descriptor and then to the stream, so a failure closes
  // only the current owner: CloseHandle before this call has succeeded, _close after it, which
  // closes the handle as well.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    error = errno;
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (file == nullptr) {
    error = errno;
    _close(fd);
  }
  return file;
}

bool renameInFolder(const Folder& folder, const std::string& from, const std::string& to, int& error) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy
  // and a delete. Write-through returns only once the move has reached the disk.
  if (MoveFileExW(inside(folder, from).c_str(), inside(folder, to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return true;
  }
  error = errnoOf(GetLastError());
  return false;
}

bool removeInFolder(const Folder& folder, const std::string& name) {
  return DeleteFileW(inside(folder, name).c_str()) != 0;
}

bool createSubfolder(const Folder& folder, const std::string& name, int& error) {
  if (CreateDirectoryW(inside(folder, name).c_str(), nullptr) != 0) return true;
  error = errnoOf(GetLastError());
  return false;
}

namespace {

// What the folder `path` holds, then the folder itself; a reparse point (a link, a
// junction) is removed as the entry it is, never walked into.
bool removeTreeAt(const std::wstring& path) {
  // These are the attributes of the name itself: for a link, not those of its target.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !folder) {
    // A junction or a link to a folder counts as a directory and needs RemoveDirectoryW, which
    // takes away the link and leaves the target alone.
    return folder ? RemoveDirectoryW(path.c_str()) != 0 : DeleteFileW(path.c_str()) != 0;
  }
  bool removed = true;
  WIN32_FIND_DATAW found;
  const HANDLE listing = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring entry = found.cFileName;
      // The recursive call comes first so that it runs even after an earlier failure. Without the
      // test for "." and ".." the walk would enter the folder itself and its parent.
      if (entry != L"." && entry != L"..") removed = removeTreeAt(path + L"\\" + entry) && removed;
    } while (FindNextFileW(listing, &found) != 0);
    // Closed before the folder is removed, since an open search handle keeps the folder in use.
    FindClose(listing);
  }
  return RemoveDirectoryW(path.c_str()) != 0 && removed;
}

}  // namespace

bool removeTree(const Folder& folder, const std::string& name) { return removeTreeAt(inside(folder, name)); }

unsigned permissionsOf(std::FILE*) { return 0666; }

unsigned creationMask() { return 0; }


bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// "C:x" counts as absolute although it has no separator: it starts from the current folder of
// drive C, not from the process's current folder.
bool isAbsolutePath(std::string_view path) {
  return (!path.empty() && isPathSeparator(path[0])) || (path.size() >= 2 && path[1] == ':');
}

// "C:\a\b.txt" has its last separator at 4 and gives 5. "C:b.txt" has none, so the drive alone
// gives 2, and "b.txt" gives 0.
std::size_t folderPartLength(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) return slash + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

}  // namespace velmark
