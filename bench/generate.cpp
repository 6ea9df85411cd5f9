// Writes a realistic long JBM trace and a matching undo_concat file, reproducibly
// from a seed: 20 ms frames, network jitter with bursts, lost frames played as
// concealment (rtpTs -1, rcvTime -1), a 32-bit RTP wrap in the middle, and play-out
// that stretches (an underrun inserts a concealed frame) and shrinks (a late frame is
// dropped). SHAPE picks how the lines are written, as decoders write them:
//   plain     five fields, playTime with 3 decimals (the default)
//   dec0      playTime without decimals       dec6    with 6 decimals
//   crlf      CRLF line ends                  header  a 10,000-line comment header
//   sixth     a sixth field (";126")          extra   four more fields, numeric and text
//   blanks    a blank after every ';'         rcvfrac rcvTime with a fraction ("96.250")
//   mix       a sixth field, CRLF and a 200-line header
//   wide      four more fields that take the lines to about 65 bytes
//   long      twelve more fields: lines of 120 to 150 bytes
//   mixed     each line plain, wide, long, CRLF or with blanks, chosen from the seed
//   stepback  the second-last frame's timestamp written 3 * 2^31 too high: the last
//             one reads as a wrap, yet steps back from it
//   random    each line in a shape chosen from the seed
//
//   velmark_generate FRAMES ITEMS SEED TRACE_OUT UNDO_CONCAT_OUT [SHAPE]

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

struct Shape {
  int decimals = 3;
  bool crlf = false;
  int headerLines = 0;
  const char* tail = "";  // after the fifth field
  bool blanks = false;
  bool rcvFraction = false;
  bool stepBack = false;
};

bool shapeNamed(const std::string& name, Shape& shape) {
  if (name == "plain") return true;
  if (name == "dec0") return shape.decimals = 0, true;
  if (name == "dec6") return shape.decimals = 6, true;
  if (name == "crlf") return shape.crlf = true, true;
  if (name == "header") return shape.headerLines = 10000, true;
  if (name == "sixth") return shape.tail = ";126", true;
  if (name == "extra") return shape.tail = ";126;7.25;ok;-3", true;
  if (name == "blanks") return shape.blanks = true, true;
  if (name == "rcvfrac") return shape.rcvFraction = true, true;
  if (name == "stepback") return shape.stepBack = true, true;
  if (name == "wide") return shape.tail = ";12600;7.250;late;-3.500", true;
  if (name == "long") {
    shape.tail = ";1260;7.250;late;-3.5;0.125;jitter=12.5;4;16000;1;buffer_depth=120;underrun=0;clock=48000;x";
    return true;
  }
  if (name == "mix") return shape.tail = ";126", shape.crlf = true, shape.headerLines = 200, true;
  return false;
}

