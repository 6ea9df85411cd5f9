#pragma once
// Audio files for the whole-program tests of velmark-cut, in the formats it cuts.

#include <cstdint>
#include <string>
#include <vector>

namespace velmark::testing {

// The formats that the tests write.
enum class TestFormat { Wav16, Wav24, WavFloat, Flac16, Wav16Stereo, RawS16le };

// A short name of the format, for test messages.
const char* formatName(TestFormat format);

// Writes the signal (full scale 1.0) to `path` at `rate` in `format`; stereo files
// carry -0.5 times the signal in their second channel.
void writeAudio(const std::string& path, TestFormat format, std::uint32_t rate, const std::vector<double>& signal);

// A file's samples, each exactly as stored (every sample of these formats has an
// exact double), interleaved, with its format, channels and rate (0 for raw).
struct AudioContent {
  int format = 0;
  int channels = 0;
  std::uint32_t rate = 0;
  std::vector<double> samples;
  bool operator==(const AudioContent&) const = default;
};

// Reads what writeAudio wrote in `format` (raw: the bytes read as s16le, mono).
AudioContent readAudio(const std::string& path, TestFormat format);

// Frames [start, start + count) of `content`, same format.
AudioContent framesOf(const AudioContent& content, std::uint64_t start, std::uint64_t count);

}  // namespace velmark::testing
