/*
 * Generates play-out schedules and sent signals, and renders the signals through the schedules. A
 * schedule is a list of frames in play order, where rtpTs -1 marks a concealed one; the generators
 * fill it, and pointsOf reduces it to pairs of sent and play time that interpolate reads in either
 * direction. simulatePlayout renders by that mapping alone, while decodeFrameByFrame also imitates
 * concealment, stretching and crossfades. The random generators own a seeded engine, so adding or
 * reordering a draw changes everything generated after it.
 */
#include "playout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

namespace velmark::testing {
namespace {

constexpr double kFrameMs = 20.0;

// The usable points of the trace, (-1, -1) first, as velmark walks them.
std::vector<std::pair<double, double>> pointsOf(const Playout& playout) {
  // The starting point gives times before the first played frame a segment to fall on.
  std::vector<std::pair<double, double>> points{{-1.0, -1.0}};
  for (const PlayedFrame& frame : playout.frames) {
    if (frame.rtpTs != -1) points.emplace_back(static_cast<double>(frame.rtpTs), frame.playTime);
  }
  return points;
}

// Forward maps sent time to play time, otherwise the reverse. The keys must not decrease along the
// points, as the search relies on their order. With points (0, 80) and (20, 110), sent 10 gives
// play 95, and play 95 gives sent 10.
double interpolate(const std::vector<std::pair<double, double>>& points, double x, bool forward) {
  const auto key = [forward](const std::pair<double, double>& p) { return forward ? p.first : p.second; };
  const auto value = [forward](const std::pair<double, double>& p) { return forward ? p.second : p.first; };
  // Past the last point time runs at normal speed: after (20, 110), sent 30 gives play 120.
  if (x >= key(points.back())) return value(points.back()) + (x - key(points.back()));
  std::size_t low = 0;
  std::size_t high = points.size() - 1;
  // Narrows to neighbouring points with key(low) <= x < key(high) for x from -1 up. Taking the
  // upper half on equality picks the later of two equal keys, which keeps the divisor below from
  // being zero.
  while (high - low > 1) {
    const std::size_t mid = (low + high) / 2;
    (key(points[mid]) <= x ? low : high) = mid;
  }
  const double share = (x - key(points[low])) / (key(points[high]) - key(points[low]));
  return value(points[low]) + share * (value(points[high]) - value(points[low]));
}

}  // namespace

// The first column is the position in play order, not the sent frame's number. Receive times are
// rounded to whole milliseconds and play times to a tenth, so the text can hold less precision
// than the frames.
std::string Playout::text() const {
  std::string text = "# frame;rtpTs;rcvTime;playTime;concealed\n";
  char line[128];
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const PlayedFrame& f = frames[k];
    std::snprintf(line, sizeof line, "%zu;%lld;%.0f;%.1f;%d\n", k, static_cast<long long>(f.rtpTs), f.rcvTime,
                  f.playTime, f.rtpTs == -1 ? 1 : 0);
    text += line;
  }
  return text;
}

double Playout::playTimeOf(double sentMs) const { return interpolate(pointsOf(*this), sentMs, true); }

double Playout::sentTimeOf(double playMs) const { return interpolate(pointsOf(*this), playMs, false); }

Playout steadyPlayout(double seconds, double delayMs) {
  Playout playout;
  // A partly covered frame still counts: 0.05 s gives frames sent at 0, 20 and 40 ms.
  for (int k = 0; k * kFrameMs < seconds * 1000; ++k) {
    const double sent = k * kFrameMs;
    playout.frames.push_back({static_cast<std::int64_t>(sent), sent + delayMs / 2, sent + delayMs});
  }
  return playout;
}

// Walks the sent frames with a play clock that starts 80 ms behind. An insertion moves the clock
// but not k, so the lag grows by 20 ms; a drop moves k but not the clock, so it shrinks by 20 ms.
Playout jitteredPlayout(double seconds, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  Playout playout;
  double play = 80.0;
  for (int k = 0; k * kFrameMs < seconds * 1000;) {
    const double sent = k * kFrameMs;
    const double late = play - sent;  // how far the play-out lags behind the sent time
    const double roll = chance(random);
    // One roll decides the whole step. Insertion has a 2% chance, raised to 10% when the lag is
    // below 40 ms; a drop takes the next 2%, or rolls up to 0.2 when the lag is above 120 ms. This
    // pulls the lag back towards the middle.
    if (roll < 0.02 || (late < 40 && roll < 0.1)) {
      // The buffer runs low: a concealed frame is inserted, the play-out falls behind.
      playout.frames.push_back({-1, -1, play});
    } else if (roll < 0.04 || (late > 120 && roll < 0.2)) {
      ++k;  // the buffer runs high: a frame is dropped, the play-out catches up
      continue;
    } else {
      const bool lost = roll > 0.985;  // lost in transit, concealed in its place
      // Places the arrival between 5 ms after sending and 5 ms before playing: a lag of 80 ms
      // gives play - 75 to play - 5. With a lag of 10 ms or less it is play - 5.
      const double arrival = play - 5 - chance(random) * (late - 10 > 0 ? late - 10 : 0);
      playout.frames.push_back({lost ? -1 : static_cast<std::int64_t>(sent), lost ? -1 : std::floor(arrival), play});
      ++k;
    }
    play += kFrameMs;
  }
  return playout;
}

