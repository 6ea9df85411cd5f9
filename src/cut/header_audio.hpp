#pragma once
// Audio files with a header (WAV, FLAC, ...): the part of the audio-file layer that
// needs a library. One implementation per build: libsndfile's, or none.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "audio_types.hpp"

namespace velmark::cut {

// An open headered file, read or written.
struct HeaderFile;

// Each implementation also gives audio_file.hpp's headeredFormatsAvailable() and
// formatsNote().

// Opens the open stream `file` (borrowed) as a headered file and fills `info`. Null,
// with `error` set, when it is not one this build reads, or its samples cannot be
// copied bit for bit.
HeaderFile* openHeaderFile(std::FILE* file, const std::string& path, AudioInfo& info, std::string& error);

// Starts a file like `source` in `file` (borrowed, empty). Null, with `error` set.
HeaderFile* startHeaderFileLike(const HeaderFile& source, std::FILE* file, std::string& error);

// Copies frames as copyFrames does.
CopyEnd copyHeaderFrames(HeaderFile& from, std::uint64_t start, std::uint64_t count, HeaderFile& to,
                         const std::function<bool(std::uint64_t)>& keepGoing);

// Reads frames as readMixed does, for frames [start, start + count) inside the file.
bool readHeaderMixed(HeaderFile& file, std::uint64_t start, std::size_t count, double* out);

// Completes a written file; false when that or any earlier write failed.
bool finishHeaderFile(HeaderFile& file);

// Closes what openHeaderFile or startHeaderFileLike opened (not the stream).
void closeHeaderFile(HeaderFile* file);

}  // namespace velmark::cut
