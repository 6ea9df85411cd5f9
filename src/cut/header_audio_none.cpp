// A build without an audio-file library: raw PCM only.

#include "audio_file.hpp"
#include "header_audio.hpp"

namespace velmark::cut {

// Empty, yet a complete type, so that closeHeaderFile can delete it; no function here makes one.
struct HeaderFile {};

bool headeredFormatsAvailable() { return false; }

const char* formatsNote() {
  return "Audio formats: raw PCM only (--raw); this build has no library for WAV, FLAC and other headered files.";
}

// Refuses whatever the stream holds: only the message is set, and the info stays as the caller
// passed it.
HeaderFile* openHeaderFile(std::FILE*, const std::string& path, AudioInfo&, std::string& error) {
  error = path + ": this build reads raw PCM only (give --raw FORMAT)";
  return nullptr;
}

HeaderFile* startHeaderFileLike(const HeaderFile&, std::FILE*, std::string& error) {
  error = "this build writes raw PCM only";
  return nullptr;
}

// Reports a failed read without calling keepGoing; both opening functions return null, so no
// HeaderFile made here reaches it.
CopyEnd copyHeaderFrames(HeaderFile&, std::uint64_t, std::uint64_t, HeaderFile&, const std::function<bool(std::uint64_t)>&) {
  return CopyEnd::ReadFailed;
}

bool readHeaderMixed(HeaderFile&, std::uint64_t, std::size_t, double*) { return false; }

bool finishHeaderFile(HeaderFile&) { return false; }

void closeHeaderFile(HeaderFile* file) { delete file; }

}  // namespace velmark::cut
