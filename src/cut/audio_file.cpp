/*
 * Reads and copies audio through one interface with two routes: raw PCM is handled here byte by
 * byte, and files with a header go to the header layer. Opening fills a reader that holds either a
 * raw format or a header handle, and later calls choose the route by whether the header is null. A
 * copy runs from openAudio through startAudioLike and copyFrames to finishAudio, which reports
 * write failures remembered in the writer. readMixed instead gives one summed signal, padded with
 * zeros outside the file.
 */
#include "audio_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "header_audio.hpp"
#include "platform/file_offsets.hpp"
#include "platform/files.hpp"
#include "programs/system_reason.hpp"

namespace velmark::cut {

// After a successful open exactly one of raw and header is set. A reader whose opening failed may
// have neither, and closeReader copes with that.
struct AudioReader {
  std::FILE* file = nullptr;  // owned
  std::optional<RawFormat> raw;
  HeaderFile* header = nullptr;
  AudioInfo info;
};

// A null header means raw output. Once set, failed is never cleared, so finishAudio still sees an
// early write error.
struct AudioWriter {
  std::FILE* file = nullptr;  // borrowed
  HeaderFile* header = nullptr;
  bool failed = false;
};

namespace {

// Pieces of at most this size are copied at a time: the memory of a cut does not
// grow with the file or the item.
constexpr std::size_t kPieceBytes = 1 << 20;

// Each encoding's name (as --raw takes it) and bytes per sample.
struct EncodingInfo {
  RawEncoding encoding;
  const char* name;
  int bytes;
};
constexpr EncodingInfo kEncodings[] = {
    {RawEncoding::S16LE, "s16le", 2}, {RawEncoding::S16BE, "s16be", 2}, {RawEncoding::S24LE, "s24le", 3},
    {RawEncoding::S32LE, "s32le", 4}, {RawEncoding::F32LE, "f32le", 4}, {RawEncoding::F64LE, "f64le", 8},
};

// infoOf uses the enumerator's value as an index, so a row out of order would give another
// encoding's name and sample size.
static_assert(std::ranges::all_of(kEncodings, [](const EncodingInfo& info) {
  return kEncodings[static_cast<std::size_t>(info.encoding)].encoding == info.encoding;
}), "kEncodings lists the encodings in the enumeration's order");

const EncodingInfo& infoOf(RawEncoding encoding) { return kEncodings[static_cast<std::size_t>(encoding)]; }

int sampleBytes(RawEncoding encoding) { return infoOf(encoding).bytes; }

std::uint64_t littleEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  // Starts at the last, most significant byte: 34 12 (hex) becomes 0x12, then 0x1234.
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// One raw sample at full scale 1.0.
double rawSample(RawEncoding encoding, const unsigned char* bytes) {
  switch (encoding) {
    case RawEncoding::S16LE:
      // Going through the 16-bit types restores the sign: 0x8000 becomes -32768 and so -1.0.
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(littleEndian(bytes, 2))) / 32768.0;
    case RawEncoding::S16BE:
      return static_cast<std::int16_t>(static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1])) / 32768.0;
    case RawEncoding::S24LE: {
      // The shift moves the 24-bit sign into bit 31, and dividing by 256 undoes it exactly because
      // the low byte is 0. FF FF FF gives 0xFFFFFF00, which is -256, then -1.
      const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(littleEndian(bytes, 3)) << 8);
      return (value / 256) / 8388608.0;
    }
    case RawEncoding::S32LE:
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(littleEndian(bytes, 4))) / 2147483648.0;
    case RawEncoding::F32LE: {
      const auto bits = static_cast<std::uint32_t>(littleEndian(bytes, 4));
      float value;
      // Copies the bit pattern rather than converting the number. Float samples are not scaled, so
      // values beyond 1.0 stay as they are.
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case RawEncoding::F64LE: {
      const std::uint64_t bits = littleEndian(bytes, 8);
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
  }
  return 0.0;
}

