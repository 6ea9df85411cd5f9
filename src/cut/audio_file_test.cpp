#include "audio_file.hpp"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sndfile.h>

namespace velmark::cut {
namespace {

// A file of `frames` frames of noise over the whole range (and beyond full scale where
// the subtype holds it), written through libsndfile.
std::string writeNoise(const std::string& name, int format, int channels, sf_count_t frames) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return "";
  std::mt19937 random(static_cast<unsigned>(format + channels));
  const bool floating = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT || (format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE;
  if (floating) {
    std::uniform_real_distribution<double> value(-1.5, 1.5);
    std::vector<double> samples(static_cast<std::size_t>(frames * channels));
    for (double& sample : samples) sample = value(random);
    samples[0] = -0.0;
    sf_writef_double(file, samples.data(), frames);
  } else {
    std::uniform_int_distribution<int> value(INT32_MIN, INT32_MAX);
    std::vector<int> samples(static_cast<std::size_t>(frames * channels));
    for (int& sample : samples) sample = value(random);
    samples[0] = INT32_MIN;
    samples[1] = INT32_MAX;
    sf_writef_int(file, samples.data(), frames);
  }
  sf_close(file);
  return path;
}

// libsndfile's own reading as double, the channels summed in order.
std::vector<double> mixedAsDouble(const std::string& path, sf_count_t start, sf_count_t count) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<double> frames(static_cast<std::size_t>(count * info.channels));
  sf_seek(file, start, SEEK_SET);
  sf_readf_double(file, frames.data(), count);
  sf_close(file);
  std::vector<double> mixed(static_cast<std::size_t>(count));
  for (std::size_t frame = 0; frame < mixed.size(); ++frame) {
    double sum = 0.0;
    for (int channel = 0; channel < info.channels; ++channel) sum += frames[frame * static_cast<std::size_t>(info.channels) + static_cast<std::size_t>(channel)];
    mixed[frame] = sum;
  }
  return mixed;
}

// The signal that --verify reads is bit for bit libsndfile's reading as double, in
// every sample type that velmark-cut reads, whatever the number of channels.
TEST(ReadMixed, EqualsLibsndfilesDoublesSummed) {
  if (!headeredFormatsAvailable()) GTEST_SKIP() << "this build reads raw PCM only";
  const struct {
    const char* name;
    int format;
  } formats[] = {
      {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},     {"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
      {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},    {"s16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},    {"s32.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_32},
      {"f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},     {"f64.caf", SF_FORMAT_CAF | SF_FORMAT_DOUBLE},
      {"s16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},  {"s24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
  };
  // Longer than the pieces in which the samples are read.
  const sf_count_t frames = 10000;
  for (const auto& format : formats) {
    for (const int channels : {1, 2, 3}) {
      const std::string name = std::to_string(channels) + "ch-" + format.name;
      const std::string path = writeNoise("velmark-readmixed-" + name, format.format, channels, frames);
      ASSERT_FALSE(path.empty()) << name;
      std::string error;
      const Reader reader = openAudio(path, std::nullopt, error);
      ASSERT_NE(reader, nullptr) << name << ": " << error;
      std::vector<double> mixed;
      // From before the start, across the whole file, to past its end: outside is 0.
      ASSERT_TRUE(readMixed(*reader, -100, static_cast<std::size_t>(frames + 200), mixed)) << name;
      const std::vector<double> expected = mixedAsDouble(path, 0, frames);
      ASSERT_EQ(mixed.size(), static_cast<std::size_t>(frames + 200));
      for (std::size_t i = 0; i < mixed.size(); ++i) {
        const bool inside = i >= 100 && i < static_cast<std::size_t>(frames) + 100;
        const double want = inside ? expected[i - 100] : 0.0;
        ASSERT_EQ(std::memcmp(&mixed[i], &want, sizeof want), 0) << name << " frame " << i << ": " << mixed[i] << " against " << want;
      }
      // A stretch inside, read again into the same buffer.
      ASSERT_TRUE(readMixed(*reader, 4321, 5000, mixed)) << name;
      const std::vector<double> stretch = mixedAsDouble(path, 4321, 5000);
      ASSERT_EQ(std::memcmp(mixed.data(), stretch.data(), stretch.size() * sizeof(double)), 0) << name;
      std::filesystem::remove(path);
    }
  }
}

}  // namespace
}  // namespace velmark::cut