// Draws the network's behaviour for all frames first, then plays them out. Each pass of the loop
// consumes a sent frame, advances the play clock, or both, so waiting ends once the clock reaches
// the awaited arrival.
Playout impairedPlayout(double seconds, double jitterMs, double loss, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  const int count = static_cast<int>(seconds * 1000 / kFrameMs);
  std::vector<double> arrival(static_cast<std::size_t>(count));
  std::vector<bool> lost(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    // With more than 20 ms of jitter a frame can arrive before its predecessor. Lost frames get a
    // time too, which the look-ahead to the next frame uses even when that one is also lost.
    arrival[static_cast<std::size_t>(k)] = k * kFrameMs + 20 + jitterMs * chance(random);
    lost[static_cast<std::size_t>(k)] = chance(random) < loss;
  }
  // The buffer aims at the delay that most packets meet, and starts once it is met.
  const double target = 30 + 0.8 * jitterMs;
  Playout playout;
  // Later steps are 10 or 20 ms, so the fraction of the first play time stays with all the others.
  double play = target + 0.3;
  int k = 0;
  while (k < count) {
    const auto at = static_cast<std::size_t>(k);
    const double late = play - k * kFrameMs;  // the buffer's delay
    // A loss is settled once the next frame's arrival time has passed, or at once for the final
    // frame; until then it is treated like a late frame below.
    if (lost[at] && (k + 1 == count || arrival[at + 1] <= play)) {
      playout.frames.push_back({-1, -1, play});  // concealed in the lost frame's place
      ++k;
      play += kFrameMs;
      continue;
    }
    if (lost[at] || arrival[at] > play) {
      // Not there yet: the play-out falls behind, by a concealed frame or by the last
      // frame played stretched.
      if (!playout.frames.empty() && playout.frames.back().rtpTs >= 0 && chance(random) < 0.5) {
        // No frame is added: the longer gap before the next entry is what stretches the last one,
        // and repeated passes can stretch it further.
        play += 10;
      } else {
        playout.frames.push_back({-1, -1, play});
        play += kFrameMs;
      }
      continue;
    }
    // With 50 ms of jitter the target is 70, so the lag must exceed 110: two insertions lift it
    // from 70.3 to 110.3. The next frame must be at hand, so that catching up doesn't run into a
    // gap.
    if (late > target + 40 && k + 1 < count && !lost[at + 1] && arrival[at + 1] <= play) {
      if (chance(random) < 0.5) {
        ++k;  // dropped: the play-out catches up by a frame
        continue;
      }
      playout.frames.push_back({static_cast<std::int64_t>(k * kFrameMs), std::floor(arrival[at]), play});
      ++k;
      play += kFrameMs - 10;  // shortened
      continue;
    }
    playout.frames.push_back({static_cast<std::int64_t>(k * kFrameMs), std::floor(arrival[at]), play});
    ++k;
    play += kFrameMs;
  }
  return playout;
}

Playout stretchedPlayout(double seconds, int everyFrames, double stretchMs, double delayMs) {
  Playout playout;
  for (int k = 0; k * kFrameMs < seconds * 1000; ++k) {
    const double sent = k * kFrameMs;
    // The integer division makes the delay grow in steps. With everyFrames 50 and stretchMs 10,
    // frames 0 to 49 get no extra delay and frame 50 gets 10 ms, so frame 49 lasts 30 ms.
    // everyFrames must not be zero.
    const double play = delayMs + sent + stretchMs * (k / everyFrames);
    playout.frames.push_back({static_cast<std::int64_t>(sent), std::floor(play - delayMs / 2), play});
  }
  return playout;
}

// Starts and lengths are in samples, and outs needs a name for every item.
std::string SentItems::undoConcat(const std::string& in, const std::vector<std::string>& outs) const {
  std::string text;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    text += "concat " + std::to_string(i + 1) + " x " + std::to_string(starts[i]) + " y " +
            std::to_string(lengths[i]) + " " + in + " " + outs[i] + "\n";
  }
  return text;
}

