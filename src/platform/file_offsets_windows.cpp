/*
 * Positions streams with the 64-bit CRT calls, since the long that fseek and ftell use has 32 bits
 * on Windows.
 */
#include "file_offsets.hpp"

#include <io.h>

namespace velmark {

bool seekFile(std::FILE* file, std::uint64_t offset) {
  return offset <= static_cast<std::uint64_t>(INT64_MAX) && _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

std::int64_t seekFileFrom(std::FILE* file, std::int64_t offset, int whence) {
  if (_fseeki64(file, offset, whence) != 0) return -1;
  return _ftelli64(file);
}

std::int64_t filePosition(std::FILE* file) { return _ftelli64(file); }

bool fileSize(std::FILE* file, std::uint64_t& size) {
  // Asks the descriptor, so writes still buffered in the stream are not counted.
  const __int64 length = _filelengthi64(_fileno(file));
  if (length < 0) return false;
  size = static_cast<std::uint64_t>(length);
  return true;
}

}  // namespace velmark
