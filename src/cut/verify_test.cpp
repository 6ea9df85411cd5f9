#include "verify.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <cstdio>
#include <random>
#include <string>

#include "correlation.hpp"

namespace velmark::cut {
namespace {

std::vector<double> noise(std::size_t count, unsigned seed, double scale = 0.3) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, scale);
  std::vector<double> samples(count);
  for (double& sample : samples) sample = normal(random);
  return samples;
}

TEST(MatchWindow, FindsTheLagOfAShiftedCopy) {
  if (!correlationAvailable()) GTEST_SKIP() << "no FFT library in this build";
  const std::size_t window = 800;
  const std::size_t maxLag = 300;
  const std::vector<double> signal = noise(window + 2 * maxLag, 1);
  for (const std::int64_t shift : {-300, -299, -17, -1, 0, 1, 40, 299, 300}) {
    // The window holds the signal from lag `shift`: found `shift` later in `around`.
    std::vector<double> cut(signal.begin() + static_cast<std::ptrdiff_t>(maxLag) + shift,
                            signal.begin() + static_cast<std::ptrdiff_t>(maxLag + window) + shift);
    for (double& sample : cut) sample *= 0.5;  // a gain changes nothing
    WindowMatch match;
    VerifyWorkspace work;
    ASSERT_TRUE(matchWindow(work, cut, signal, maxLag, match)) << shift;
    EXPECT_EQ(match.lag, shift);
    EXPECT_NEAR(match.peak, 1.0, 1e-4) << shift;
  }
}

TEST(MatchWindow, TheSearchOnSummedSamplesFindsTheFullRateLag) {
  if (!correlationAvailable()) GTEST_SKIP() << "no FFT library in this build";
  const std::size_t window = 2400;
  const std::size_t maxLag = 962;  // not a multiple of the factor
  // Noise smoothed over four samples: most of its energy below a third of the rate.
  const std::vector<double> white = noise(window + 2 * maxLag + 3, 9);
  std::vector<double> signal(window + 2 * maxLag);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = white[i] + white[i + 1] + white[i + 2] + white[i + 3];
  for (const std::size_t factor : {2u, 3u}) {
    for (const std::int64_t shift : {-962, -961, -100, -2, -1, 0, 1, 2, 299, 961, 962}) {
      const std::vector<double> cut(signal.begin() + static_cast<std::ptrdiff_t>(maxLag) + shift,
                                    signal.begin() + static_cast<std::ptrdiff_t>(maxLag + window) + shift);
      WindowMatch match;
      VerifyWorkspace work;
      ASSERT_TRUE(matchWindow(work, cut, signal, maxLag, match, factor)) << shift;
      EXPECT_EQ(match.lag, shift) << "factor " << factor;
      EXPECT_NEAR(match.peak, 1.0, 1e-9) << "the peak is the full-rate correlation";
    }
  }
}

TEST(MatchWindow, UnrelatedSignalsPeakLow) {
  if (!correlationAvailable()) GTEST_SKIP() << "no FFT library in this build";
  WindowMatch match;
  VerifyWorkspace work;
  ASSERT_TRUE(matchWindow(work, noise(8000, 2), noise(8000 + 6400, 3), 3200, match));
  EXPECT_LT(match.peak, 0.1);
  // A copy inverted in sign is no match either.
  std::vector<double> around = noise(1000, 4);
  std::vector<double> cut(around.begin() + 100, around.begin() + 900);
  for (double& sample : cut) sample = -sample;
  ASSERT_TRUE(matchWindow(work, cut, around, 100, match));
  EXPECT_LT(match.peak, 0.2);
}

TEST(MatchWindow, SilenceOnEitherSide) {
  if (!correlationAvailable()) GTEST_SKIP() << "no FFT library in this build";
  WindowMatch match;
  VerifyWorkspace work;
  EXPECT_FALSE(matchWindow(work, std::vector<double>(500, 0.0), noise(700, 5), 100, match));
  EXPECT_FALSE(matchWindow(work, noise(500, 6), std::vector<double>(700, 0.0), 100, match));
  // Below -80 dB of full scale is silence; a quiet signal above it is not.
  EXPECT_FALSE(matchWindow(work, noise(500, 7, 5e-5), noise(700, 7, 5e-5), 100, match));
  std::vector<double> quiet = noise(700, 8, 1e-3);
  EXPECT_TRUE(matchWindow(work, std::vector<double>(quiet.begin() + 100, quiet.begin() + 600), quiet, 100, match));
  EXPECT_EQ(match.lag, 0);
}