SentItems makeSentItems(std::uint32_t rate, const std::vector<double>& itemSeconds, std::uint32_t seed) {
  SentItems items;
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 0.2);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double fs = rate;
  for (std::size_t item = 0; item < itemSeconds.size(); ++item) {
    items.starts.push_back(items.samples.size());
    const auto length = static_cast<std::uint64_t>(std::llround(itemSeconds[item] * fs));
    items.lengths.push_back(length);
    // Pieces of 150 to 400 ms: noise, a chirp, a tone, or (never first or last) silence.
    std::uint64_t done = 0;
    int piece = 0;
    while (done < length) {
      // The final piece is cut to what remains, so the item has exactly its rounded length.
      const auto size = std::min<std::uint64_t>(length - done, static_cast<std::uint64_t>((0.15 + 0.25 * uniform(random)) * fs));
      const bool last = done + size >= length;
      // Noise opens an item and a chirp closes it, so neither end is silent; an item of a single
      // piece is noise. The draw happens for middle pieces alone.
      const int kind = piece == 0 ? 0 : last ? 1 : static_cast<int>(uniform(random) * 4);
      const double low = 100 + 900 * uniform(random) + 50.0 * static_cast<double>(item);
      const double high = low + 500 + 3000 * uniform(random);
      double phase = 0;
      for (std::uint64_t i = 0; i < size; ++i) {
        const double t = static_cast<double>(i) / fs;
        double value = 0;
        if (kind == 0) {
          value = noise(random);
        } else if (kind == 1) {
          const double f = low + (high - low) * static_cast<double>(i) / static_cast<double>(size);
          // Summing the phase keeps the sweep at f. Taking the sine of 2 pi f t with a changing f
          // would sweep twice as fast.
          phase += 2 * std::numbers::pi * f / fs;
          value = 0.5 * std::sin(phase);
        } else if (kind == 2) {
          value = 0.4 * std::sin(2 * std::numbers::pi * low * t) + 0.1 * noise(random);
        }  // kind 3: silence
        // The noise is unbounded, so it is held just inside full scale.
        items.samples.push_back(std::clamp(value, -0.99, 0.99));
      }
      done += size;
      ++piece;
    }
  }
  return items;
}

// Finds for each output sample the sent sample due at that time. Concealed frames are no points,
// so the time around them is spread out: with sent 0 played at 80 and sent 20 at 120, the 40 ms
// between run at half speed. The playout must have at least one frame.
std::vector<double> simulatePlayout(const std::vector<double>& sent, std::uint32_t rate, const Playout& playout) {
  const double endMs = playout.frames.back().playTime + kFrameMs;
  const auto length = static_cast<std::size_t>(std::ceil(endMs * rate / 1000.0));
  std::vector<double> played(length, 0.0);
  const std::vector<std::pair<double, double>> points = pointsOf(playout);
  for (std::size_t j = 0; j < length; ++j) {
    const double sentMs = interpolate(points, 1000.0 * static_cast<double>(j) / rate, false);
    // The small addition keeps a product that lands just below a whole number, such as
    // 159.9999999999, from falling to the sample before. Times before the first sent sample give a
    // negative index and stay silent.
    const double at = std::floor(sentMs * rate / 1000.0 + 1e-9);
    if (at >= 0 && at < static_cast<double>(sent.size())) played[j] = sent[static_cast<std::size_t>(at)];
  }
  return played;
}

