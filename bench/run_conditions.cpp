// Makes an experiment for bench/velmark_run.sh with the project's play-out simulator:
// DISTINCT conditions (sent items, a trace, the decoded play-out through it, its
// segmentation file), listed ROWS times over in conditions.csv as rows of their own.
//   velmark_run_conditions DIR ROWS DISTINCT MINUTES RATE CHANNELS ITEMS
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_files.hpp"
#include "playout.hpp"

namespace t = velmark::testing;

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fputs("usage: velmark_run_conditions DIR ROWS DISTINCT MINUTES RATE CHANNELS ITEMS\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const int rows = std::atoi(argv[2]);
  const int distinct = std::atoi(argv[3]);
  const double seconds = std::atof(argv[4]) * 60;
  const auto rate = static_cast<std::uint32_t>(std::atoi(argv[5]));
  const int channels = std::atoi(argv[6]);
  const int items = std::atoi(argv[7]);
  if (rows < 1 || distinct < 1 || seconds <= 0 || rate == 0 || (channels != 1 && channels != 2) || items < 1) return 2;
  const t::TestFormat format = channels == 2 ? t::TestFormat::Wav16Stereo : t::TestFormat::Wav16;
  // Items fill the sent audio, a little shorter than the trace.
  const std::vector<double> itemSeconds(static_cast<std::size_t>(items), (seconds - 2) / items);
  const t::SentItems sent = t::makeSentItems(rate, itemSeconds, 7);
  t::writeAudio(dir + "/sent.wav", format, rate, sent.samples);
  std::vector<std::string> outs;
  for (int k = 1; k <= items; ++k) outs.push_back("item" + std::to_string(k) + ".wav");
  for (int d = 0; d < distinct; ++d) {
    // Network profiles in turn: jittered with loss, time-scaled, steady; decoded by
    // resampling through the trace or frame by frame, through the codec stand-in.
    const t::Playout playout = d % 3 == 0   ? t::jitteredPlayout(seconds, 100 + d)
                               : d % 3 == 1 ? t::stretchedPlayout(seconds, 40 + d, 20, 60)
                                            : t::steadyPlayout(seconds, 40 + d);
    const std::string name = "condition" + std::to_string(d);
    std::FILE* trace = std::fopen((dir + "/" + name + ".txt").c_str(), "wb");
    const std::string text = playout.text();
    std::fwrite(text.data(), 1, text.size(), trace);
    std::fclose(trace);
    const std::vector<double> decoded = d % 2 == 0 ? t::codecStandIn(t::simulatePlayout(sent.samples, rate, playout))
                                                   : t::decodeFrameByFrame(sent.samples, rate, playout);
    t::writeAudio(dir + "/" + name + ".wav", format, rate, decoded);
    std::FILE* undo = std::fopen((dir + "/" + name + "_items.txt").c_str(), "wb");
    const std::string lines = sent.undoConcat(name + ".wav", outs);
    std::fwrite(lines.data(), 1, lines.size(), undo);
    std::fclose(undo);
  }
  std::FILE* csv = std::fopen((dir + "/conditions.csv").c_str(), "wb");
  std::fputs("label,trace,items,fs,decoded,sent\n", csv);
  for (int r = 0; r < rows; ++r) {
    const std::string name = "condition" + std::to_string(r % distinct);
    std::fprintf(csv, "row%03d,%s.txt,%s_items.txt,%u,%s.wav,sent.wav\n", r, name.c_str(), name.c_str(), rate, name.c_str());
  }
  std::fclose(csv);
  return 0;
}
