#pragma once
// Audio files as velmark-cut sees them: frames of samples read in the file's own
// sample type, raw PCM byte for byte, and headered formats where this build has a
// library for them.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_types.hpp"

namespace velmark::cut {

// The encoding that `name` names ("s16le", ...); nullopt for any other text.
std::optional<RawEncoding> rawEncodingNamed(std::string_view name);

// An open audio file to read from; and one being written.
struct AudioReader;
struct AudioWriter;
void closeReader(AudioReader* reader);
void closeWriter(AudioWriter* writer);
struct ReaderCloser {
  void operator()(AudioReader* reader) const { closeReader(reader); }
};
struct WriterCloser {
  void operator()(AudioWriter* writer) const { closeWriter(writer); }
};
using Reader = std::unique_ptr<AudioReader, ReaderCloser>;
using Writer = std::unique_ptr<AudioWriter, WriterCloser>;

// Whether this build reads headered formats (WAV, FLAC, ...) or raw PCM only.
bool headeredFormatsAvailable();

// One line saying which formats this build reads, for --help and --version.
const char* formatsNote();

// What the message about a file that is no headered audio says of raw PCM, in the
// words of velmark-cut's options: a caller that takes the encoding otherwise (a
// conditions file's format column) words it its own way.
inline constexpr const char* kRawNeedsOption = "raw PCM needs --raw FORMAT";

// Opens `path` as raw PCM in `raw` when given, otherwise as a file with a header.
// Null, with `error` set to a message about `path`, when it cannot be opened or
// read, or its samples cannot be copied bit for bit.
Reader openAudio(const std::string& path, const std::optional<RawFormat>& raw, std::string& error);
// The same, opened by `path` and named `shown` in messages.
Reader openAudioAs(const std::string& path, const std::string& shown, const std::optional<RawFormat>& raw,
                   std::string& error);

// The same for a file that is already open for reading (owned from now on, also when
// null is returned); `path` names it in messages.
Reader openAudioFile(std::FILE* file, const std::string& path, const std::optional<RawFormat>& raw, std::string& error);

// What the open file holds.
const AudioInfo& audioInfo(const AudioReader& reader);

// Starts writing a file of the reader's format, subtype, rate and channel count into
// `file` (borrowed; empty, open for reading and writing). Null, with `error` set, when
// it cannot.
Writer startAudioLike(const AudioReader& reader, std::FILE* file, std::string& error);

// Copies frames [start, start + count) of the reader to the writer, in bounded
// pieces, the samples in the file's own type or the bytes as they are. Calls
// `keepGoing` with the frames copied so far after each piece; it returns false to stop.
CopyEnd copyFrames(AudioReader& reader, std::uint64_t start, std::uint64_t count, AudioWriter& writer,
                   const std::function<bool(std::uint64_t)>& keepGoing);

// Completes the written file (its header, say); false when that or any write before
// it failed. The file stays open: its owner flushes and closes it.
bool finishAudio(AudioWriter& writer);

// Reads frames [start, start + count) as one signal, the channels summed, samples
// scaled to full scale 1.0; frames outside the file read as 0. False on a read error.
bool readMixed(AudioReader& reader, std::int64_t start, std::size_t count, std::vector<double>& out);

}  // namespace velmark::cut