// Floats near 4e17 (and doubles near 1e300) overflow a single-precision transform
// and the energies unless scaled: the correlation does not depend on the scale.
TEST(MatchWindow, AnyFiniteScaleGivesTheSameMatch) {
  if (!correlationAvailable()) GTEST_SKIP() << "no FFT library in this build";
  const std::vector<double> signal = noise(1400, 11);
  const std::vector<double> window(signal.begin() + 317, signal.begin() + 1117);
  VerifyWorkspace work;
  WindowMatch plain;
  ASSERT_TRUE(matchWindow(work, window, signal, 300, plain));
  EXPECT_EQ(plain.lag, 17);
  for (const double scale : {4e17, 1e300, 1e-3}) {
    std::vector<double> big = signal;
    for (double& sample : big) sample *= scale;
    WindowMatch match;
    ASSERT_TRUE(matchWindow(work, window, big, 300, match)) << scale;
    EXPECT_EQ(match.lag, plain.lag) << scale;
    EXPECT_NEAR(match.peak, plain.peak, 1e-12) << scale;
  }
}

// A tone matches a period away as well as in place: the place the trace predicts
// is taken; without that preference the first of equal peaks could be any period.
TEST(MatchWindow, ATonePrefersThePredictedPlace) {
  if (!correlationAvailable()) GTEST_SKIP() << "no FFT library in this build";
  std::vector<double> tone(2000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5 * std::sin(2 * 3.141592653589793 * 0.0125 * i);  // 80 samples
  const std::vector<double> window(tone.begin() + 600 + 3, tone.begin() + 1400 + 3);
  VerifyWorkspace work;
  WindowMatch match;
  ASSERT_TRUE(matchWindow(work, window, tone, 600, match));
  EXPECT_EQ(match.lag, 3);
  EXPECT_NEAR(match.peak, 1.0, 1e-9);
  // Searched around another centre (a coarse lag a few ms late), the place the trace
  // predicts is still the one taken, on either side and in the decimated search.
  for (const std::size_t decimation : {1u, 3u}) {
    for (const std::int64_t prefer : {-160, 160}) {
      ASSERT_TRUE(matchWindow(work, window, tone, 600, match, decimation, {prefer}));
      EXPECT_EQ(match.lag, prefer + 3) << decimation;
    }
    // Of the lags allowed only: the nearest a period on.
    ASSERT_TRUE(matchWindow(work, window, tone, 600, match, decimation, {0, 40, 300}));
    EXPECT_EQ(match.lag, 83) << decimation;
  }
  // Noise a period away from the predicted place is found where it is.
  const std::vector<double> signal = noise(2000, 12);
  const std::vector<double> shifted(signal.begin() + 600 + 80, signal.begin() + 1400 + 80);
  ASSERT_TRUE(matchWindow(work, shifted, signal, 600, match));
  EXPECT_EQ(match.lag, 80);
}

TEST(NormalFrames, OnlyFramesWhosePlayOutStepIsTheirTimestampStep) {
  // rtpTs, playTime: 0 and 20 normal; 40 stretched by 5 ms; 60 before a concealed
  // frame; the concealed one; 80 normal at the new offset; 100 before a drop (140).
  const std::vector<std::int64_t> rtpTs = {0, 20, 40, 60, -1, 80, 100, 140, 160};
  const std::vector<double> playTime = {100, 120, 140, 165, 185, 205, 225, 245, 265};
  std::vector<NormalFrame> frames;
  for (std::size_t i = 0; i + 1 < rtpTs.size(); ++i) {
    if (const auto frame = normalFrame(rtpTs[i], playTime[i], rtpTs[i + 1], playTime[i + 1])) frames.push_back(*frame);
  }
  ASSERT_EQ(frames.size(), 4u);
  const double expected[][3] = {{0, 20, 100}, {20, 40, 100}, {80, 100, 125}, {140, 160, 105}};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].sentMs, expected[i][0]) << i;
    EXPECT_EQ(frames[i].endMs, expected[i][1]) << i;
    EXPECT_EQ(frames[i].offsetMs, expected[i][2]) << i;
  }
}

// An item of raw doubles in a temporary file, opened as velmark-cut opens its inputs.
struct RawAudio {
  Reader reader;
  explicit RawAudio(const std::vector<double>& samples) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return;
    std::fwrite(samples.data(), sizeof(double), samples.size(), file);
    std::rewind(file);
    std::string error;
    reader = openAudioFile(file, "item.raw", RawFormat{RawEncoding::F64LE, 1}, error);
  }
};

// Every 20 ms frame of `ms` played at normal speed, where it was sent.
std::vector<NormalFrame> playedInPlace(double ms) {
  std::vector<NormalFrame> frames;
  for (double at = 0; at < ms; at += 20) frames.push_back({at, at + 20, 0});
  return frames;
}

