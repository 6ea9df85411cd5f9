// Makes the audio of the bundled example: three sent items of 4 s at 16 kHz,
// concatenated (concat.raw), and their play-out through the example's trace
// (concat_dec.raw), both raw s16le. Usage: velmark_make_example TRACE DIR
#include <cstdio>
#include <string>

#include "audio_files.hpp"
#include "playout.hpp"
#include "trace/trace.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: velmark_make_example TRACE DIR\n", stderr);
    return 2;
  }
  velmark::Trace trace;
  if (!velmark::loadValidatedTrace(argv[1], trace)) return 1;
  const std::string dir = argv[2];
  const velmark::testing::SentItems sent = velmark::testing::exampleItems();
  const auto format = velmark::testing::TestFormat::RawS16le;
  velmark::testing::writeAudio(dir + "/concat.raw", format, 16000, sent.samples);
  velmark::testing::writeAudio(dir + "/concat_dec.raw", format, 16000,
                               velmark::testing::simulatePlayout(sent.samples, 16000, velmark::testing::playoutOf(trace)));
  return 0;
}
