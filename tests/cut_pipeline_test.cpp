// velmark-cut at the end of the whole pipeline: sent items, a play-out simulated
// through a trace, velmark -file, then velmark-cut with and without --verify.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "cut_fixture.hpp"
#include "trace/trace.hpp"

namespace velmark {
namespace {

constexpr std::uint32_t kRate = 16000;
const std::vector<double> kItemSeconds = {1.5, 2.0, 1.2};

struct Shape {
  std::string name;
  Playout playout;
};

std::vector<Shape> shapes() {
  return {{"steady", testing::steadyPlayout(5.5, 80)},
          {"jittered", testing::jitteredPlayout(5.5, 7)},
          {"stretched", testing::stretchedPlayout(5.5, 40, 20, 60)}};
}

const char* extension(TestFormat format) {
  return format == TestFormat::RawS16le ? ".raw" : format == TestFormat::Flac16 ? ".flac" : ".wav";
}

int count(const std::string& text, const std::string& what) {
  int found = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

class Pipeline : public Cut {
 protected:
  // Writes the sent and decoded audio of `decodedWith` in `format`, the trace that
  // velmark is given (`mappedWith`) and the undo_concat file, and runs velmark -file
  // at `Fs` into trim.txt. Returns the trim file's lines.
  std::vector<TrimLine> prepare(TestFormat format, const Playout& decodedWith, const Playout& mappedWith,
                                std::uint32_t Fs = kRate, std::vector<double>* sentSignal = nullptr) {
    testing::SentItems sent = testing::makeSentItems(rate, kItemSeconds, 11);
    if (sentSignal != nullptr) sent.samples = *sentSignal;
    const std::string ext = extension(format);
    testing::writeAudio(path("sent" + ext), format, rate, sent.samples);
    testing::writeAudio(path("dec" + ext), format, rate, testing::simulatePlayout(sent.samples, rate, decodedWith));
    dir.write("trace.txt", mappedWith.text());
    dir.write("undo.txt", sent.undoConcat("dec" + ext, {"item1" + ext, "item2" + ext, "item3" + ext}));
    expectRun(run("-file " + std::to_string(Fs) + " trace.txt undo.txt trim.txt"), 0, "", "", "velmark -file");
    return trimLines(file("trim.txt"));
  }
  std::uint32_t rate = kRate;  // of the audio
  RunResult verify(TestFormat format) {
    const std::string raw = format == TestFormat::RawS16le ? "--raw s16le --fs " + std::to_string(rate) + " " : "";
    return cut(raw + "--dry-run --json --verify sent" + extension(format) + " --sent-items undo.txt trim.txt");
  }
};

TEST_F(Pipeline, EveryItemIsTheDecodedSamplesBitForBit) {
  for (const TestFormat format : {TestFormat::RawS16le, TestFormat::Wav16, TestFormat::Wav24, TestFormat::WavFloat,
                                  TestFormat::Flac16, TestFormat::Wav16Stereo}) {
    if (format != TestFormat::RawS16le && cutIsRawOnly()) continue;
    for (const Shape& shape : shapes()) {
      const std::string what = std::string(testing::formatName(format)) + ", " + shape.name;
      const std::vector<TrimLine> lines = prepare(format, shape.playout, shape.playout);
      ASSERT_EQ(lines.size(), 3u) << what;
      std::filesystem::create_directory(dir.path() / "items");
      std::string json = "{\"items\": [";
      for (std::size_t i = 0; i < lines.size(); ++i) {
        json += std::string(i == 0 ? "\n" : ",\n") + "  {\"line\": " + std::to_string(i + 1) + ", \"in\": \"" +
                lines[i].in + "\", \"out\": \"" + lines[i].out + "\", \"start\": " + std::to_string(lines[i].start) +
                ", \"n\": " + std::to_string(lines[i].count) +
                ", \"status\": \"ok\", \"message\": null, \"start_lag_ms\": null, \"end_lag_ms\": null, "
                "\"start_peak\": null, \"end_peak\": null, \"start_lag_samples\": null, \"end_lag_samples\": null}";
      }
      expectRun(cut(std::string(format == TestFormat::RawS16le ? "--raw s16le " : "") + "--json --into items trim.txt"), 0,
                json + "\n]}\n", "", what);
      const AudioContent decoded = testing::readAudio(path(lines[0].in), format);
      for (const TrimLine& line : lines) {
        ASSERT_LE(line.start + line.count, decoded.samples.size() / static_cast<std::size_t>(decoded.channels)) << what;
        EXPECT_EQ(testing::readAudio(path("items/" + line.out), format), testing::framesOf(decoded, line.start, line.count))
            << what << ", " << line.out;
      }
      if (format == TestFormat::RawS16le) {
        // Raw PCM byte for byte as well.
        for (const TrimLine& line : lines) {
          EXPECT_EQ(file("items/" + line.out), file(line.in).substr(2 * line.start, 2 * line.count)) << what;
        }
      }
      if (!cutIsRawOnly()) {
        const RunResult checked = verify(format);
        EXPECT_EQ(checked.status, 0) << what << checked.out << checked.err;
        EXPECT_EQ(count(checked.out, "\"status\": \"ok\""), 3) << what << checked.out;
        EXPECT_EQ(checked.err, "") << what;
      }
      std::filesystem::remove_all(dir.path() / "items");
    }
  }
}

// At 48 kHz the search over every lag runs on summed samples: the right trace still
// verifies, another one is still flagged.
TEST_F(Pipeline, VerificationAt48kHz) {
  SKIP_FOR_RAW_ONLY();
  rate = 48000;
  for (const Shape& shape : shapes()) {
    prepare(TestFormat::Wav16Stereo, shape.playout, shape.playout, rate);
    const RunResult checked = verify(TestFormat::Wav16Stereo);
    EXPECT_EQ(checked.status, 0) << shape.name << checked.out;
    EXPECT_EQ(count(checked.out, "\"status\": \"ok\""), 3) << shape.name << checked.out;
  }
  prepare(TestFormat::Wav16, testing::stretchedPlayout(5.5, 20, 20, 80), testing::steadyPlayout(5.5, 80), rate);
  const RunResult flagged = verify(TestFormat::Wav16);
  EXPECT_EQ(flagged.status, 1) << flagged.out;
  EXPECT_EQ(count(flagged.out, "\"status\": \"misaligned\""), 3) << flagged.out;
}

TEST_F(Pipeline, VerificationFlagsATrimFileOfAnotherTraceOrRate) {
  SKIP_FOR_RAW_ONLY();
  const struct {
    std::string what;
    Playout decodedWith, mappedWith;
    std::uint32_t Fs;
  } cases[] = {
      // A play-out stretched by 20 ms every 0.4 s that the trace does not show: the
      // items drift by 60 ms and more.
      {"another trace", testing::stretchedPlayout(5.5, 20, 20, 80), testing::steadyPlayout(5.5, 80), kRate},
      // Positions mapped at 8 kHz on 16 kHz audio: 150 ms of the 300 ms delay lost.
      {"the wrong rate", testing::steadyPlayout(10, 300), testing::steadyPlayout(10, 300), kRate / 2},
  };
  for (const auto& c : cases) {
    for (const TestFormat format : {TestFormat::Wav16, TestFormat::RawS16le}) {
      prepare(format, c.decodedWith, c.mappedWith, c.Fs);
      const RunResult checked = verify(format);
      EXPECT_EQ(checked.status, 1) << c.what << checked.out;
      EXPECT_EQ(count(checked.out, "\"status\": \"misaligned\""), 3) << c.what << checked.out;
      EXPECT_EQ(checked.err, "") << c.what;
      EXPECT_FALSE(exists("item1.wav") || exists("item1.raw")) << "--dry-run writes nothing";
    }
  }
}

TEST_F(Pipeline, SilenceCannotBeVerified) {
  SKIP_FOR_RAW_ONLY();
  testing::SentItems sent = testing::makeSentItems(kRate, kItemSeconds, 11);
  // The second item opens with 0.6 s of silence, longer than the window.
  std::fill_n(sent.samples.begin() + static_cast<std::ptrdiff_t>(sent.starts[1]), 9600, 0.0);
  const Playout steady = testing::steadyPlayout(5.5, 80);
  const std::vector<TrimLine> lines = prepare(TestFormat::Wav16, steady, steady, kRate, &sent.samples);
  const RunResult checked = cut("--verify sent.wav --sent-items undo.txt trim.txt");
  EXPECT_EQ(checked.status, 0) << "unverifiable is no failure";
  EXPECT_EQ(checked.err, "velmark-cut: trim.txt:2: the window at the item's start is silent\n");
  // The table's row, its runs of blanks read as one.
  std::string rows;
  for (std::size_t k = 0; k < checked.out.size(); ++k) {
    if (checked.out[k] != ' ' || rows.empty() || rows.back() != ' ') rows += checked.out[k];
  }
  const std::string row = "\n2 item2.wav " + std::to_string(lines[1].start) + " " + std::to_string(lines[1].count) +
                          " unverifiable - - - - - -\n";
  EXPECT_NE(rows.find(row), std::string::npos) << checked.out;
  EXPECT_EQ(count(checked.out, " ok "), 2) << checked.out;
  EXPECT_TRUE(exists("item2.wav")) << "the item is cut all the same";
}

TEST_F(Pipeline, VerificationNeedsItsFilesToFit) {
  SKIP_FOR_RAW_ONLY();
  const Playout steady = testing::steadyPlayout(5.5, 80);
  prepare(TestFormat::Wav16, steady, steady);
  dir.write("two.txt", file("undo.txt").substr(0, file("undo.txt").rfind("concat 3")));
  expectRun(cut("--verify sent.wav --sent-items two.txt trim.txt"), 1, "",
            "velmark-cut: two.txt has 2 items, trim.txt 3\n", "fewer sent items");
  expectRun(cut("--verify nothing.wav --sent-items undo.txt trim.txt"), 1, "", "velmark-cut: cannot open nothing.wav\n",
            "no sent file");
  expectRun(cut("--verify sent.wav --sent-items nothing.txt trim.txt"), 1, "", "velmark-cut: cannot open nothing.txt\n",
            "no sent items");
  testing::writeAudio(path("sent48.wav"), TestFormat::Wav16, 48000, std::vector<double>(96000, 0.1));
  const RunResult r = cut("--dry-run --verify sent48.wav --sent-items undo.txt trim.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count(r.err, "sent48.wav has a rate of 48000 Hz, dec.wav 16000 Hz\n"), 3) << r.err;
  EXPECT_FALSE(exists("item1.wav"));
}

}  // namespace
}  // namespace velmark

namespace velmark {
namespace {

const std::string kExamples = VELMARK_EXAMPLES;
// The README's one line, run in a copy of the examples folder.
const std::string kExamplePipeline =
    "\"$VELMARK\" -file 16000 trace.txt undo_concat.txt trim.txt && "
    "\"$CUT\" --raw s16le --fs 16000 --verify concat.raw --sent-items undo_concat.txt trim.txt";

TEST_F(Cut, TheExampleAudioIsTheSimulatorsPlayOutOfTheExampleTrace) {
  Trace trace;
  ASSERT_TRUE(loadValidatedTrace(kExamples + "/trace.txt", trace));
  const testing::SentItems sent = testing::exampleItems();
  testing::writeAudio(path("concat.raw"), TestFormat::RawS16le, 16000, sent.samples);
  testing::writeAudio(path("concat_dec.raw"), TestFormat::RawS16le, 16000,
                      testing::simulatePlayout(sent.samples, 16000, testing::playoutOf(trace)));
  EXPECT_EQ(file("concat.raw"), readFile(kExamples + "/concat.raw"));
  EXPECT_EQ(file("concat_dec.raw"), readFile(kExamples + "/concat_dec.raw"));
  // The items lie where the example's segmentation file says.
  EXPECT_EQ(sent.starts, (std::vector<std::uint64_t>{0, 64000, 128000}));
  EXPECT_EQ(sent.lengths, (std::vector<std::uint64_t>{64000, 64000, 64000}));
}

TEST_F(Cut, TheExamplePipelineInOneLine) {
  SKIP_FOR_RAW_ONLY();
  for (const char* name : {"trace.txt", "undo_concat.txt", "concat.raw", "concat_dec.raw"}) {
    dir.write(name, readFile(kExamples + "/" + name));
  }
  expectRun(runShell(kExamplePipeline, dir.path()), 0,
            "line  out             start   n      status  start_lag_ms  start_lag  start_peak  end_lag_ms  end_lag  end_peak\n"
            "1     item01_dec.raw  1280    64319  ok      0.000         0          1.000       19.938      319      0.934\n"
            "2     item02_dec.raw  65600   64000  ok      0.000         0          1.000       0.000       0        1.000\n"
            "3     item03_dec.raw  129600  63360  ok      0.000         0          1.000       -20.000     -320     1.000\n",
            "", "the example");
  const std::string decoded = file("concat_dec.raw");
  for (const TrimLine& line : trimLines(file("trim.txt"))) {
    EXPECT_EQ(file(line.out), decoded.substr(2 * line.start, 2 * line.count)) << line.out;
  }
}

}  // namespace
}  // namespace velmark
