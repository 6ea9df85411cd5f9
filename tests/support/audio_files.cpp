/*
 * Writes a test signal to an audio file and reads files back as interleaved doubles. Raw 16-bit
 * data is packed and unpacked byte by byte, while WAV and FLAC go through libsndfile, with the
 * format picked by sndfileFormat. The two routes give different scales: raw samples come back as
 * integers up to 32767 in size, the others as fractions of full scale, so contents compare
 * sensibly within one format. Failures to open, write or read through libsndfile throw.
 */
#include "audio_files.hpp"

#include <algorithm>
#include <cmath>
#include <sndfile.h>
#include <stdexcept>

#include "test_support.hpp"

namespace velmark::testing {
namespace {

int sndfileFormat(TestFormat format) {
  switch (format) {
    case TestFormat::Wav16:
    case TestFormat::Wav16Stereo: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case TestFormat::Wav24: return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    case TestFormat::WavFloat: return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    case TestFormat::Flac16: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case TestFormat::RawS16le: return 0;
  }
  return 0;
}

// Clamping comes first so that an overshoot saturates instead of wrapping in the cast. Both ends
// scale by 32767, so 1.0 gives 32767 and -1.0 gives -32767.
std::int16_t toShort(double value) { return static_cast<std::int16_t>(std::lrint(std::clamp(value, -1.0, 1.0) * 32767)); }

}  // namespace

const char* formatName(TestFormat format) {
  switch (format) {
    case TestFormat::Wav16: return "WAV 16-bit";
    case TestFormat::Wav24: return "WAV 24-bit";
    case TestFormat::WavFloat: return "WAV float";
    case TestFormat::Flac16: return "FLAC";
    case TestFormat::Wav16Stereo: return "WAV stereo";
    case TestFormat::RawS16le: return "raw s16le";
  }
  return "";
}

void writeAudio(const std::string& path, TestFormat format, std::uint32_t rate, const std::vector<double>& signal) {
  if (format == TestFormat::RawS16le) {
    std::string bytes;
    for (const double value : signal) {
      // The unsigned copy makes the shift and mask plain byte extraction: -1.0 becomes -32767, or
      // 0x8001, stored as 01 then 80 whatever the host's byte order.
      const auto sample = static_cast<std::uint16_t>(toShort(value));
      bytes += static_cast<char>(sample & 0xFF);
      bytes += static_cast<char>(sample >> 8);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
      throw std::runtime_error("cannot write " + path);
    }
    return;
  }
  SF_INFO info{};
  info.format = sndfileFormat(format);
  info.channels = format == TestFormat::Wav16Stereo ? 2 : 1;
  info.samplerate = static_cast<int>(rate);
  SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
  if (sound == nullptr) throw std::runtime_error("cannot write " + path);
  std::vector<double> frames;
  for (const double value : signal) {
    frames.push_back(value);
    // Interleaved as libsndfile expects: a signal value of 0.5 becomes the frame 0.5, -0.25.
    if (info.channels == 2) frames.push_back(-0.5 * value);
  }
  // Counted in frames, not samples, so stereo passes the signal's length and not twice that.
  const auto count = static_cast<sf_count_t>(signal.size());
  if (sf_writef_double(sound, frames.data(), count) != count || sf_close(sound) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
}

AudioContent readAudio(const std::string& path, TestFormat format) {
  AudioContent content;
  if (format == TestFormat::RawS16le) {
    const std::string bytes = readFile(path);
    content.channels = 1;
    // A trailing odd byte is left out, since a sample needs both of its bytes.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const auto sample = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
      content.samples.push_back(static_cast<std::int16_t>(sample));
    }
    return content;
  }
  SF_INFO info{};
  SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
  if (sound == nullptr) throw std::runtime_error("cannot read " + path);
  content.format = info.format;
  content.channels = info.channels;
  content.rate = static_cast<std::uint32_t>(info.samplerate);
  // Must be sized before the read, which fills frames times channels doubles through the bare
  // pointer.
  content.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  // Whole numbers scaled by a power of two, or floats: exact in a double either way.
  const sf_count_t got = sf_readf_double(sound, content.samples.data(), info.frames);
  sf_close(sound);
  if (got != info.frames) throw std::runtime_error("cannot read " + path);
  return content;
}

// Copying the whole content keeps format, channels and rate. The caller must keep start + count
// within the content's frames. For stereo, start 2 and count 3 take samples 4 up to but not
// including 10.
AudioContent framesOf(const AudioContent& content, std::uint64_t start, std::uint64_t count) {
  AudioContent part = content;
  const auto channels = static_cast<std::size_t>(content.channels);
  part.samples.assign(content.samples.begin() + static_cast<std::ptrdiff_t>(start * channels),
                      content.samples.begin() + static_cast<std::ptrdiff_t>((start + count) * channels));
  return part;
}

}  // namespace velmark::testing
