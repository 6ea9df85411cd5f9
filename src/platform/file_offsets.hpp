#pragma once
// Positions in files larger than 2 GiB, on every platform.

#include <cstdint>
#include <cstdio>

namespace velmark {

// Moves the stream to byte `offset` from the start; false when it cannot.
bool seekFile(std::FILE* file, std::uint64_t offset);

// Moves the stream by `offset` bytes from `whence` (SEEK_SET, SEEK_CUR, SEEK_END);
// the new position, or -1 when it cannot.
std::int64_t seekFileFrom(std::FILE* file, std::int64_t offset, int whence);

// The stream's position in bytes, or -1.
std::int64_t filePosition(std::FILE* file);

// The size of the open file in bytes; false when it cannot be told.
bool fileSize(std::FILE* file, std::uint64_t& size);

}  // namespace velmark