// One line of the trace in the given shape.
void writeLine(std::FILE* out, const Shape& shape, std::int64_t frame, std::int64_t rtp, std::int64_t rcv,
               double play, int concealed) {
  const char* gap = shape.blanks ? " " : "";
  if (shape.rcvFraction && rcv >= 0) {
    std::fprintf(out, "%" PRId64 ";%s%" PRId64 ";%s%" PRId64 ".250;%s%.*f;%s%d%s%s", frame, gap, rtp, gap, rcv, gap,
                 shape.decimals, play, gap, concealed, shape.tail, shape.crlf ? "\r\n" : "\n");
  } else {
    std::fprintf(out, "%" PRId64 ";%s%" PRId64 ";%s%" PRId64 ";%s%.*f;%s%d%s%s", frame, gap, rtp, gap, rcv, gap,
                 shape.decimals, play, gap, concealed, shape.tail, shape.crlf ? "\r\n" : "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Shape shape;
  const std::string shapeName = argc == 7 ? argv[6] : "plain";
  const bool randomShape = shapeName == "random";
  const bool mixedShape = shapeName == "mixed";
  if ((argc != 6 && argc != 7) || (!randomShape && !mixedShape && !shapeNamed(shapeName, shape))) {
    std::fprintf(stderr, "usage: velmark_generate FRAMES ITEMS SEED TRACE_OUT UNDO_CONCAT_OUT [SHAPE]\n");
    return 2;
  }
  const char* const shapes[] = {"plain", "dec0", "dec6", "crlf", "sixth", "extra", "blanks", "rcvfrac"};
  const char* const mixed[] = {"plain", "wide", "long", "crlf", "blanks"};
  const std::int64_t frames = std::strtoll(argv[1], nullptr, 10);
  const std::int64_t items = std::strtoll(argv[2], nullptr, 10);
  std::mt19937_64 rng(std::strtoull(argv[3], nullptr, 10));
  std::FILE* trace = std::fopen(argv[4], "w");
  std::FILE* undo = std::fopen(argv[5], "w");
  if (!trace || !undo) {
    std::perror("velmark_generate");
    return 1;
  }

  constexpr std::int64_t kWrap = std::int64_t{1} << 32;
  // Start so that the sender's 32-bit millisecond clock wraps half-way through.
  const std::int64_t firstRtp = kWrap - frames / 2 * 20;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::fprintf(trace, "# JBM trace, %" PRId64 " frames of 20 ms\n# frame;rtpTs;rcvTime;playTime;concealed\n", frames);
  for (int i = 0; i < shape.headerLines; ++i) std::fprintf(trace, "# decoder log line %d: settings and warnings\n", i);

  double play = 120.0;
  int burst = 0;
  std::int64_t sent = 0;  // frames sent so far
  for (std::int64_t frame = 0; frame < frames; ++frame) {
    if (randomShape) {
      shape = Shape{};
      shapeNamed(shapes[rng() % 8], shape);
    }
    if (mixedShape) {
      shape = Shape{};
      shapeNamed(mixed[rng() % 5], shape);
    }
    if (burst == 0 && unit(rng) < 0.002) burst = 5 + static_cast<int>(unit(rng) * 20);
    const double jitter = burst > 0 ? 60.0 + unit(rng) * 80.0 : unit(rng) * 15.0;
    if (burst > 0) --burst;
    const std::int64_t sendTime = sent * 20;
    const auto received = static_cast<std::int64_t>(static_cast<double>(sendTime) + 30.0 + jitter);
    const bool glitch = shape.stepBack && frame == frames - 2;
    const double roll = glitch ? 1.0 : unit(rng);
    if (roll < 0.01) {
      // Lost in the network: its slot is played as concealment.
      writeLine(trace, shape, frame, -1, -1, play, 1);
      ++sent;
    } else if (!glitch && (roll < 0.013 || static_cast<double>(received) > play)) {
      // Underrun or a deliberate stretch: play a concealed frame, the next one later.
      writeLine(trace, shape, frame, -1, -1, play, 1);
      if (static_cast<double>(received) > play + 20.0) play = static_cast<double>(received) - 20.0;
    } else if (roll < 0.016 && sent + 1 < frames) {
      // Shrink: this frame is dropped, the following one is played in its place.
      ++sent;
      const std::int64_t rtp = (firstRtp + sent * 20) % kWrap;
      const double late = static_cast<double>(received) + 20.0;
      if (late > play) play = late;
      writeLine(trace, shape, frame, rtp, static_cast<std::int64_t>(late), play, 0);
      ++sent;
    } else {
      std::int64_t rtp = (firstRtp + sent * 20) % kWrap;
      if (glitch) rtp += 3 * (kWrap / 2);
      writeLine(trace, shape, frame, rtp, received, play, 0);
      ++sent;
    }
    play += 20.0 + (unit(rng) - 0.5) * 0.5;
  }

  // Items of equal length back to back over the sent timeline (unwrapped), at 16 kHz.
  const double first = static_cast<double>(firstRtp) / 1000.0 * 16000.0;
  const double total = static_cast<double>((sent - 1) * 20) / 1000.0 * 16000.0;
  const double length = total / static_cast<double>(items);
  for (std::int64_t i = 0; i < items; ++i) {
    std::fprintf(undo, "astrip -sample -start %.0f -n %.0f concat_dec.raw item%05" PRId64 "_dec.raw\n",
                 first + length * static_cast<double>(i), length, i);
  }
  const bool ok = std::fclose(trace) == 0 && std::fclose(undo) == 0;
  return ok ? 0 : 1;
}
