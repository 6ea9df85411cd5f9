// velmark-cut at the end of the whole pipeline: sent items, a play-out simulated
// through a trace, velmark -file, then velmark-cut with and without --verify.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cut_fixture.hpp"
#include "trace/trace.hpp"

namespace velmark {
namespace {

// Sends three synthetic items through a simulated play-out, lets velmark map them from a trace and
// an undo_concat file, and compares what velmark-cut makes of the resulting trim file with the
// decoded audio. The Pipeline fixture's prepare() must run before verify(), because the two share
// only the files in the test's folder. Mismatches are planted by decoding with one play-out and
// mapping with another, or by giving velmark another rate than the audio's. The later tests spoil
// single inputs, to pin messages, exit statuses and whether items get written. The last ones hold
// the shipped example to the simulator and to its printed table.
constexpr std::uint32_t kRate = 16000;
// At 16 kHz these are 24000, 32000 and 19200 samples, so item 2 begins at sample 24000 and the
// whole lasts 4.7 s, less than the 5.5 s play-outs used with it.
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

// Every format but raw and FLAC falls through to .wav, the 24-bit, float and stereo ones too.
const char* extension(TestFormat format) {
  return format == TestFormat::RawS16le ? ".raw" : format == TestFormat::Flac16 ? ".flac" : ".wav";
}

// The search resumes one character after each match, so overlapping matches count as well: "aa" is
// found twice in "aaa".
int count(const std::string& text, const std::string& what) {
  int found = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

// Each prepare() overwrites the files of the one before, so a verify() judges the latest set, and
// both must be given the same format or the file names differ.
class Pipeline : public Cut {
 protected:
  // Writes the sent and decoded audio of `decodedWith` in `format`, the trace that
  // velmark is given (`mappedWith`) and the undo_concat file, and runs velmark -file
  // at `Fs` into trim.txt. Returns the trim file's lines.
  std::vector<TrimLine> prepare(TestFormat format, const Playout& decodedWith, const Playout& mappedWith,
                                std::uint32_t Fs = kRate, std::vector<double>* sentSignal = nullptr) {
    // The fixed last argument makes each call with the same rate start from the same items.
    testing::SentItems sent = testing::makeSentItems(rate, kItemSeconds, 11);
    if (sentSignal != nullptr) sent.samples = *sentSignal;
    const std::string ext = extension(format);
    testing::writeAudio(path("sent" + ext), format, rate, sent.samples);
    // Audio follows `decodedWith` while the trace written below follows `mappedWith`; passing two
    // different play-outs is how a test makes the trace lie about the audio.
    testing::writeAudio(path("dec" + ext), format, rate, testing::simulatePlayout(sent.samples, rate, decodedWith));
    dir.write("trace.txt", mappedWith.text());
    dir.write("undo.txt", sent.undoConcat("dec" + ext, {"item1" + ext, "item2" + ext, "item3" + ext}));
    // Only velmark hears of `Fs`; the files above are written at `rate`. With 8000 against 16000
    // the positions come out halved.
    expectRun(run("-file " + std::to_string(Fs) + " trace.txt undo.txt trim.txt"), 0, "", "", "velmark -file");
    return trimLines(file("trim.txt"));
  }
  std::uint32_t rate = kRate;  // of the audio
  RunResult verify(TestFormat format) {
    // Raw PCM has no header, so sample format and rate have to be given on the command line; the
    // other formats carry both.
    const std::string raw = format == TestFormat::RawS16le ? "--raw s16le --fs " + std::to_string(rate) + " " : "";
    return cut(raw + "--dry-run --json --verify sent" + extension(format) + " --sent-items undo.txt --trace trace.txt trim.txt");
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
      // Made anew for each format and shape and removed at the end of the round, so no item of an
      // earlier round can satisfy the comparisons below.
      std::filesystem::create_directory(dir.path() / "items");
      // The expected JSON is built whole and compared as text, so field order and spacing count
      // too. This run has no --verify, which is why every measured field is null.
      std::string json = "{\"items\": [";
      for (std::size_t i = 0; i < lines.size(); ++i) {
        json += std::string(i == 0 ? "\n" : ",\n") + "  {\"line\": " + std::to_string(i + 1) + ", \"in\": \"" +
                lines[i].in + "\", \"out\": \"" + lines[i].out + "\", \"start\": " + std::to_string(lines[i].start) +
                ", \"n\": " + std::to_string(lines[i].count) +
                ", \"status\": \"ok\", \"message\": null, \"frames_compared\": null, \"frames_matched\": null, "
                "\"start_lag_ms\": null, \"end_lag_ms\": null, \"start_lag_samples\": null, \"end_lag_samples\": null, "
                "\"lowest_peak\": null, \"similarity\": null, \"start_lag_precision_ms\": null, "
                "\"end_lag_precision_ms\": null}";
      }
      // Plain cutting of raw PCM is run without --fs, as the trim file counts in samples; only
      // verify() passes a rate.
      expectRun(cut(std::string(format == TestFormat::RawS16le ? "--raw s16le " : "") + "--json --into items trim.txt"), 0,
                json + "\n], \"run\": {\"offset_ms\": null, \"findings\": []}}\n", "", what);
      // One read serves all the lines, since prepare() names the same decoded file for every item.
      const AudioContent decoded = testing::readAudio(path(lines[0].in), format);
      for (const TrimLine& line : lines) {
        // Samples are interleaved, so the size is divided by the channels to get frames: 2000
        // stereo samples are 1000 frames. The assertion stops the test before framesOf() is asked
        // for frames past the end.
        ASSERT_LE(line.start + line.count, decoded.samples.size() / static_cast<std::size_t>(decoded.channels)) << what;
        EXPECT_EQ(testing::readAudio(path("items/" + line.out), format), testing::framesOf(decoded, line.start, line.count))
            << what << ", " << line.out;
      }
      if (format == TestFormat::RawS16le) {
        // Raw PCM byte for byte as well.
        for (const TrimLine& line : lines) {
          // Two bytes per sample: a start of 1280 is byte 2560.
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

TEST_F(Pipeline, VerificationFlagsATrimFileOfAnotherTraceOrRate) {
  SKIP_FOR_RAW_ONLY();
  // `decodedWith` shapes the audio, `mappedWith` the trace, `Fs` is velmark's rate, and `finding`
  // is the one finding the run must report.
  const struct {
    std::string what;
    Playout decodedWith, mappedWith;
    std::uint32_t Fs;
    std::string finding;
  } cases[] = {
      // A play-out stretched by 20 ms every 0.4 s that the trace does not show: the
      // content drifts away from where the trace puts it.
      {"another trace", testing::stretchedPlayout(5.5, 20, 20, 80), testing::steadyPlayout(5.5, 80), kRate, "wrong-pairing"},
      // Positions mapped at 8 kHz on 16 kHz audio: each cut starts at half the place
      // where the trace puts its item.
      {"the wrong rate", testing::steadyPlayout(10, 300), testing::steadyPlayout(10, 300), kRate / 2,
       "trim-of-another-trace"},
  };
  for (const auto& c : cases) {
    for (const TestFormat format : {TestFormat::Wav16, TestFormat::RawS16le}) {
      // In the wrong-rate case the 300 ms delay puts item 1 at sample 4800 of the 16 kHz audio,
      // while velmark, told 8000, writes 2400.
      prepare(format, c.decodedWith, c.mappedWith, c.Fs);
      const RunResult checked = verify(format);
      EXPECT_EQ(checked.status, 1) << c.what << checked.out;
      EXPECT_EQ(count(checked.out, "\"status\": \"ok\""), 0) << c.what << checked.out;
      // The quotes around the name keep it from matching inside a longer one.
      EXPECT_EQ(count(checked.out, "\"" + c.finding + "\""), 1) << c.what << checked.out;
      // An id is counted for every finding, so one in total means the expected finding comes
      // without a second, misleading one.
      EXPECT_EQ(count(checked.out, "\"id\": "), 1) << c.what << checked.out;
      EXPECT_FALSE(exists("item1.wav") || exists("item1.raw")) << "--dry-run writes nothing";
    }
  }
}

// What cannot be verified says why, exits 0 and is cut all the same; the others of
// the run verify.
TEST_F(Pipeline, UnverifiableItemsSayWhy) {
  SKIP_FOR_RAW_ONLY();
  const Playout steady = testing::steadyPlayout(5.5, 80);
  const struct {
    std::string what;
    // A null function leaves its input as it is. The 9 ms case sets the length to 144 samples, 144
    // / 16000 s.
    std::function<void(testing::SentItems&)> sent;  // changes the sent items
    std::function<void(Playout&)> trace;             // changes the trace of item 2
    std::string reason;
    std::function<void(std::vector<double>&)> decoded = nullptr;  // changes the decoded audio
  } cases[] = {
      {"a silent sent item", [](testing::SentItems& s) {
         // Covers samples 24000 to 55999, just item 2, so its neighbours still verify.
         std::fill_n(s.samples.begin() + static_cast<std::ptrdiff_t>(s.starts[1]), s.lengths[1], 0.0);
       }, nullptr, "the sent item is silent"},
      {"an item of 9 ms", [](testing::SentItems& s) { s.lengths[1] = 144; }, nullptr, "too short to verify"},
      {"no frame of the item at normal speed", nullptr, [](Playout& p) {
         // Every frame of the second item (1.5 s to 3.5 s) 1 ms longer than it lasts.
         double late = 0;
         // `late` grows after a frame has been moved, so each frame in the range starts 1 ms later
         // than the one before and lasts that much longer. The range opens at 1480 to take in the
         // frame just before the item, and frames after 3500 keep the full delay.
         for (auto& frame : p.frames) {
           frame.playTime += late;
           if (frame.rtpTs >= 1480 && frame.rtpTs < 3500) late += 1;
         }
       }, "none of its frames was played at normal speed"},
      {"a NaN in the sent item", [](testing::SentItems& s) {
         s.samples[s.starts[1] + 100] = std::numeric_limits<double>::quiet_NaN();
       }, nullptr, "the sent item holds samples that are not finite numbers"},
      {"an infinity in the cut", nullptr, nullptr, "the cut holds samples that are not finite numbers",
       [](std::vector<double>& d) { d[1280 + 24000 + 100] = std::numeric_limits<double>::infinity(); }},
  };
  for (const auto& c : cases) {
    testing::SentItems sent = testing::makeSentItems(kRate, kItemSeconds, 11);
    if (c.sent) c.sent(sent);
    Playout playout = steady;
    if (c.trace) c.trace(playout);
    // Float WAV is needed here: integer PCM can hold neither NaN nor infinity.
    testing::writeAudio(path("sent.wav"), TestFormat::WavFloat, kRate, sent.samples);
    std::vector<double> decoded = testing::simulatePlayout(sent.samples, kRate, playout);
    for (double& sample : decoded) {
      if (std::isnan(sample)) sample = 0;  // the decoded file is sound: the NaN is the sent file's
    }
    // Runs after the play-out and the clean-up, so the change reaches the decoded file alone. The
    // infinity goes to sample 25380: 1280 for the 80 ms delay, 24000 for item 2's start, and 100
    // into the item.
    if (c.decoded) c.decoded(decoded);
    testing::writeAudio(path("dec.wav"), TestFormat::WavFloat, kRate, decoded);
    dir.write("trace.txt", playout.text());
    // Written from the changed items, so the shortened length reaches velmark and the cut as well.
    dir.write("undo.txt", sent.undoConcat("dec.wav", {"item1.wav", "item2.wav", "item3.wav"}));
    ASSERT_EQ(run("-file 16000 trace.txt undo.txt trim.txt").status, 0) << c.what;
    const RunResult checked = cut("--json --verify sent.wav --sent-items undo.txt --trace trace.txt trim.txt");
    EXPECT_EQ(checked.status, 0) << c.what << checked.out;
    // The whole of stderr is compared, so items 1 and 3 must stay silent; the 2 is item 2's line
    // in the trim file.
    EXPECT_EQ(checked.err, "velmark-cut: trim.txt:2: " + c.reason + "\n") << c.what;
    EXPECT_EQ(count(checked.out, "\"status\": \"unverifiable\", \"message\": \"" + c.reason + "\""), 1)
        << c.what << checked.out;
    EXPECT_EQ(count(checked.out, "\"status\": \"ok\""), 2) << c.what << checked.out;
    EXPECT_TRUE(exists("item2.wav")) << "the item is cut all the same";
    // A bare nan or inf is not a JSON number and would break parsers of the output; after ": " is
    // where one would be printed as a value.
    for (const char* bad : {"nan", "inf"}) EXPECT_EQ(checked.out.find(std::string(": ") + bad), std::string::npos);
  }
}

TEST_F(Pipeline, VerificationNeedsItsFilesToFit) {
  SKIP_FOR_RAW_ONLY();
  const Playout steady = testing::steadyPlayout(5.5, 80);
  prepare(TestFormat::Wav16, steady, steady);
  // Cutting the text at its last "concat 3" leaves items 1 and 2, against three lines in trim.txt.
  dir.write("two.txt", file("undo.txt").substr(0, file("undo.txt").rfind("concat 3")));
  const std::string tail = " --trace trace.txt trim.txt";
  expectRun(cut("--verify sent.wav --sent-items two.txt" + tail), 1, "",
            "velmark-cut: two.txt has 2 items, trim.txt 3\n", "fewer sent items");
  expectRun(cut("--verify nothing.wav --sent-items undo.txt" + tail), 1, "", "velmark-cut: cannot open nothing.wav: no such file or directory\n",
            "no sent file");
  expectRun(cut("--verify sent.wav --sent-items nothing.txt" + tail), 1, "",
            "velmark-cut: cannot open nothing.txt: no such file or directory\n", "no sent items");
  std::filesystem::create_directory(dir.path() / "folder");
  expectRun(cut("--verify sent.wav --sent-items folder" + tail), 1, "", "velmark-cut: cannot open folder: is a directory\n",
            "sent items that are a folder");
  // The trace is read by velmark's reader, with its messages.
  expectRun(cut("--verify sent.wav --sent-items undo.txt --trace none.txt trim.txt"), 1, "",
            "Failed to open jbmTraceFile: none.txt\nFailed to parse jbmTraceFile: none.txt\n"
            "velmark-cut: cannot verify through the trace none.txt\n",
            "no trace");
  // The fourth value falls from 100 to 90 from one line to the next, which velmark's reader
  // refuses.
  dir.write("bad.txt", "0;0;0;100;0\n1;20;0;90;0\n");
  const RunResult bad = cut("--verify sent.wav --sent-items undo.txt --trace bad.txt trim.txt");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  // Only the closing two lines are pinned; what the reader prints ahead of them is left open.
  EXPECT_TRUE(bad.err.ends_with("Failed to parse jbmTraceFile: bad.txt\n"
                                "velmark-cut: cannot verify through the trace bad.txt\n"))
      << bad.err;
  testing::writeAudio(path("sent48.wav"), TestFormat::Wav16, 48000, std::vector<double>(96000, 0.1));
  const RunResult r = cut("--dry-run --verify sent48.wav --sent-items undo.txt" + tail);
  EXPECT_EQ(r.status, 1);
  // The rates are compared per item, hence one message for each of the three.
  EXPECT_EQ(count(r.err, "sent48.wav has a rate of 48000 Hz, dec.wav 16000 Hz\n"), 3) << r.err;
  // The failing runs above used the same folder without --dry-run, so this also shows that they
  // left no item1.wav behind.
  EXPECT_FALSE(exists("item1.wav"));
}

// A rate whose windows would need more memory than the bound fails the verification
// of its items, naming the rate and the bound; the run goes on and ends.
TEST_F(Pipeline, VerificationMemoryIsBounded) {
  SKIP_FOR_RAW_ONLY();
  dir.write("s.raw", countingRaw(4000));
  dir.write("trace.txt", testing::steadyPlayout(2, 0).text());
  dir.write("u.txt", "concat 1 x 0 y 2000 s.raw a.raw\nconcat 2 x 2000 y 2000 s.raw b.raw\n");
  // The trim file is written by hand, so velmark itself never has to run at the extreme rate used
  // below, the largest 32-bit unsigned value.
  dir.write("t.txt", "astrip -sample -start 0 -n 2000 s.raw a.raw\nastrip -sample -start 2000 -n 2000 s.raw b.raw\n");
  const RunResult r =
      cut("--raw s16le --fs 4294967295 --dry-run --verify s.raw --sent-items u.txt --trace trace.txt t.txt");
  EXPECT_EQ(r.status, 1);
  const std::string message = "verifying at 4294967295 Hz needs ";
  // Two messages for two items: the first failure does not end the run.
  EXPECT_EQ(count(r.err, message), 2) << r.err;
  EXPECT_EQ(count(r.err, " per window, more than the limit of 64 MiB\n"), 2) << r.err;
  EXPECT_EQ(count(r.out, " failed "), 2) << r.out;
}

}  // namespace
}  // namespace velmark

namespace velmark {
namespace {

const std::string kExamples = VELMARK_EXAMPLES;
// The README's one line, run in a copy of the examples folder.
const std::string kExamplePipeline =
    "\"$VELMARK\" -file 16000 trace.txt undo_concat.txt trim.txt && "
    "\"$CUT\" --raw s16le --fs 16000 --verify concat.raw --sent-items undo_concat.txt --trace trace.txt trim.txt";

TEST_F(Cut, TheExampleAudioIsTheSimulatorsPlayOutOfTheExampleTrace) {
  Trace trace;
  ASSERT_TRUE(loadValidatedTrace(kExamples + "/trace.txt", trace));
  const testing::SentItems sent = testing::exampleItems();
  testing::writeAudio(path("concat.raw"), TestFormat::RawS16le, 16000, sent.samples);
  testing::writeAudio(path("concat_dec.raw"), TestFormat::RawS16le, 16000,
                      testing::simulatePlayout(sent.samples, 16000, testing::playoutOf(trace)));
  // Compared byte for byte, so a change to the item generator or the simulator that alters any
  // sample fails here until the example files are made again.
  EXPECT_EQ(file("concat.raw"), readFile(kExamples + "/concat.raw"));
  EXPECT_EQ(file("concat_dec.raw"), readFile(kExamples + "/concat_dec.raw"));
  // The items lie where the example's segmentation file says.
  EXPECT_EQ(sent.starts, (std::vector<std::uint64_t>{0, 64000, 128000}));
  // 64000 samples are 4 s at 16 kHz, and each item starts where the one before ends.
  EXPECT_EQ(sent.lengths, (std::vector<std::uint64_t>{64000, 64000, 64000}));
}

TEST_F(Cut, TheExamplePipelineInOneLine) {
  SKIP_FOR_RAW_ONLY();
  // Copied so that the trim file and the items are written to the test's folder, not among the
  // examples.
  for (const char* name : {"trace.txt", "undo_concat.txt", "concat.raw", "concat_dec.raw"}) {
    dir.write(name, readFile(kExamples + "/" + name));
  }
  // Item 1 ends at 1280 + 64319 = 65599, one sample short of item 2's start, while item 2 ends at
  // 65600 + 64000 = 129600, exactly where item 3 begins.
  expectRun(runShell(kExamplePipeline, dir.path()), 0,
            "line  out             start   n      status  frames  matched  start_lag_ms  start_lag  end_lag_ms  end_lag  lowest_peak\n"
            "1     item01_dec.raw  1280    64319  ok      197     197      0.000         0          0.000       0        1.000\n"
            "2     item02_dec.raw  65600   64000  ok      198     198      0.000         0          0.000       0        1.000\n"
            "3     item03_dec.raw  129600  63360  ok      197     197      0.000         0          0.000       0        1.000\n"
            "offset_ms: 0.000\n",
            "", "the example");
  const std::string decoded = file("concat_dec.raw");
  for (const TrimLine& line : trimLines(file("trim.txt"))) {
    EXPECT_EQ(file(line.out), decoded.substr(2 * line.start, 2 * line.count)) << line.out;
  }
}

}  // namespace
}  // namespace velmark