// Callers divide by this, so channels must be at least 1.
std::uint64_t frameBytes(const RawFormat& raw) {
  return static_cast<std::uint64_t>(sampleBytes(raw.encoding)) * static_cast<std::uint64_t>(raw.channels);
}

CopyEnd copyRawFrames(AudioReader& reader, std::uint64_t start, std::uint64_t count, AudioWriter& writer,
                      const std::function<bool(std::uint64_t)>& keepGoing) {
  const std::uint64_t bytesPerFrame = frameBytes(*reader.raw);
  if (!seekFile(reader.file, start * bytesPerFrame)) return CopyEnd::ReadFailed;
  // Whole frames only: at 6 bytes a frame a piece is 174762 frames, or 1048572 bytes. The minimum
  // of 1 keeps the loop moving when a single frame is larger than kPieceBytes.
  const std::uint64_t framesPerPiece = std::max<std::uint64_t>(1, kPieceBytes / bytesPerFrame);
  std::vector<unsigned char> piece(static_cast<std::size_t>(framesPerPiece * bytesPerFrame));
  std::uint64_t done = 0;
  while (done < count) {
    const std::uint64_t frames = std::min(framesPerPiece, count - done);
    const auto bytes = static_cast<std::size_t>(frames * bytesPerFrame);
    // A file that ends early counts as a read failure too; pieces already written stay in the
    // output.
    if (std::fread(piece.data(), 1, bytes, reader.file) != bytes) return CopyEnd::ReadFailed;
    if (std::fwrite(piece.data(), 1, bytes, writer.file) != bytes) {
      writer.failed = true;
      return CopyEnd::WriteFailed;
    }
    done += frames;
    // Also asked after the last piece, so a refusal there gives Stopped although all frames were
    // copied. With count 0 it is never called.
    if (!keepGoing(done)) return CopyEnd::Stopped;
  }
  return CopyEnd::Done;
}

// The range must lie inside the file, since a short read fails; readMixed clips it first.
bool readRawMixed(AudioReader& reader, std::uint64_t start, std::size_t count, double* out) {
  const RawFormat& raw = *reader.raw;
  const std::uint64_t bytesPerFrame = frameBytes(raw);
  if (!seekFile(reader.file, start * bytesPerFrame)) return false;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(count * bytesPerFrame));
  if (std::fread(bytes.data(), 1, bytes.size(), reader.file) != bytes.size()) return false;
  const int size = sampleBytes(raw.encoding);
  const unsigned char* at = bytes.data();
  for (std::size_t frame = 0; frame < count; ++frame) {
    double sum = 0.0;
    // Samples are interleaved, so one pointer walks through all channels. The sum is not averaged:
    // two channels at 1.0 give 2.0.
    for (int channel = 0; channel < raw.channels; ++channel, at += size) sum += rawSample(raw.encoding, at);
    out[frame] = sum;
  }
  return true;
}

}  // namespace

std::optional<RawEncoding> rawEncodingNamed(std::string_view name) {
  for (const EncodingInfo& info : kEncodings) {
    if (name == info.name) return info.encoding;
  }
  return std::nullopt;
}

void closeReader(AudioReader* reader) {
  if (reader == nullptr) return;
  // The header handle was opened on this same FILE, so it is closed while the file is still open.
  closeHeaderFile(reader->header);
  if (reader->file != nullptr) std::fclose(reader->file);
  delete reader;
}

void closeWriter(AudioWriter* writer) {
  if (writer == nullptr) return;
  // The FILE is borrowed and stays open for its owner.
  closeHeaderFile(writer->header);
  delete writer;
}

Reader openAudio(const std::string& path, const std::optional<RawFormat>& raw, std::string& error) {
  return openAudioAs(path, path, raw, error);
}

Reader openAudioAs(const std::string& path, const std::string& shown, const std::optional<RawFormat>& raw,
                   std::string& error) {
  errno = 0;
  std::FILE* file = openFile(path, "rb");
  // Opening a directory for reading can succeed on some platforms, so it is turned into an error
  // here. A failed open that left errno at 0 is reported as EIO below.
  const int reason = file == nullptr ? errno : isDirectory(file) ? EISDIR : 0;
  if (reason != 0 || file == nullptr) {
    if (file != nullptr) std::fclose(file);
    error = "cannot open " + shown + ": " + programs::systemReason(reason != 0 ? reason : EIO);
    return nullptr;
  }
  return openAudioFile(file, shown, raw, error);
}