// Renders each frame over the span up to the next play time, carrying lastEnd, concealed and
// ownPace from frame to frame. Needs at least one frame.
std::vector<double> decodeFrameByFrame(const std::vector<double>& sent, std::uint32_t rate, const Playout& playout) {
  const double endMs = playout.frames.back().playTime + kFrameMs;
  const auto length = static_cast<std::size_t>(std::ceil(endMs * rate / 1000.0));
  std::vector<double> played(length, 0.0);
  const double fs = rate;
  const auto sentAt = [&](double ms) {
    const double at = std::floor(ms * fs / 1000.0 + 1e-9);
    return at >= 0 && at < static_cast<double>(sent.size()) ? sent[static_cast<std::size_t>(at)] : 0.0;
  };
  // The sent time that the last frame played ended at, and how many concealed frames
  // have followed it.
  double lastEnd = -1;
  int concealed = 0;
  bool ownPace = true;  // the frame before was played for as long as it lasts
  for (std::size_t k = 0; k < playout.frames.size(); ++k) {
    const PlayedFrame& frame = playout.frames[k];
    const double from = frame.playTime;
    const double to = k + 1 < playout.frames.size() ? playout.frames[k + 1].playTime : from + kFrameMs;
    const double duration = to - from;
    // Rounding both bounds up gives a sample on a boundary to the later frame, so neighbours
    // neither overlap nor leave a gap. At 16 kHz, 80.3 ms is 1284.8, so the frame starts at sample
    // 1285.
    const auto first = static_cast<std::size_t>(std::ceil(from * fs / 1000.0));
    const auto last = std::min(length, static_cast<std::size_t>(std::ceil(to * fs / 1000.0)));
    const double continued = lastEnd;  // where the frame before would have gone on
    for (std::size_t j = first; j < last; ++j) {
      const double t = 1000.0 * static_cast<double>(j) / fs - from;  // ms into the frame
      double value = 0;
      // The exponent runs on across frames: the first concealed frame fades from 1 to 0.5 and the
      // second continues from 0.5. Before any frame has been played the result is silence.
      if (frame.rtpTs < 0) {
        // The last frame's final 20 ms again, fading by half each frame.
        value = lastEnd < 0 ? 0 : std::pow(0.5, concealed + t / kFrameMs) * sentAt(lastEnd - kFrameMs + std::fmod(t, kFrameMs));
      } else {
        // For a duration of 30 ms, t = 20 goes back to start + 10 and t = 30 would reach start +
        // 20, so the repeat ends at the frame's end.
        const double start = static_cast<double>(frame.rtpTs);
        // Longer than it lasts: its last (duration - 20) ms once more.
        const double sentMs = t < kFrameMs ? start + t : start + 2 * kFrameMs - duration + (t - kFrameMs);
        value = sentAt(sentMs);
        // After concealment or a changed duration, the first 2 ms blend from the old signal, at
        // its faded level, into the new one; at t = 1 both weigh half.
        if (!ownPace && t < 2.0 && continued >= 0) {
          const double share = t / 2.0;
          value = share * value + (1 - share) * std::pow(0.5, concealed) * sentAt(continued - kFrameMs + t);
        }
      }
      played[j] = value;
    }
    if (frame.rtpTs < 0) {
      ++concealed;
      ownPace = false;
    } else {
      // A frame cut to 10 ms ends 10 ms into its sent time; a stretched one still ends at 20 ms,
      // as the extra is a repeat.
      lastEnd = static_cast<double>(frame.rtpTs) + std::min(duration, kFrameMs);
      concealed = 0;
      ownPace = std::fabs(duration - kFrameMs) < 1e-9;
    }
  }
  return played;
}

// The taps are symmetric around the current sample, so the output stays aligned with the input and
// has the same length.
std::vector<double> codecStandIn(const std::vector<double>& samples) {
  // A windowed sinc of 15 taps, cut-off at 0.8 of the Nyquist frequency, normalised to
  // unit gain at 0 Hz.
  constexpr int kHalf = 7;
  double taps[2 * kHalf + 1];
  double sum = 0;
  for (int i = -kHalf; i <= kHalf; ++i) {
    const double x = 0.8 * i;
    const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double window = 0.54 + 0.46 * std::cos(std::numbers::pi * i / (kHalf + 1));
    taps[i + kHalf] = 0.8 * sinc * window;
    sum += taps[i + kHalf];
  }
  std::vector<double> out(samples.size(), 0.0);
  const auto n = static_cast<std::ptrdiff_t>(samples.size());
  for (std::ptrdiff_t j = 0; j < n; ++j) {
    double value = 0;
    for (int i = -kHalf; i <= kHalf; ++i) {
      const std::ptrdiff_t at = j + i;
      // Dividing here works because sum is complete by now. Neighbours outside the signal count as
      // zero, so the first and last 7 outputs use part of the taps.
      if (at >= 0 && at < n) value += taps[i + kHalf] / sum * samples[static_cast<std::size_t>(at)];
    }
    out[static_cast<std::size_t>(j)] = value;
  }
  return out;
}

}  // namespace velmark::testing

#include "trace/trace.hpp"

namespace velmark::testing {

// Keeps the trace's order and its rtpTs values, including the -1 that the code above takes for
// concealed.
Playout playoutOf(const Trace& trace) {
  Playout playout;
  for (std::size_t k = 0; k < trace.entries.size(); ++k) {
    const TraceEntry& entry = trace.entries[k];
    playout.frames.push_back({entry.rtpTs, static_cast<double>(entry.rcvTime), entry.playTime});
  }
  return playout;
}

}  // namespace velmark::testing

namespace velmark::testing {

// Gives 64000 samples per item, starting at 0, 64000 and 128000; the fixed seed repeats the same
// signal with the same standard library.
SentItems exampleItems() { return makeSentItems(16000, {4.0, 4.0, 4.0}, 2026); }

}  // namespace velmark::testing
