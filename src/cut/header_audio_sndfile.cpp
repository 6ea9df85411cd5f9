// Headered audio files through libsndfile. Every byte goes through the stream that
// the caller opened (libsndfile's virtual I/O), so that every failed write is seen.

#include <algorithm>
#include <cctype>
#include <sndfile.h>

#include "audio_file.hpp"
#include "header_audio.hpp"
#include "platform/file_offsets.hpp"

namespace velmark::cut {

namespace {

// The C type in which a subtype's samples pass through unchanged.
enum class SampleType { Short, Int, Float, Double };

bool sampleTypeOf(int format, SampleType& type) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16: type = SampleType::Short; return true;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: type = SampleType::Int; return true;
    case SF_FORMAT_FLOAT: type = SampleType::Float; return true;
    case SF_FORMAT_DOUBLE: type = SampleType::Double; return true;
    default: return false;  // companded, compressed or lossy: no type keeps them bit for bit
  }
}

std::string formatName(int format) {
  SF_FORMAT_INFO major{};
  major.format = format & SF_FORMAT_TYPEMASK;
  SF_FORMAT_INFO minor{};
  minor.format = format & SF_FORMAT_SUBMASK;
  const bool known = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.extension != nullptr;
  std::string name = known ? major.extension : "unknown";
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &minor, sizeof minor) == 0 && minor.name != nullptr) {
    name += std::string(" ") + minor.name;
  }
  return name;
}

}  // namespace

struct HeaderFile {
  std::FILE* file = nullptr;  // borrowed
  SNDFILE* sound = nullptr;
  SF_INFO info{};
  SampleType type = SampleType::Short;
  bool writeFailed = false;
};

namespace {

sf_count_t streamLength(void* user) {
  std::FILE* file = static_cast<HeaderFile*>(user)->file;
  const std::int64_t here = filePosition(file);
  const std::int64_t end = seekFileFrom(file, 0, SEEK_END);
  if (here < 0 || seekFileFrom(file, here, SEEK_SET) < 0) return -1;
  return end;
}

sf_count_t streamSeek(sf_count_t offset, int whence, void* user) {
  return seekFileFrom(static_cast<HeaderFile*>(user)->file, offset, whence);
}

sf_count_t streamRead(void* target, sf_count_t count, void* user) {
  return static_cast<sf_count_t>(std::fread(target, 1, static_cast<std::size_t>(count), static_cast<HeaderFile*>(user)->file));
}

sf_count_t streamWrite(const void* source, sf_count_t count, void* user) {
  HeaderFile* header = static_cast<HeaderFile*>(user);
  const std::size_t written = std::fwrite(source, 1, static_cast<std::size_t>(count), header->file);
  if (written != static_cast<std::size_t>(count)) header->writeFailed = true;
  return static_cast<sf_count_t>(written);
}

sf_count_t streamTell(void* user) { return filePosition(static_cast<HeaderFile*>(user)->file); }

SF_VIRTUAL_IO streamIo{streamLength, streamSeek, streamRead, streamWrite, streamTell};

// Pieces of at most 2^18 samples (1 MiB of int) are copied at a time.
constexpr sf_count_t kPieceSamples = 1 << 18;

template <typename T>
CopyEnd copyAs(HeaderFile& from, std::uint64_t count, HeaderFile& to,
               sf_count_t (*read)(SNDFILE*, T*, sf_count_t), sf_count_t (*write)(SNDFILE*, const T*, sf_count_t),
               const std::function<bool(std::uint64_t)>& keepGoing) {
  const sf_count_t framesPerPiece = std::max<sf_count_t>(1, kPieceSamples / from.info.channels);
  std::vector<T> piece(static_cast<std::size_t>(framesPerPiece * from.info.channels));
  std::uint64_t done = 0;
  while (done < count) {
    const auto frames = static_cast<sf_count_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(framesPerPiece), count - done));
    if (read(from.sound, piece.data(), frames) != frames) return CopyEnd::ReadFailed;
    if (write(to.sound, piece.data(), frames) != frames || to.writeFailed) return CopyEnd::WriteFailed;
    done += static_cast<std::uint64_t>(frames);
    if (!keepGoing(done)) return CopyEnd::Stopped;
  }
  return CopyEnd::Done;
}

}  // namespace

bool headeredFormatsAvailable() { return true; }

const char* formatsNote() {
  return "Audio formats: WAV, W64, RF64, AIFF, FLAC, CAF and the others of libsndfile, and raw PCM (--raw).";
}

HeaderFile* openHeaderFile(std::FILE* file, const std::string& path, AudioInfo& info, std::string& error) {
  auto* header = new HeaderFile;
  header->file = file;
  header->sound = sf_open_virtual(&streamIo, SFM_READ, &header->info, header);
  if (header->sound == nullptr) {
    delete header;
    error = path + " is not an audio file that this build reads (" + kRawNeedsOption + ")";
    return nullptr;
  }
  if (!sampleTypeOf(header->info.format, header->type) || header->info.channels < 1) {
    error = path + " holds " + formatName(header->info.format) + " samples, which cannot be copied bit for bit";
    closeHeaderFile(header);
    return nullptr;
  }
  info.frames = header->info.frames < 0 ? 0 : static_cast<std::uint64_t>(header->info.frames);
  info.channels = header->info.channels;
  info.rate = header->info.samplerate < 0 ? 0 : static_cast<std::uint32_t>(header->info.samplerate);
  info.format = formatName(header->info.format);
  const int sampleBytes = header->type == SampleType::Short ? 2 : header->type == SampleType::Double ? 8 : 4;
  info.frameBytes = static_cast<std::uint32_t>(sampleBytes * header->info.channels);
  return header;
}