// One second of a 16 kHz item against its decoded copy: the item's verification.
ItemAlignment verifyCopy(const std::vector<double>& sent, const std::vector<double>& decoded) {
  RawAudio sentFile(sent), decodedFile(decoded);
  if (sentFile.reader == nullptr || decodedFile.reader == nullptr) return {};
  const ItemToVerify item{decodedFile.reader.get(), 0, decoded.size(), 0, sentFile.reader.get(),
                          SentItem{1, 0.0, static_cast<double>(sent.size())}, 16000};
  VerifyWorkspace work;
  return verifyItem(work, item, playedInPlace(1000.0 * static_cast<double>(sent.size()) / 16000), VerifySettings{});
}

// Each end's lag is its own: content that sits 2.4 ms late (past the 2 ms tolerance,
// within a hop of the envelope's lag) at only the first or only the last quarter of
// the item is misaligned, with that end's lag; in place at both ends, it is ok.
TEST(VerifyItem, EachEndsLagDecides) {
  if (!correlationAvailable()) GTEST_SKIP() << "no FFT library in this build";
  const std::vector<double> sent = noise(16000, 21);
  const std::int64_t late = 38;  // 2.375 ms
  const auto shifted = [&](std::size_t from, std::size_t to) {
    std::vector<double> decoded = sent;
    for (std::size_t i = from; i < to; ++i) decoded[i] = i >= static_cast<std::size_t>(late) ? sent[i - late] : 0.0;
    return decoded;
  };
  const struct {
    const char* what;
    std::vector<double> decoded;
    ItemStatus status;
    std::int64_t start, end;
  } cases[] = {{"in place", sent, ItemStatus::Ok, 0, 0},
               {"first quarter late", shifted(0, 4000), ItemStatus::Misaligned, late, 0},
               {"last quarter late", shifted(12000, 16000), ItemStatus::Misaligned, 0, late}};
  for (const auto& c : cases) {
    const ItemAlignment result = verifyCopy(sent, c.decoded);
    EXPECT_EQ(result.status, c.status) << c.what << ": " << result.message;
    EXPECT_TRUE(result.measured) << c.what;
    EXPECT_EQ(result.start.lag, c.start) << c.what;
    EXPECT_EQ(result.end.lag, c.end) << c.what;
  }
}

// Quiet content is no evidence: an item whose active level is below -50 dB of full
// scale is unverifiable with its level, whatever the cut holds; one just above is
// compared.
TEST(VerifyItem, TooQuietToVerify) {
  if (!correlationAvailable()) GTEST_SKIP() << "no FFT library in this build";
  const std::vector<double> quiet = noise(16000, 22, 1e-3);  // -60 dB
  ItemAlignment result = verifyCopy(quiet, quiet);
  EXPECT_EQ(result.status, ItemStatus::Unverifiable);
  EXPECT_EQ(result.message, "too quiet to verify: active level \u221260 dB");
  const std::vector<double> audible = noise(16000, 22, 1e-2);  // -40 dB
  result = verifyCopy(audible, audible);
  EXPECT_EQ(result.status, ItemStatus::Ok) << result.message;
}

ItemAlignment measuredAt(double startMs, double endMs, ItemStatus status) {
  ItemAlignment item;
  item.status = status;
  item.measured = true;
  item.rate = 16000;
  item.start = {std::llround(startMs * 16), 1.0, 0.0};
  item.end = {std::llround(endMs * 16), 1.0, 0.0};
  return item;
}

ItemAlignment withStatus(ItemStatus status) {
  ItemAlignment item;
  item.status = status;
  item.rate = 16000;
  return item;
}

// Measured at `ms`, at a sharp peak of its envelopes.
ItemAlignment pinnedAt(double ms, ItemStatus status) {
  ItemAlignment item = measuredAt(ms, ms, status);
  item.pinned = true;
  return item;
}

