// velmark-cut's audio reading and verification on mutated small files. The first
// bytes choose how the rest is read (raw PCM of an encoding and channel count, or a
// file with a header), the rate, the verification's window and lag range, and an
// item; the rest is the file, used as both the decoded and the sent audio. Whatever
// the bytes: no crash, no memory beyond the verification's bound, and a verdict
// that is sound (finite peaks within [-1, 1], lags within the range searched,
// matched frames among those compared, JSON without nan or inf).

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cut/audio_file.hpp"
#include "cut/results.hpp"
#include "cut/verify.hpp"
#include "fuzz_common.hpp"

namespace {

std::uint32_t word(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

const std::string& scratchFile() {
  static const std::string path = "/tmp/fuzz_cut_audio." + std::to_string(getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kControl = 16;
  if (size < kControl) return 0;
  using namespace velmark::cut;
  const std::uint8_t mode = data[0];
  std::optional<RawFormat> raw;
  if ((mode & 0x80) == 0) {
    raw = RawFormat{static_cast<RawEncoding>(mode % 6), 1 + (data[1] % 4)};
  }
  const std::uint32_t rate = std::max<std::uint32_t>(1, word(data + 2));
  VerifySettings settings;
  settings.windowMs = 1 + data[6] % 200;
  settings.maxLagMs = data[7] % 2 == 0 ? data[7] : data[7] * 235.0;  // up to 60000 ms, as the option allows
  settings.toleranceMs = data[8] % 10;
  const std::uint32_t itemStart = word(data + 9) % 4096;
  const std::uint32_t itemLength = (data[13] | data[14] << 8);
  const double offsetMs = (static_cast<double>(data[15]) - 128) / 4;
  {
    std::FILE* file = std::fopen(scratchFile().c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data + kControl, 1, size - kControl, file);
    std::fclose(file);
  }
  std::string error;
  const Reader decoded = openAudio(scratchFile(), raw, error);
  const Reader sent = openAudio(scratchFile(), raw, error);
  if (decoded == nullptr || sent == nullptr) return 0;
  const std::uint32_t fileRate = audioInfo(*decoded).rate != 0 ? audioInfo(*decoded).rate : rate;
  // A steady trace at one offset, a frame of every five played stretched.
  std::vector<NormalFrame> frames;
  const double seconds = std::min(60.0, static_cast<double>(audioInfo(*decoded).frames) / fileRate + 1);
  for (int k = 0; k * 20 < seconds * 1000; ++k) {
    if (k % 5 != 4) frames.push_back({20.0 * k, 20.0 * k + 20, offsetMs});
  }
  ItemToVerify item;
  item.decoded = decoded.get();
  item.sent = sent.get();
  item.start = itemStart;
  item.count = itemLength;
  item.expectedStart = itemStart;
  item.item = {1, static_cast<double>(itemStart), static_cast<double>(itemLength)};
  item.rate = fileRate;
  if (item.start + item.count > audioInfo(*decoded).frames) return 0;  // the run fails such an item before
  VerifyWorkspace work;
  const ItemAlignment a = verifyItem(work, item, frames, settings);
  FUZZ_CHECK(a.framesMatched <= a.framesCompared);
  if (a.lowestPeak) FUZZ_CHECK(std::isfinite(*a.lowestPeak) && *a.lowestPeak >= -1 && *a.lowestPeak <= 1);
  const double reach = std::llround(settings.maxLagMs * fileRate / 1000.0);
  for (const WindowMatch& m : {a.start, a.end}) {
    FUZZ_CHECK(std::isfinite(m.peak) && m.peak >= -1 && m.peak <= 1);
    FUZZ_CHECK(static_cast<double>(std::llabs(m.lag)) <= reach);
  }
  FUZZ_CHECK((a.status == ItemStatus::Ok || a.status == ItemStatus::Misaligned) == a.measured);
  ItemResult result;
  result.verified = true;
  result.alignment = a;
  result.message = a.message;
  std::vector<const ItemAlignment*> all{&a, &a};
  const RunVerdict verdict = judgeRun(all, settings);
  const std::string json = resultJson({TrimItem{1, itemStart, itemLength, "in", "out"}}, {result}, verdict);
  for (const char* bad : {": nan", ": -nan", ": inf", ": -inf"}) FUZZ_CHECK(json.find(bad) == std::string::npos);
  return 0;
}