Reader openAudioFile(std::FILE* file, const std::string& path, const std::optional<RawFormat>& raw, std::string& error) {
  Reader reader(new AudioReader);
  // Ownership passes before anything can fail, so each null return below also closes the file.
  reader->file = file;
  if (raw) {
    std::uint64_t size = 0;
    errno = 0;
    if (!fileSize(reader->file, size)) {
      error = "cannot read " + path + ": " + programs::systemReason(errno != 0 ? errno : EIO);
      return nullptr;
    }
    reader->raw = raw;
    // Division drops an incomplete last frame: 10 bytes at 4 bytes a frame are 2 frames.
    reader->info.frames = size / frameBytes(*raw);
    reader->info.channels = raw->channels;
    reader->info.frameBytes = static_cast<std::uint32_t>(frameBytes(*raw));
    reader->info.format = std::string("raw ") + infoOf(raw->encoding).name;
    return reader;
  }
  reader->header = openHeaderFile(reader->file, path, reader->info, error);
  if (reader->header == nullptr) return nullptr;
  return reader;
}

const AudioInfo& audioInfo(const AudioReader& reader) { return reader.info; }

Writer startAudioLike(const AudioReader& reader, std::FILE* file, std::string& error) {
  Writer writer(new AudioWriter);
  writer->file = file;
  if (reader.header != nullptr) {
    writer->header = startHeaderFileLike(*reader.header, file, error);
    if (writer->header == nullptr) return nullptr;
  }
  return writer;
}

CopyEnd copyFrames(AudioReader& reader, std::uint64_t start, std::uint64_t count, AudioWriter& writer,
                   const std::function<bool(std::uint64_t)>& keepGoing) {
  // The writer must come from startAudioLike on a reader of the same kind: the header route
  // dereferences both handles.
  if (reader.header == nullptr) return copyRawFrames(reader, start, count, writer, keepGoing);
  const CopyEnd end = copyHeaderFrames(*reader.header, start, count, *writer.header, keepGoing);
  if (end == CopyEnd::WriteFailed) writer.failed = true;
  return end;
}

bool finishAudio(AudioWriter& writer) {
  // The header is completed even after an earlier write failure, but the result is still false.
  if (writer.header != nullptr && !finishHeaderFile(*writer.header)) writer.failed = true;
  return !writer.failed;
}

bool readMixed(AudioReader& reader, std::int64_t start, std::size_t count, std::vector<double>& out) {
  // Only the part inside the file is read; the rest is set to 0 (the part inside is
  // not cleared first: the read sets all of it).
  out.resize(count);
  // Capped before the cast so that a huge unsigned frame count cannot turn negative.
  const auto frames = static_cast<std::int64_t>(std::min<std::uint64_t>(reader.info.frames, INT64_MAX));
  const std::int64_t from = std::max<std::int64_t>(start, 0);
  const std::int64_t to = std::min<std::int64_t>(start + static_cast<std::int64_t>(count), frames);
  // Covers a range wholly before or after the file, and count 0.
  if (from >= to) {
    std::fill(out.begin(), out.end(), 0.0);
    return true;
  }
  // With start -100, count 300 and 10000 frames, from is 0 and to is 200: target lies 100 values
  // in, after 100 zeros, and 200 frames are read there.
  double* target = out.data() + (from - start);
  const auto inside = static_cast<std::size_t>(to - from);
  std::fill(out.data(), target, 0.0);
  std::fill(target + inside, out.data() + out.size(), 0.0);
  if (reader.header != nullptr) return readHeaderMixed(*reader.header, static_cast<std::uint64_t>(from), inside, target);
  return readRawMixed(reader, static_cast<std::uint64_t>(from), inside, target);
}

}  // namespace velmark::cut