// The run's findings are by agreement: a minority measured elsewhere does not stop
// decoded-offset, unless its envelopes pin it well away from the shared lag (no whole
// file's offset puts content there); unverifiable items count toward nothing; most
// items flagged at lags that disagree (or most mismatch), or two cut in place with
// their content elsewhere, name a decoded file that does not follow the trace, with
// the spread of their lags.
TEST(JudgeRun, FindingsByAgreement) {
  const ItemAlignment late = measuredAt(10, 10, ItemStatus::Misaligned);
  const ItemAlignment inPlace = measuredAt(0, 0, ItemStatus::Ok);
  const ItemAlignment late30 = pinnedAt(30, ItemStatus::Misaligned);
  const ItemAlignment late14 = pinnedAt(14, ItemStatus::Misaligned);  // within twice the tolerance and a ms of 10
  const ItemAlignment late20 = pinnedAt(20, ItemStatus::Misaligned);
  ItemAlignment cutLate = measuredAt(5, 5, ItemStatus::Misaligned);
  cutLate.misplaced = true;  // its trim line 5 ms late
  // A low rate's readings, to 2.5 ms: 4.1 ms early is ok to that, 4.5 ms is not.
  ItemAlignment roughly = measuredAt(-4.1, -4.1, ItemStatus::Ok);
  ItemAlignment early = measuredAt(-4.5, -4.5, ItemStatus::Misaligned);
  for (ItemAlignment* item : {&roughly, &early}) item->start.precision = item->end.precision = 40;
  const ItemAlignment quiet = withStatus(ItemStatus::Unverifiable);
  const ItemAlignment mismatch = withStatus(ItemStatus::Mismatch);
  const ItemAlignment early80 = measuredAt(-80, -80, ItemStatus::Misaligned);
  const ItemAlignment late40 = measuredAt(40, 45, ItemStatus::Misaligned);
  const ItemAlignment late100 = measuredAt(100, 100, ItemStatus::Misaligned);
  const std::string offset10 =
      "the decoded file is 10.0 ms late against the trace's play-out time 0 (%s items there): a codec delay not "
      "removed, or a file that does not start at play-out time 0";
  const auto offsetText = [&](const char* share) {
    char text[256];
    std::snprintf(text, sizeof text, offset10.c_str(), share);
    return std::string(text);
  };
  const struct {
    const char* what;
    std::vector<const ItemAlignment*> items;
    std::string id, message;
  } cases[] = {
      {"all late", {&late, &late, &late}, "decoded-offset", offsetText("3 of 3")},
      {"one of five in place", {&late, &late, &inPlace, &late, &late}, "decoded-offset", offsetText("4 of 5")},
      {"quiet items beside two late", {&quiet, &late, &quiet, &quiet, &late}, "decoded-offset", offsetText("2 of 2")},
      {"one late of two", {&late, &inPlace}, "", ""},
      {"lags that disagree",
       {&early80, &late40, &inPlace, &late100},
       "wrong-pairing",
       "3 of 4 items do not hold their sent items where the trace puts them (misaligned by -80.0 to 100.0 ms): the "
       "decoded file, the trace or the segmentation file belongs to another condition"},
      {"most mismatch",
       {&mismatch, &inPlace, &mismatch, &quiet},
       "wrong-pairing",
       "2 of 3 items do not hold their sent items: the decoded file, the trace or the segmentation file belongs to "
       "another condition"},
      {"quiet items beside one mismatch", {&quiet, &mismatch, &quiet, &inPlace, &inPlace}, "", ""},
      {"most late, one pinned 20 ms beyond them",
       {&late, &late, &late30, &late, &late},
       "wrong-pairing",
       "5 of 5 items do not hold their sent items where the trace puts them (misaligned by 10.0 to 30.0 ms): the "
       "decoded file, the trace or the segmentation file belongs to another condition"},
      {"most late, one pinned near them", {&late, &late, &late14, &late, &late}, "decoded-offset", offsetText("4 of 5")},
      {"half in place, half 20 ms late",
       {&inPlace, &inPlace, &inPlace, &late20, &late20, &late20},
       "wrong-pairing",
       "3 of 6 items do not hold their sent items where the trace puts them (misaligned by 20.0 to 20.0 ms): the "
       "decoded file, the trace or the segmentation file belongs to another condition"},
      {"two cut late by their trim lines", {&inPlace, &cutLate, &inPlace, &cutLate, &inPlace}, "", ""},
      {"two cut in place early, the rest there to their precision",
       {&roughly, &early, &roughly, &early, &roughly, &roughly},
       "decoded-offset",
       "the decoded file is 4.1 ms early against the trace's play-out time 0 (6 of 6 items there): a codec delay not "
       "removed, or a file that does not start at play-out time 0"},
  };
  for (const auto& c : cases) {
    const RunVerdict verdict = judgeRun(c.items, VerifySettings{});
    if (c.id.empty()) {
      EXPECT_TRUE(verdict.findings.empty()) << c.what << ": " << verdict.findings[0].message;
      continue;
    }
    ASSERT_EQ(verdict.findings.size(), 1u) << c.what;
    EXPECT_EQ(verdict.findings[0].id, c.id) << c.what;
    EXPECT_EQ(verdict.findings[0].message, c.message) << c.what;
  }
}

}  // namespace
}  // namespace velmark::cut
