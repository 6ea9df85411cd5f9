#pragma once
// A play-out simulator: sent items of distinct signals, concatenated; JBM traces of
// several shapes; and the decoded play-out that each trace describes, so that the
// whole pipeline (velmark -file, then velmark-cut) can be run on known audio.

#include <cstdint>
#include <string>
#include <vector>

namespace velmark::testing {

// One played frame of a trace: its RTP timestamp (-1 for a concealed frame that
// carries none), receive time and play-out time, in ms.
struct PlayedFrame {
  std::int64_t rtpTs = 0;
  double rcvTime = 0;
  double playTime = 0;
};

// A trace of 20 ms frames.
struct Playout {
  std::vector<PlayedFrame> frames;
  // The trace file's text, one "frame;rtpTs;rcvTime;playTime;concealed" line per frame.
  std::string text() const;
  // The play-out time in ms at which the sent time `sentMs` is played, and back: the
  // straight lines between the frames that carry a timestamp (and (-1, -1) before
  // the first), as velmark interpolates; past the last frame, at the sent pace.
  double playTimeOf(double sentMs) const;
  double sentTimeOf(double playMs) const;
};

// Every frame played `delayMs` after it was sent, for `seconds` of sent audio.
Playout steadyPlayout(double seconds, double delayMs);

// Jittered arrival with concealment (lost frames replaced, frames inserted) and
// dropped frames, decided by `seed`; the delay varies from about 40 to 120 ms.
Playout jitteredPlayout(double seconds, std::uint32_t seed);

// A jitter buffer under network jitter and loss: packets of 20 ms each delayed by
// 20 ms plus up to `jitterMs` (uniform) and lost with probability `loss`, decided by
// `seed`. The buffer plays one frame per step: the next one when it has arrived; a
// concealed frame in the place of a lost one; when the next one is late, a concealed
// frame inserted or the last frame stretched by 10 ms; when it holds too much, a
// frame dropped or the next one shortened by 10 ms. Play-out times carry fractions of
// a ms (not whole samples at most rates).
Playout impairedPlayout(double seconds, double jitterMs, double loss, std::uint32_t seed);

// Time-scale stretching: every `everyFrames`-th frame played `stretchMs` longer than
// it lasts, the play-out falling behind by that much each time.
Playout stretchedPlayout(double seconds, int everyFrames, double stretchMs, double delayMs);

// Sent items concatenated: one signal, and where each item lies in it.
struct SentItems {
  std::vector<double> samples;  // full scale 1.0
  std::vector<std::uint64_t> starts;
  std::vector<std::uint64_t> lengths;
  // An undo_concat file of the items: tokens 4 and 6 their start and length, 7 and 8
  // `in` and the item's name from `outs`.
  std::string undoConcat(const std::string& in, const std::vector<std::string>& outs) const;
};

// Items of `itemSeconds` each at `rate`: noise bursts, chirps and tones with short
// silences inside, different in every item (and by `seed`), never silent at an
// item's start or end.
SentItems makeSentItems(std::uint32_t rate, const std::vector<double>& itemSeconds, std::uint32_t seed);

// The decoded play-out: output sample j (at play-out time 1000 j / rate ms) is the
// sent sample at the trace's inverse mapping of that time, 0 outside the signal;
// as long as the trace plays, plus one frame.
std::vector<double> simulatePlayout(const std::vector<double>& sent, std::uint32_t rate, const Playout& playout);

// The decoded play-out, frame by frame, as a decoder makes it: a frame played for as
// long as it lasts is its 20 ms of the sent signal, sample for sample; one played
// longer is time-scaled (its last part repeated), one played shorter is cut short; a
// concealed frame repeats the last frame played, fading; each frame that follows one
// not played at its own pace fades in over 2 ms from the continuation of the one
// before. As long as the trace plays, plus one frame.
std::vector<double> decodeFrameByFrame(const std::vector<double>& sent, std::uint32_t rate, const Playout& playout);

// A codec stand-in: a mild low-pass (zero phase, -6 dB at 0.8 of the Nyquist
// frequency) over the decoded signal.
std::vector<double> codecStandIn(const std::vector<double>& samples);

}  // namespace velmark::testing

namespace velmark {
struct Trace;
}

namespace velmark::testing {

// The play-out of a trace that velmark read and validated.
Playout playoutOf(const Trace& trace);

// The sent items of the bundled example: three of 4 s at 16 kHz.
SentItems exampleItems();

}  // namespace velmark::testing