HeaderFile* startHeaderFileLike(const HeaderFile& source, std::FILE* file, std::string& error) {
  auto* header = new HeaderFile;
  header->file = file;
  header->type = source.type;
  header->info.format = source.info.format;
  header->info.channels = source.info.channels;
  header->info.samplerate = source.info.samplerate;
  header->sound = sf_open_virtual(&streamIo, SFM_WRITE, &header->info, header);
  if (header->sound == nullptr || header->writeFailed) {
    closeHeaderFile(header);
    error = "cannot start a " + formatName(source.info.format) + " file";
    return nullptr;
  }
  return header;
}

CopyEnd copyHeaderFrames(HeaderFile& from, std::uint64_t start, std::uint64_t count, HeaderFile& to,
                         const std::function<bool(std::uint64_t)>& keepGoing) {
  if (sf_seek(from.sound, static_cast<sf_count_t>(start), SEEK_SET) != static_cast<sf_count_t>(start)) {
    return CopyEnd::ReadFailed;
  }
  switch (from.type) {
    case SampleType::Short: return copyAs<short>(from, count, to, sf_readf_short, sf_writef_short, keepGoing);
    case SampleType::Int: return copyAs<int>(from, count, to, sf_readf_int, sf_writef_int, keepGoing);
    case SampleType::Float: return copyAs<float>(from, count, to, sf_readf_float, sf_writef_float, keepGoing);
    case SampleType::Double: return copyAs<double>(from, count, to, sf_readf_double, sf_writef_double, keepGoing);
  }
  return CopyEnd::ReadFailed;
}

namespace {

// Reads `count` frames in the file's own type and sums each frame's channels, each
// sample times `scale`: the same figures as libsndfile's reading as double (which
// scales integer samples by a power of two, exactly), without its conversion pass
// and a buffer eight bytes a sample: --verify of 1,000 items of a 48 kHz stereo
// 16-bit file takes 0.87 of the time of reading as double (median of 9 runs).
template <typename T>
bool readSummed(HeaderFile& file, std::size_t count, double* out, sf_count_t (*read)(SNDFILE*, T*, sf_count_t),
                double scale) {
  const auto channels = static_cast<std::size_t>(file.info.channels);
  // Small pieces through one small buffer: a fresh buffer of a whole window costs
  // its page faults at every window.
  constexpr std::size_t kPieceFrames = 4096;
  std::vector<T> frames(std::min(count, kPieceFrames) * channels);
  for (std::size_t done = 0; done < count;) {
    const std::size_t piece = std::min(count - done, kPieceFrames);
    if (read(file.sound, frames.data(), static_cast<sf_count_t>(piece)) != static_cast<sf_count_t>(piece)) return false;
    double* target = out + done;
    if (channels == 2) {
      // Two channels in a loop of their own, which the compiler unrolls; the same sums,
      // 0.90 of the time of --verify with the general loop (48 kHz stereo, 9 runs).
      for (std::size_t frame = 0; frame < piece; ++frame) {
        target[frame] =
            (0.0 + static_cast<double>(frames[2 * frame]) * scale) + static_cast<double>(frames[2 * frame + 1]) * scale;
      }
    } else {
      for (std::size_t frame = 0; frame < piece; ++frame) {
        double sum = 0.0;
        for (std::size_t channel = 0; channel < channels; ++channel) {
          sum += static_cast<double>(frames[frame * channels + channel]) * scale;
        }
        target[frame] = sum;
      }
    }
    done += piece;
  }
  return true;
}

}  // namespace

bool readHeaderMixed(HeaderFile& file, std::uint64_t start, std::size_t count, double* out) {
  if (sf_seek(file.sound, static_cast<sf_count_t>(start), SEEK_SET) != static_cast<sf_count_t>(start)) return false;
  switch (file.type) {
    case SampleType::Short: return readSummed<short>(file, count, out, sf_readf_short, 1.0 / 0x8000);
    case SampleType::Int: return readSummed<int>(file, count, out, sf_readf_int, 1.0 / 0x80000000);
    case SampleType::Float: return readSummed<float>(file, count, out, sf_readf_float, 1.0);
    case SampleType::Double: return readSummed<double>(file, count, out, sf_readf_double, 1.0);
  }
  return false;
}

bool finishHeaderFile(HeaderFile& file) {
  // Closing writes the header's final sizes; its status is kept for the caller.
  const int status = sf_close(file.sound);
  file.sound = nullptr;
  return status == 0 && !file.writeFailed;
}

void closeHeaderFile(HeaderFile* file) {
  if (file == nullptr) return;
  if (file->sound != nullptr) sf_close(file->sound);
  delete file;
}

}  // namespace velmark::cut
