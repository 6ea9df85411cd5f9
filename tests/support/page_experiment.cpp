// Makes an experiment for the page's browser test with the play-out simulator: 24
// distinct conditions, healthy ones from a clean network to 35 % loss and seconds of
// delay, and faulty ones (a decoded file of another condition, a trace with a line
// planted in it, a rate that does not fit the items, a decoded file cut short), listed
// ROWS times over in DIR/conditions.csv. Rows from the 24th on are cut only every
// CUT_EVERY-th, so that a large experiment stays quick (0: only the first 24).
//   velmark_page_experiment DIR ROWS CUT_EVERY
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_files.hpp"
#include "playout.hpp"

namespace t = velmark::testing;

namespace {

struct Kind {
  const char* name;
  double jitterMs;
  double loss;
  enum { Healthy, OtherDecoded, PlantedLine, WrongRate, ShortDecoded } fault;
};

// The first five are a small experiment of their own: two healthy, two faulty, one
// heavily impaired.
const Kind kKinds[24] = {
    {"clean", 0, 0, Kind::Healthy},           {"loss-35", 60, 0.35, Kind::Healthy},
    {"swapped-decoded", 40, 0.02, Kind::OtherDecoded}, {"planted-line", 40, 0.02, Kind::PlantedLine},
    {"jitter-1500", 1500, 0.01, Kind::Healthy},
    {"jitter-20", 20, 0, Kind::Healthy},      {"jitter-40", 40, 0, Kind::Healthy},
    {"jitter-80", 80, 0.005, Kind::Healthy},  {"jitter-160", 160, 0.01, Kind::Healthy},
    {"jitter-320", 320, 0.01, Kind::Healthy}, {"jitter-640", 640, 0.02, Kind::Healthy},
    {"loss-1", 40, 0.01, Kind::Healthy},      {"loss-3", 40, 0.03, Kind::Healthy},
    {"loss-5", 40, 0.05, Kind::Healthy},      {"loss-10", 40, 0.10, Kind::Healthy},
    {"loss-20", 40, 0.20, Kind::Healthy},     {"loss-30", 60, 0.30, Kind::Healthy},
    {"same-as-clean", 0, 0, Kind::Healthy},   {"wrong-rate", 40, 0.02, Kind::WrongRate},
    {"short-decoded", 40, 0.02, Kind::ShortDecoded},
    {"jitter-100-loss-8", 100, 0.08, Kind::Healthy}, {"jitter-200-loss-15", 200, 0.15, Kind::Healthy},
    {"jitter-400-loss-25", 400, 0.25, Kind::Healthy}, {"jitter-1000-loss-5", 1000, 0.05, Kind::Healthy},
};

void writeText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: velmark_page_experiment DIR ROWS CUT_EVERY\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const int rows = std::atoi(argv[2]);
  const int cutEvery = std::atoi(argv[3]);
  if (rows < 1 || cutEvery < 0) return 2;
  constexpr std::uint32_t rate = 16000;
  const t::SentItems sent = t::makeSentItems(rate, {2.5, 3, 2.5, 3}, 5);
  t::writeAudio(dir + "/sent.raw", t::TestFormat::RawS16le, rate, sent.samples);
  const std::string items = sent.undoConcat("decoded.raw", {"item1.raw", "item2.raw", "item3.raw", "item4.raw"});
  writeText(dir + "/items.txt", items);
  const double seconds = 12;
  std::vector<std::vector<double>> decoded;
  for (int d = 0; d < 24; ++d) {
    const Kind& k = kKinds[d];
    // The same seed for "clean" and "same-as-clean": one curve under two names.
    const t::Playout playout = t::impairedPlayout(seconds, k.jitterMs, k.loss, k.fault == Kind::Healthy && k.loss == 0 && k.jitterMs == 0 ? 1 : 10 + d);
    std::string trace = playout.text();
    if (k.fault == Kind::PlantedLine) {
      std::size_t at = 0;
      for (int line = 0; line < 300; ++line) at = trace.find('\n', at) + 1;
      // Built anew rather than insert(): GCC 12 at -O3 warns of an overlap insert cannot have.
      trace = trace.substr(0, at) + "\n" + trace.substr(at);
    }
    writeText(dir + "/" + k.name + ".txt", trace);
    decoded.push_back(t::simulatePlayout(sent.samples, rate, playout));
  }
  for (int d = 0; d < 24; ++d) {
    const Kind& k = kKinds[d];
    std::vector<double> own = decoded[static_cast<std::size_t>(k.fault == Kind::OtherDecoded ? 10 : d)];
    if (k.fault == Kind::ShortDecoded) own.resize(own.size() / 2);
    t::writeAudio(dir + "/" + k.name + ".raw", t::TestFormat::RawS16le, rate, own);
  }
  std::string csv = "label,trace,items,fs,decoded,sent,format\n";
  for (int r = 0; r < rows; ++r) {
    const Kind& k = kKinds[r % 24];
    const bool cut = r < 24 || (cutEvery > 0 && r % cutEvery == 0);
    std::string label = k.name;
    if (rows > 24) label = std::string("c").append(std::to_string(r + 1)).append("-").append(k.name);
    const std::string name = k.name;
    csv += label + "," + name + ".txt,items.txt," + (k.fault == Kind::WrongRate ? "32000" : "16000") + "," +
           (cut ? name + ".raw,sent.raw,s16le" : ",,") + "\n";
  }
  writeText(dir + "/conditions.csv", csv);
  return 0;
}
