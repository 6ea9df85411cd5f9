#pragma once
// The records that the audio-file layer and its implementations share.

#include <cstdint>
#include <string>

namespace velmark::cut {

// The sample encodings of raw PCM (a file without a header).
enum class RawEncoding { S16LE, S16BE, S24LE, S32LE, F32LE, F64LE };

// How to read a raw PCM file: its encoding and the samples per frame.
struct RawFormat {
  RawEncoding encoding = RawEncoding::S16LE;
  int channels = 1;
};

// What is known about an open audio file.
struct AudioInfo {
  std::uint64_t frames = 0;      // sample frames: one sample per channel
  int channels = 0;
  std::uint32_t rate = 0;        // samples per second; 0 for raw PCM, which does not say
  std::uint32_t frameBytes = 0;  // bytes a frame takes as it is copied (for speed figures)
  std::string format;            // for messages: "raw s16le", "WAV PCM_24", ...
};

// How a copy ended.
enum class CopyEnd { Done, ReadFailed, WriteFailed, Stopped };

}  // namespace velmark::cut
