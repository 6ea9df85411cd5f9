/*
 * Maps common errno values to fixed texts and leaves the rest to the C library's strerror,
 * adjusted to the same lower-case style.
 */
#include "system_reason.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace velmark::programs {

std::string systemReason(int error) {
  // One text per reason whatever the C library: scripts and tests compare them.
  switch (error) {
    case ENOENT: return "no such file or directory";
    case EACCES: return "permission denied";
    case EPERM: return "operation not permitted";
    case EISDIR: return "is a directory";
    case ENOTDIR: return "not a directory";
    case ENAMETOOLONG: return "file name too long";
    case ENOSPC: return "no space left on device";
    case EFBIG: return "file too large";
    case EEXIST: return "file exists";
    case ELOOP: return "too many levels of symbolic links";
    case EROFS: return "read-only file system";
    case EIO: return "input/output error";
    case EINTR: return "interrupted system call";
    case EBUSY: return "device or resource busy";
    case ENOTEMPTY: return "directory not empty";
    case EMFILE: return "too many open files";
    case ENOMEM: return "cannot allocate memory";
    case ENXIO: return "no such device or address";
    default: break;
  }
  // Copied into a string first, because strerror's buffer belongs to the library and a later call
  // may overwrite it.
  std::string text = std::strerror(error);
  // Only the first letter is lowered, so "Broken pipe" becomes "broken pipe". The cast matters
  // because tolower is undefined for negative char values.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace velmark::programs
