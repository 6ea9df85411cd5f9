#include "verify.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace velmark::cut {
namespace {

// A stretch is silent below -80 dB of full scale (mean square 1e-8): a few steps of
// 16-bit noise, no signal to align on.
constexpr double kSilentMeanSquare = 1e-8;

// How much lower a peak nearer the predicted place may be than the best one and still
// be taken: a tone's peaks a period apart differ by less.
constexpr double kPeriodicMargin = 0.02;

double energy(std::span<const double> samples) {
  double sum = 0.0;
  for (const double sample : samples) sum += sample * sample;
  return sum;
}

bool allFinite(std::span<const double> samples) {
  return std::all_of(samples.begin(), samples.end(), [](double sample) { return std::isfinite(sample); });
}

// `samples` divided by their largest magnitude into `out`; that magnitude (0 for
// silence). The correlation does not change with the scale, and full scale keeps
// the single-precision transform and the energies finite whatever the samples.
double scaledCopy(std::span<const double> samples, std::vector<double>& out) {
  double largest = 0.0;
  for (const double sample : samples) largest = std::max(largest, std::fabs(sample));
  out.resize(samples.size());
  if (largest == 0.0) return 0.0;
  // A product where the inverse is finite (all but the tiniest magnitudes): a third of
  // the time of a division per sample.
  const double inverse = 1.0 / largest;
  if (std::isfinite(inverse)) {
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = std::min(1.0, std::max(-1.0, samples[i] * inverse));
  } else {
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] / largest;
  }
  return largest;
}

// Sums of `factor` samples from `from` on: the signal at 1 / factor of its rate.
void decimate(const std::vector<double>& samples, std::size_t from, std::size_t factor, std::vector<double>& out) {
  out.assign((samples.size() - from) / factor, 0.0);
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (std::size_t k = 0; k < factor; ++k) out[i] += samples[from + i * factor + k];
  }
}

// Keeps `candidate` when it beats `best`: a higher peak, or of equal peaks the lag
// nearer 0.
void keepBetter(const WindowMatch& candidate, bool& found, WindowMatch& best) {
  if (!found || candidate.peak > best.peak ||
      (candidate.peak == best.peak && std::llabs(candidate.lag) < std::llabs(best.lag))) {
    best = candidate;
    found = true;
  }
}

// The best lag over every lag of `choice`'s, through the transform; stretches of
// `around` with less energy than `silent` are passed over. Of the tops of peaks as
// high as the best, up to a small margin, the one nearest `choice.prefer` (where the
// trace puts the content): periodic content (a tone) matches as well a period away,
// and where the trace puts it matches as well as anywhere.
bool searchEveryLag(VerifyWorkspace& work, const std::vector<double>& window, const std::vector<double>& around,
                    std::size_t maxLag, double silent, WindowMatch& match, double margin = kPeriodicMargin,
                    const LagChoice& choice = {}) {
  const std::size_t size = window.size();
  const double windowEnergy = energy(window);
  if (!(windowEnergy > 0.0)) return false;
  if (!work.products.compute(window, around, work.sums)) return false;
  // The sums become the peaks (-2 where the stretch is silent).
  double stretch = energy(std::span(around).first(size));
  const auto lagOf = [&](std::size_t k) { return static_cast<std::int64_t>(k) - static_cast<std::int64_t>(maxLag); };
  const auto allowed = [&](std::size_t k) { return lagOf(k) >= choice.first && lagOf(k) <= choice.last; };
  double best = -2.0;
  for (std::size_t k = 0; k < work.sums.size(); ++k) {
    if (k > 0) stretch += around[k + size - 1] * around[k + size - 1] - around[k - 1] * around[k - 1];
    work.sums[k] = stretch > silent ? std::clamp(work.sums[k] / std::sqrt(windowEnergy * stretch), -1.0, 1.0) : -2.0;
    if (allowed(k)) best = std::max(best, work.sums[k]);
  }
  if (best == -2.0) return false;
  bool found = false;
  const std::vector<double>& peaks = work.sums;
  for (std::size_t k = 0; k < peaks.size(); ++k) {
    // Only the tops of peaks: a broad peak's side is not another match.
    const bool top = (k == 0 || peaks[k] >= peaks[k - 1]) && (k + 1 == peaks.size() || peaks[k] >= peaks[k + 1]);
    if (!top || !allowed(k) || peaks[k] < best - margin) continue;
    const WindowMatch candidate{lagOf(k), work.sums[k]};
    if (!found || std::llabs(candidate.lag - choice.prefer) < std::llabs(match.lag - choice.prefer)) {
      match = candidate;
      found = true;
    }
  }
  return found;
}

// The best of lags [first, last] at the full rate, in double precision, on the
// scaled copies in `work`.
void refineLags(VerifyWorkspace& work, std::size_t maxLag, std::int64_t first, std::int64_t last, double silent,
                bool& found, WindowMatch& match) {
  const std::size_t size = work.window.size();
  const double windowEnergy = energy(work.window);
  double stretchEnergy = 0.0;
  for (std::int64_t lag = first; lag <= last; ++lag) {
    const double* stretch = work.around.data() + (static_cast<std::int64_t>(maxLag) + lag);
    double product = 0.0;
    for (std::size_t i = 0; i < size; ++i) product += work.window[i] * stretch[i];
    // The stretch's energy slid along from the first lag's.
    stretchEnergy = lag == first ? energy(std::span(stretch, size))
                                 : stretchEnergy + stretch[size - 1] * stretch[size - 1] - stretch[-1] * stretch[-1];
    if (!(stretchEnergy > silent)) continue;
    keepBetter({lag, std::clamp(product / std::sqrt(windowEnergy * stretchEnergy), -1.0, 1.0)}, found, match);
  }
}

// The silence threshold of `around`'s stretches once scaled by `scale`.
double silentStretch(std::size_t size, double scale) {
  return kSilentMeanSquare * static_cast<double>(size) / scale / scale;
}

std::uint64_t samplesOf(double ms, std::uint32_t rate) {
  return static_cast<std::uint64_t>(std::llround(ms * rate / 1000.0));
}

// The first sample at or after `ms`, within what a sample count holds.
std::uint64_t sampleAt(double ms, std::uint32_t rate) {
  const double at = std::ceil(ms * rate / 1000.0);
  if (!(at > 0)) return 0;
  return at >= 18446744073709549568.0 ? UINT64_MAX : static_cast<std::uint64_t>(at);
}

// A piece of the item: sent samples [from, from + size) that sit in the cut at
// `offset` samples past from - expectedStart, and the frames it holds.
struct Piece {
  std::uint64_t from = 0;
  std::uint64_t size = 0;
  double offset = 0;
  std::uint64_t frames = 0;
};

// The normally played pieces of sent samples [first, last), at most `longest` long
// and at least `shortest`.
std::vector<Piece> piecesOf(const std::vector<NormalFrame>& frames, std::uint64_t first, std::uint64_t last,
                            std::uint32_t rate, std::uint64_t longest, std::uint64_t shortest) {
  std::vector<Piece> pieces;
  const double fromMs = static_cast<double>(first) * 1000.0 / rate;
  const double toMs = static_cast<double>(last) * 1000.0 / rate;
  auto frame = std::partition_point(frames.begin(), frames.end(), [&](const NormalFrame& f) { return f.endMs <= fromMs; });
  for (; frame != frames.end() && frame->sentMs < toMs; ++frame) {
    // The samples whose sent time lies in the frame.
    const auto begin = std::max(first, sampleAt(frame->sentMs, rate));
    const auto end = std::min(last, sampleAt(frame->endMs, rate));
    const double offset = frame->offsetMs * rate / 1000.0;
    for (std::uint64_t at = begin; at < end;) {
      Piece* open = pieces.empty() ? nullptr : &pieces.back();
      // Frames that follow each other at one offset are one stretch of the decoded file.
      if (open == nullptr || open->from + open->size != at || std::fabs(open->offset - offset) > 1e-6 || open->size >= longest) {
        pieces.push_back({at, 0, offset, 0});
        open = &pieces.back();
      }
      const std::uint64_t take = std::min(end - at, longest - open->size);
      if (at == begin) ++open->frames;
      open->size += take;
      at += take;
    }
  }
  std::erase_if(pieces, [&](const Piece& piece) { return piece.size < shortest; });
  return pieces;
}

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MiB", bytes / (1024.0 * 1024.0));
  return text;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

std::optional<NormalFrame> normalFrame(std::int64_t rtpTs, double playTime, std::int64_t nextTs, double nextPlay) {
  if (rtpTs < 0 || nextTs < 0) return std::nullopt;
  const auto step = static_cast<double>(nextTs - rtpTs);
  // Play-out times are written with a few decimals: equal to well below a sample.
  if (!(step > 0 && std::fabs(nextPlay - playTime - step) < 1e-3)) return std::nullopt;
  const auto sent = static_cast<double>(rtpTs);
  return NormalFrame{sent, static_cast<double>(nextTs), playTime - sent};
}

bool matchWindow(VerifyWorkspace& work, std::span<const double> window, std::span<const double> around,
                 std::size_t maxLag, WindowMatch& match, std::size_t decimation, const LagChoice& choice) {
  const std::size_t size = window.size();
  const double windowScale = scaledCopy(window, work.window);
  const double aroundScale = scaledCopy(around, work.around);
  if (windowScale == 0.0 || aroundScale == 0.0) return false;
  // Silence is judged at the samples' own scale.
  const double threshold = kSilentMeanSquare * static_cast<double>(size);
  if (!(energy(work.window) * windowScale * windowScale >= threshold)) return false;
  const double silent = silentStretch(size, aroundScale);
  if (decimation <= 1 || size / decimation < 16) decimation = 1;
  WindowMatch coarse;
  if (decimation == 1) {
    if (!searchEveryLag(work, work.window, work.around, maxLag, silent, coarse, kPeriodicMargin, choice)) return false;
  } else {
    // A speed device: the search over every lag runs on both signals summed over
    // `decimation` samples (at 48 kHz, 3: transforms a third as long), and the lag it
    // finds is then refined at the full rate among the lags it stands for.
    decimate(work.window, 0, decimation, work.coarseWindow);
    // Coarse lag c is full lag c * decimation: `around` is taken from the offset that
    // makes coarse lag 0 full lag 0.
    decimate(work.around, maxLag % decimation, decimation, work.coarseAround);
    const auto d = static_cast<std::int64_t>(decimation);
    const LagChoice reduced{choice.prefer / d, choice.first / d - 1, choice.last / d + 1};
    if (!searchEveryLag(work, work.coarseWindow, work.coarseAround, maxLag / decimation, silent, coarse, kPeriodicMargin,
                        reduced)) {
      return false;
    }
    coarse.lag *= static_cast<std::int64_t>(decimation);
  }
  // The peak at the full rate and in double precision, at the lags the coarse one
  // stands for (only itself without decimation).
  const auto reach = static_cast<std::int64_t>(maxLag);
  const auto step = static_cast<std::int64_t>(decimation);
  bool found = false;
  refineLags(work, maxLag, std::max(-reach, coarse.lag - step + 1), std::min(reach, coarse.lag + step - 1), silent, found,
             match);
  return found;
}

namespace {

// The envelope: the powers of blocks of two hops (Hann-windowed) every hop, in bands,
// summed over eight hops into windows of about 20 ms; each band's log energy over
// time is what is compared. A 2.5 ms hop tells a cut 3 ms late; 5 ms could not.
constexpr double kHopMs = 2.5;
constexpr std::size_t kHopsPerWindow = 8;
// The sent windows compared: one every four hops (10 ms), so that they overlap by
// half; the cut's are at every hop, the lags' step.
constexpr std::size_t kWindowStride = 4;
// Up to 24 bands, spaced evenly on a log scale, each at least a bin wide, up to
// 8 kHz: what a speech codec at a low rate keeps.
constexpr std::size_t kMostBands = 24;
constexpr double kTopHz = 4000;
// The normally played stretches are compared in chunks of at most a second, each
// with the cut around it.
constexpr double kChunkMs = 1000;

// A window is active at most 30 dB below the item's loudest; quieter stretches are
// no evidence either way (a codec's noise floor, concealment's fade).
constexpr double kActiveShare = 1e-3;
// An item whose active level is below -50 dB of full scale is too quiet to verify,
// and one with less than 60 ms of active windows compared holds too little.
constexpr double kQuietestLevelDb = -50;
constexpr double kLeastActiveMs = 60;
// A band's floor, below the loudest window's energy per band: silence in the cut
// compares as this, not as minus infinity.
constexpr double kFloorShare = 1e-3;

// The similarity of the envelopes (the correlation of each band's log energy over
// time, the bands' means taken out, so a gain does not count) at which the sent
// content is found.
constexpr double kFoundSimilarity = 0.6;
// How much below the best similarity a lag is still about as similar, and how wide
// (in hops) the lags about as similar are at most for a sharp peak: speech and
// plucked notes fall by more within a window's length (8 hops), a sustained chord's
// envelope does not.
constexpr double kSharpness = 0.05;
constexpr double kSharpWidthHops = 8;
// How far below the best similarity the top of the peak reaches, for the precision
// of the coarse lag.
constexpr double kTopWidth = 0.01;
constexpr double kTopWidthPerDissimilarity = 0.2;
// Within a wide peak, how much lower a waveform peak nearer the predicted place may
// be than the best and still be taken: a low-rate codec keeps a chord's periods only
// roughly alike.
constexpr double kWideMargin = 0.1;
// Below this similarity near the predicted place, half of an item with a wide peak
// is not there: a correct cut's sustained chord at a low rate and a fifth of its
// frames lost reads 0.4 or more there.
constexpr double kAwaySimilarity = 0.2;
// The widest precision of an item's lags at which it counts toward the run's findings.
constexpr double kPlacedPrecisionMs = 5;
// The waveform correlation at which the lag is refined to the sample.
constexpr double kWellCorrelated = 0.9;

struct Envelope {
  std::size_t hop = 0;             // samples
  std::size_t block = 0;           // two hops
  // A speed device: at 32 kHz and more the blocks are transformed at 16 kHz (the
  // samples low-passed and taken every `factor`-th), as the bands end at 4 kHz:
  // the transforms are a third as long at 48 kHz, the bins the same.
  std::size_t factor = 1;
  std::size_t subHop = 0, subBlock = 0;  // at the reduced rate
  std::vector<std::size_t> edges;  // each band's first bin, and one past the last band
  std::vector<double> hann;
  std::size_t bands() const { return edges.size() - 1; }
  // The samples one window spans.
  std::size_t span() const { return block + (kHopsPerWindow - 1) * hop; }
};

Envelope envelopeAt(std::uint32_t rate) {
  Envelope e;
  e.hop = std::max<std::size_t>(2, static_cast<std::size_t>(std::llround(kHopMs * rate / 1000.0)));
  e.block = 2 * e.hop;
  const double binHz = static_cast<double>(rate) / static_cast<double>(e.block);
  const std::size_t top = std::clamp<std::size_t>(static_cast<std::size_t>(kTopHz / binHz), 2, e.block / 2);
  const std::size_t bands = std::min(kMostBands, top);
  e.edges.push_back(1);
  for (std::size_t b = 1; b <= bands; ++b) {
    const auto even = static_cast<std::size_t>(
        std::llround(std::pow(static_cast<double>(top + 1), static_cast<double>(b) / static_cast<double>(bands))));
    e.edges.push_back(std::min(std::max(e.edges.back() + 1, even), top + 1 - (bands - b)));
  }
  if (rate >= 32000 && rate % 16000 == 0 && e.hop % (rate / 16000) == 0) e.factor = rate / 16000;
  e.subHop = e.hop / e.factor;
  e.subBlock = e.block / e.factor;
  e.hann.resize(e.subBlock);
  for (std::size_t i = 0; i < e.subBlock; ++i) {
    e.hann[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (static_cast<double>(i) + 0.5) / static_cast<double>(e.subBlock));
  }
  return e;
}

// The log band energies of the windows of `samples` (scaled by `scale`, clamped to a
// range the single-precision transform keeps finite) into `out`, window by window,
// `floor` added to each band; the count of windows.
std::size_t bandWindows(VerifyWorkspace& work, const Envelope& e, const std::vector<double>& samples, double scale,
                        double floor, std::vector<double>& out) {
  const std::size_t bands = e.bands();
  if (samples.size() < e.span()) return 0;
  const std::size_t blocks = (samples.size() - e.block) / e.hop + 1;
  const std::size_t windows = blocks - (kHopsPerWindow - 1);
  // The blocks' band powers first, then their sums over a window.
  std::vector<double>& powers = work.sums;
  powers.assign(blocks * bands, 0.0);
  work.block.resize(e.subBlock);
  // At the reduced rate: a triangular low-pass (weights f - |d|, summing to 1) at
  // every factor-th sample; the powers are then 1 / factor^2 of the full rate's.
  const std::vector<double>* from = &samples;
  if (e.factor > 1) {
    const auto f = static_cast<std::ptrdiff_t>(e.factor);
    const auto size = static_cast<std::ptrdiff_t>(samples.size());
    const double norm = 1.0 / static_cast<double>(f * f);
    work.reduced.assign(samples.size() / e.factor, 0.0);
    for (std::size_t i = 0; i < work.reduced.size(); ++i) {
      const auto at = static_cast<std::ptrdiff_t>(i) * f;
      double sum = 0;
      for (std::ptrdiff_t d = 1 - f; d < f; ++d) {
        if (at + d >= 0 && at + d < size) sum += static_cast<double>(f - (d < 0 ? -d : d)) * samples[static_cast<std::size_t>(at + d)];
      }
      work.reduced[i] = sum * norm;
    }
    from = &work.reduced;
  }
  for (std::size_t j = 0; j < blocks; ++j) {
    const double* x = from->data() + j * e.subHop;
    for (std::size_t i = 0; i < e.subBlock; ++i) work.block[i] = std::clamp(x[i] * scale, -16.0, 16.0) * e.hann[i];
    if (!work.products.powers(work.block, work.power)) return 0;
    for (std::size_t b = 0; b < bands; ++b) {
      double sum = 0;
      for (std::size_t k = e.edges[b]; k < e.edges[b + 1]; ++k) sum += work.power[k];
      powers[j * bands + b] = sum;
    }
  }
  out.assign(windows * bands, 0.0);
  for (std::size_t b = 0; b < bands; ++b) {
    double sum = 0;
    for (std::size_t j = 0; j < kHopsPerWindow; ++j) sum += powers[j * bands + b];
    for (std::size_t w = 0; w < windows; ++w) {
      if (w > 0) sum += powers[(w + kHopsPerWindow - 1) * bands + b] - powers[(w - 1) * bands + b];
      out[w * bands + b] = std::log10(std::max(sum, 0.0) + floor);
    }
  }
  return windows;
}

// The sums that a comparison of envelopes needs, per lag and band: of the cut's
// values, their squares and their products with the sent's; per band of the sent's
// values and squares; and the count of windows compared.
struct SumsLayout {
  std::size_t lags = 0;
  std::size_t bands = 0;
  std::size_t size() const { return lags * bands * 3 + bands * 2 + 1; }
  std::size_t lagAt(std::size_t lag, std::size_t band) const { return (lag * bands + band) * 3; }
  std::size_t sentAt(std::size_t band) const { return lags * bands * 3 + band * 2; }
  std::size_t count() const { return size() - 1; }
};

// The similarity of the envelopes at lag index `lag`: the correlation over every band
// and window compared, each band's mean taken out.
double similarityAt(const std::vector<double>& sums, const SumsLayout& layout, std::size_t lag) {
  const double n = sums[layout.count()];
  if (!(n > 1)) return 0.0;
  double covariance = 0, sentVariance = 0, cutVariance = 0;
  for (std::size_t b = 0; b < layout.bands; ++b) {
    const double* cut = &sums[layout.lagAt(lag, b)];
    const double* sent = &sums[layout.sentAt(b)];
    covariance += cut[2] - sent[0] * cut[0] / n;
    sentVariance += sent[1] - sent[0] * sent[0] / n;
    cutVariance += cut[1] - cut[0] * cut[0] / n;
  }
  // A flat envelope on either side (a muted cut) compares as nothing alike.
  const double scale = std::sqrt(std::max(0.0, sentVariance) * std::max(0.0, cutVariance));
  return scale > 1e-9 * n ? std::clamp(covariance / scale, -1.0, 1.0) : 0.0;
}

// The lag index of the best similarity (of equals, the one nearest lag 0).
std::size_t bestLag(const std::vector<double>& sums, const SumsLayout& layout, std::vector<double>& curve) {
  curve.resize(layout.lags);
  const std::size_t middle = layout.lags / 2;
  std::size_t best = middle;
  for (std::size_t l = 0; l < layout.lags; ++l) {
    curve[l] = similarityAt(sums, layout, l);
    const auto distance = [&](std::size_t at) { return at > middle ? at - middle : middle - at; };
    if (curve[l] > curve[best] || (curve[l] == curve[best] && distance(l) < distance(best))) best = l;
  }
  return best;
}

// The sent item's own level: its windows' energies on the hop grid from its start,
// the loudest, and the mean square of the active ones.
struct Level {
  double loudest = 0;   // energy of the loudest window
  double activeDb = 0;  // mean square of the active windows, dB of full scale
};

std::string levelText(double db) {
  char text[32];
  // A minus sign, as the level is printed for people.
  std::snprintf(text, sizeof text, "%s%.0f dB", db < -0.5 ? "\u2212" : "", std::fabs(db));
  return text;
}

}  // namespace

// Each item's verification, step by step: the checks of its limits; the sent item's
// level (silent, too quiet, what counts as active); the envelopes of its normally
// played stretches against the cut at every lag, which say whether the content is
// there and at what lag to a hop; then the lag at its first and last stretch refined
// on the waveform, where it correlates well.
namespace {

struct ItemWork {
  VerifyWorkspace& work;
  const ItemToVerify& item;
  const VerifySettings& settings;
  ItemAlignment& result;
  Envelope envelope;
  std::uint64_t sentStart = 0;
  std::uint64_t sentEnd = 0;
  std::uint64_t maxLag = 0;   // samples
  std::size_t reach = 0;      // hops either way
  Level level;
};

enum class Loaded { Compared, Silent, Outside, Stop };

// Reads a piece of the sent item into work.sent and the cut around the place the
// trace puts it, `span` samples either way, into work.cut (what lies outside the cut
// as silence).
Loaded load(ItemWork& w, const Piece& piece, std::uint64_t span) {
  VerifyWorkspace& work = w.work;
  const ItemToVerify& item = w.item;
  const auto reach = static_cast<double>(span);
  const auto size = static_cast<std::size_t>(piece.size);
  if (!readMixed(*item.sent, static_cast<std::int64_t>(piece.from), size, work.sent)) {
    w.result.message = "cannot read the sent file";
    return Loaded::Stop;
  }
  if (!allFinite(work.sent)) {
    w.result.status = ItemStatus::Unverifiable;
    w.result.message = "the sent item holds samples that are not finite numbers";
    return Loaded::Stop;
  }
  const double scale = scaledCopy(work.sent, work.window);
  if (!(energy(work.window) * scale * scale >= kSilentMeanSquare * static_cast<double>(size))) return Loaded::Silent;
  // Where the trace puts the piece in the cut, which should begin at expectedStart.
  const double at = static_cast<double>(piece.from) - static_cast<double>(item.expectedStart) + piece.offset;
  if (!(at > -(static_cast<double>(size) + reach) && at < static_cast<double>(item.count) + reach)) {
    return Loaded::Outside;
  }
  const auto first = static_cast<std::int64_t>(std::llround(at)) - static_cast<std::int64_t>(span);
  const std::size_t length = size + 2 * static_cast<std::size_t>(span);
  if (!readMixed(*item.decoded, static_cast<std::int64_t>(item.start) + first, length, work.cut)) {
    w.result.message = "cannot read the decoded file";
    return Loaded::Stop;
  }
  const auto count = static_cast<std::int64_t>(item.count);
  const auto before = static_cast<std::size_t>(std::clamp<std::int64_t>(-first, 0, static_cast<std::int64_t>(length)));
  const auto after = static_cast<std::size_t>(std::clamp<std::int64_t>(count - first, 0, static_cast<std::int64_t>(length)));
  std::fill(work.cut.begin(), work.cut.begin() + static_cast<std::ptrdiff_t>(before), 0.0);
  std::fill(work.cut.begin() + static_cast<std::ptrdiff_t>(std::max(before, after)), work.cut.end(), 0.0);
  if (!allFinite(work.cut)) {
    w.result.status = ItemStatus::Unverifiable;
    w.result.message = "the cut holds samples that are not finite numbers";
    return Loaded::Stop;
  }
  return Loaded::Compared;
}

// Step 1: the item's limits. False (the result says why) when it cannot be compared.
bool checkLimits(ItemWork& w) {
  const ItemToVerify& item = w.item;
  const std::uint32_t rate = item.rate;
  const SentItem& sentItem = item.item;
  const double sentFrames = static_cast<double>(audioInfo(*item.sent).frames);
  if (!(sentItem.start >= 0) || !(sentItem.length >= 0) || !(sentItem.start + sentItem.length <= sentFrames)) {
    w.result.message = "the sent item of line " + std::to_string(sentItem.line) + " does not lie inside the sent file";
    return false;
  }
  w.sentStart = static_cast<std::uint64_t>(std::floor(sentItem.start));
  w.sentEnd = static_cast<std::uint64_t>(std::floor(sentItem.start + sentItem.length));
  w.maxLag = samplesOf(w.settings.maxLagMs, rate);
  w.envelope = envelopeAt(rate);
  w.reach = static_cast<std::size_t>(w.maxLag / w.envelope.hop);
  // The buffers of one chunk: the sent piece and the cut around it, their scaled
  // copies, the raw bytes of a frame as read, the envelopes' and the transform's.
  const std::uint64_t longest = std::max(samplesOf(kChunkMs, rate), samplesOf(w.settings.windowMs, rate));
  const double windowSamples = static_cast<double>(longest) + 2.0 * static_cast<double>(w.maxLag + w.envelope.hop);
  const double frameBytes = std::max(audioInfo(*item.decoded).frameBytes, audioInfo(*item.sent).frameBytes);
  const double hops = windowSamples / static_cast<double>(w.envelope.hop);
  const double needed = windowSamples * (6 * sizeof(double) + frameBytes) + SlidingProducts::bytesFor(windowSamples) +
                        3 * hops * static_cast<double>(w.envelope.bands()) * sizeof(double);
  if (needed > kWindowMemoryLimit) {
    w.result.message = "verifying at " + std::to_string(rate) + " Hz needs " + megabytes(needed) +
                       " per window, more than the limit of " + megabytes(kWindowMemoryLimit);
    return false;
  }
  const double shortest = std::ceil(kShortestItemMs * rate / 1000.0);
  if (static_cast<double>(item.count) < shortest || static_cast<double>(w.sentEnd - w.sentStart) < shortest) {
    w.result.status = ItemStatus::Unverifiable;
    w.result.message = "too short to verify";
    return false;
  }
  return true;
}

// Step 2: the sent item's level over all of it, read a second at a time. False (the
// result says why) when it is silent or too quiet to verify.
bool measureLevel(ItemWork& w) {
  VerifyWorkspace& work = w.work;
  const Envelope& e = w.envelope;
  const std::uint64_t chunk = std::max<std::uint64_t>(e.hop, samplesOf(kChunkMs, w.item.rate) / e.hop * e.hop);
  // The energy of each hop, then of each window of hops.
  std::vector<double>& hops = work.energies;
  hops.clear();
  for (std::uint64_t from = w.sentStart; from < w.sentEnd; from += chunk) {
    const auto size = static_cast<std::size_t>(std::min(chunk, w.sentEnd - from));
    if (!readMixed(*w.item.sent, static_cast<std::int64_t>(from), size, work.sent)) {
      w.result.message = "cannot read the sent file";
      return false;
    }
    if (!allFinite(work.sent)) {
      w.result.status = ItemStatus::Unverifiable;
      w.result.message = "the sent item holds samples that are not finite numbers";
      return false;
    }
    for (std::size_t at = 0; at < size; at += e.hop) {
      double sum = 0;
      for (std::size_t i = at; i < std::min(size, at + e.hop); ++i) sum += work.sent[i] * work.sent[i];
      hops.push_back(sum);
    }
  }
  const std::size_t perWindow = e.span() / e.hop;
  std::vector<double> windows;
  double sum = 0;
  for (std::size_t j = 0; j < hops.size(); ++j) {
    sum += hops[j] - (j >= perWindow ? hops[j - perWindow] : 0.0);
    if (j + 1 >= std::min(perWindow, hops.size())) windows.push_back(sum);
  }
  const double spanSamples = static_cast<double>(std::min<std::uint64_t>(e.span(), w.sentEnd - w.sentStart));
  w.level.loudest = windows.empty() ? 0.0 : *std::max_element(windows.begin(), windows.end());
  if (!(w.level.loudest >= kSilentMeanSquare * spanSamples)) {
    w.result.status = ItemStatus::Unverifiable;
    w.result.message = "the sent item is silent";
    return false;
  }
  double active = 0;
  std::size_t count = 0;
  for (const double window : windows) {
    if (window >= kActiveShare * w.level.loudest) {
      active += window;
      ++count;
    }
  }
  w.level.activeDb = 10 * std::log10(active / static_cast<double>(count) / spanSamples);
  if (w.level.activeDb < kQuietestLevelDb) {
    w.result.status = ItemStatus::Unverifiable;
    w.result.message = "too quiet to verify: active level " + levelText(w.level.activeDb);
    return false;
  }
  return true;
}

// What step 3 found: whether the content is there, its lag, and the lags about as
// similar as the best (one hop either way of a sharp peak; a wide stretch for a
// sustained chord, whose envelope barely changes).
struct CoarseMatch {
  bool found = false;
  double lag = 0;  // samples
  double low = 0, high = 0;  // the lags about as similar, in samples
  bool sharp = true;         // those lags span at most kSharpWidthHops
  double precision = 0;      // of the lag at a sharp peak, in samples either way
  double similarity = 0;
  // Of a wide peak: one of the item's halves is nothing like the sent content near
  // the predicted place (content drifting away from where the trace puts it).
  bool halfAway = false;
};

// The best lag of `sums`' similarities and what it says (step 3's reading of a curve).
std::size_t readCurve(const ItemWork& w, const std::vector<double>& sums, const SumsLayout& layout, CoarseMatch& coarse) {
  const Envelope& e = w.envelope;
  std::vector<double> curve;
  const std::size_t best = bestLag(sums, layout, curve);
  coarse.similarity = curve[best];
  // Between hops: the top of the parabola through the best and its neighbours.
  double between = 0;
  if (best > 0 && best + 1 < layout.lags) {
    const double bend = curve[best - 1] - 2 * curve[best] + curve[best + 1];
    if (bend < 0) between = std::clamp(0.5 * (curve[best - 1] - curve[best + 1]) / bend, -0.5, 0.5);
  }
  const auto samplesAt = [&](double index) { return (index - static_cast<double>(w.reach)) * static_cast<double>(e.hop); };
  coarse.lag = samplesAt(static_cast<double>(best) + between);
  std::size_t low = best, high = best;
  while (low > 0 && curve[low - 1] >= curve[best] - kSharpness) --low;
  while (high + 1 < layout.lags && curve[high + 1] >= curve[best] - kSharpness) ++high;
  coarse.low = samplesAt(static_cast<double>(low));
  coarse.high = samplesAt(static_cast<double>(high));
  // The top's own width: the lags within kTopWidth of the best, a quarter of a hop at
  // least (where the top is a sharp point, the parabola finds it to about that).
  std::size_t topLow = best, topHigh = best;
  // The less alike the envelopes are at their best, the less their top says: its
  // width is taken wider as the similarity falls (a low-rate codec smears onsets).
  const double topWidth = std::max(kTopWidth, kTopWidthPerDissimilarity * (1 - curve[best]));
  while (topLow > 0 && curve[topLow - 1] >= curve[best] - topWidth) --topLow;
  while (topHigh + 1 < layout.lags && curve[topHigh + 1] >= curve[best] - topWidth) ++topHigh;
  coarse.precision = std::max(0.25, static_cast<double>(topHigh - topLow) / 2) * static_cast<double>(e.hop);
  // A sharp best at the edge of the range is not found: the content may lie beyond
  // it. A wide one (a sustained chord) says only that the lag lies somewhere in it.
  coarse.sharp = static_cast<double>(high - low) <= kSharpWidthHops;
  coarse.found = coarse.similarity >= std::max(kFoundSimilarity, w.settings.minPeak) &&
                 (w.reach == 0 || !coarse.sharp || (best > 0 && best + 1 < layout.lags));
  return best;
}

// Step 3: the envelopes of the normally played stretches, a chunk at a time, against
// the cut's at every lag within the maximum; the item's best lag and its similarity.
// A best lag at the edge of the range is not found: the content may lie beyond it.
// False (the result says why) when it cannot be compared.
bool matchEnvelopes(ItemWork& w, const std::vector<NormalFrame>& frames, CoarseMatch& coarse, CoarseMatch& head,
                    CoarseMatch& tail) {
  VerifyWorkspace& work = w.work;
  const Envelope& e = w.envelope;
  const std::uint32_t rate = w.item.rate;
  const std::size_t bands = e.bands();
  const SumsLayout layout{2 * w.reach + 1, bands};
  const std::vector<Piece> chunks =
      piecesOf(frames, w.sentStart, w.sentEnd, rate, std::max<std::uint64_t>(e.span(), samplesOf(kChunkMs, rate)), e.span());
  if (chunks.empty()) {
    w.result.status = ItemStatus::Unverifiable;
    w.result.message = "none of its frames was played at normal speed";
    return false;
  }
  const double active = kActiveShare * w.level.loudest;
  // Scaled so that the sent item's loudest window has an energy near its length; the
  // cut at the same scale.
  const double scale = 1.0 / std::sqrt(w.level.loudest / static_cast<double>(e.span()));
  const double floor = kFloorShare * 0.375 * static_cast<double>(e.block) * static_cast<double>(e.span()) /
                       static_cast<double>(e.factor * e.factor) /
                       static_cast<double>(bands);
  work.itemSums.assign(layout.size(), 0.0);
  work.headSums.assign(layout.size(), 0.0);
  work.tailSums.assign(layout.size(), 0.0);
  const std::uint64_t middle = w.sentStart + (w.sentEnd - w.sentStart) / 2;
  std::vector<double> curve;
  struct ChunkLag {
    std::uint64_t frames;
    std::size_t lag;
    double similarity;
  };
  std::vector<ChunkLag> chunkLags;
  for (const Piece& chunk : chunks) {
    const Loaded loaded = load(w, chunk, w.reach * e.hop);
    if (loaded == Loaded::Stop) return false;
    if (loaded != Loaded::Compared) continue;
    // The sent windows compared: every kWindowStride-th, where active.
    const std::size_t sentWindows = bandWindows(work, e, work.sent, scale, floor, work.sentBands);
    std::vector<std::size_t> compared;
    for (std::size_t s = 0; s < sentWindows; s += kWindowStride) {
      double sum = 0;
      for (std::size_t i = s * e.hop; i < s * e.hop + e.span(); ++i) sum += work.sent[i] * work.sent[i];
      if (sum >= active) compared.push_back(s);
    }
    if (compared.empty()) continue;
    bandWindows(work, e, work.cut, scale, floor, work.cutBands);
    work.chunkSums.assign(layout.size(), 0.0);
    for (const std::size_t s : compared) {
      const double* sent = &work.sentBands[s * bands];
      for (std::size_t b = 0; b < bands; ++b) {
        work.chunkSums[layout.sentAt(b)] += sent[b];
        work.chunkSums[layout.sentAt(b) + 1] += sent[b] * sent[b];
      }
      // Cut window s + l holds what sits at lag l - reach hops.
      for (std::size_t l = 0; l < layout.lags; ++l) {
        const double* cut = &work.cutBands[(s + l) * bands];
        double* to = &work.chunkSums[layout.lagAt(l, 0)];
        for (std::size_t b = 0; b < bands; ++b, to += 3) {
          to[0] += cut[b];
          to[1] += cut[b] * cut[b];
          to[2] += sent[b] * cut[b];
        }
      }
    }
    work.chunkSums[layout.count()] = static_cast<double>(compared.size());
    const std::size_t lag = bestLag(work.chunkSums, layout, curve);
    chunkLags.push_back({chunk.frames, lag, curve[lag]});
    std::vector<double>& half = chunk.from < middle ? work.headSums : work.tailSums;
    for (std::size_t i = 0; i < layout.size(); ++i) {
      work.itemSums[i] += work.chunkSums[i];
      half[i] += work.chunkSums[i];
    }
  }
  const double activeMs = work.itemSums[layout.count()] * kWindowStride * kHopMs;
  if (chunkLags.empty() || activeMs < kLeastActiveMs) {
    w.result.status = ItemStatus::Unverifiable;
    char text[96];
    std::snprintf(text, sizeof text, "too little active content to verify: %.0f ms played at normal speed", activeMs);
    w.result.message = text;
    return false;
  }
  const std::size_t best = readCurve(w, work.itemSums, layout, coarse);
  // Where the item's peak is wide, the lags at its two halves, from their own
  // chunks: a sustained sound is wide in each, content drifting against the trace
  // (a play-out the trace does not describe) peaks sharply in each at its own lag.
  // Else, and where a half compared nothing, the whole item's.
  // A half's own lag counts only where it is found there and the item's lag is
  // clearly worse for it: a sustained chord, or plucked notes whose onsets a low-rate
  // codec smears, are about as similar at either, and their halves' tops wander by a
  // period or a few ms.
  head = tail = coarse;
  if (!coarse.sharp) {
    const auto nearHops = static_cast<std::size_t>(std::ceil(w.settings.toleranceMs / kHopMs));
    const auto ownLag = [&](const std::vector<double>& sums, CoarseMatch& into) {
      if (!(sums[layout.count()] > 0)) return;
      CoarseMatch half;
      readCurve(w, sums, layout, half);
      bestLag(sums, layout, curve);
      double near = -1;
      for (std::size_t l = w.reach - std::min(w.reach, nearHops); l <= std::min(layout.lags - 1, w.reach + nearHops); ++l) {
        near = std::max(near, curve[l]);
      }
      if (near < kAwaySimilarity) coarse.halfAway = true;
      if (!half.sharp || !half.found) return;
      if (curve[best] < half.similarity - kSharpness) into = half;
    };
    ownLag(work.headSums, head);
    ownLag(work.tailSums, tail);
  }
  for (const ChunkLag& c : chunkLags) {
    w.result.framesCompared += c.frames;
    const std::size_t apart = c.lag > best ? c.lag - best : best - c.lag;
    if (coarse.found && apart <= 1 && c.similarity >= kFoundSimilarity) w.result.framesMatched += c.frames;
  }
  w.result.similarity = coarse.similarity;
  return true;
}

// The lag the envelopes give: the top of a sharp peak, to the top's width; the lag
// nearest the predicted place within a wide one, to its width.
WindowMatch coarseReading(const CoarseMatch& coarse, double hop) {
  if (coarse.sharp) return {std::llround(coarse.lag), 0.0, coarse.precision};
  const double nearest = std::clamp(0.0, coarse.low, coarse.high);
  return {std::llround(nearest), 0.0, std::max(nearest - coarse.low, coarse.high - nearest) + hop / 2};
}

// Step 4: the lag at one stretch, refined on the waveform when it correlates well
// there: where the envelopes' peak is sharp, within its top's width and a hop; where
// it is wide (a sustained chord), within it. Of the waveform's peaks nearly as good,
// the one nearest the predicted place (a voiced sound or a chord matches a period
// away too). Else the coarse lag stands: the top of a sharp peak, to the top's width
// (a codec smears the onsets of plucked notes by a hop or so); the lag nearest the
// predicted place within a wide one, to its width.
bool refineAt(ItemWork& w, const Piece& piece, const CoarseMatch& coarse, WindowMatch& match) {
  VerifyWorkspace& work = w.work;
  const auto hop = static_cast<double>(w.envelope.hop);
  match = coarseReading(coarse, hop);
  // The cut read around the coarse lag (sharp) or the predicted place (wide: its
  // peaks are taken nearest it), as far either way as the lags searched: a hop and
  // the coarse lag's precision (sharp), the whole stretch and a hop (wide).
  const std::int64_t centre = coarse.sharp ? match.lag : 0;
  const auto span = static_cast<std::uint64_t>(std::ceil(
      coarse.sharp ? hop + coarse.precision : std::max(std::fabs(coarse.low), std::fabs(coarse.high)) + hop));
  // Sharp: the waveform's match is taken within a hop of the coarse lag, or on toward
  // the predicted place as far as its precision (a low-rate codec's envelope can
  // read a few ms late), never farther from the predicted place than a hop beyond
  // it: a voiced sound matches a pitch period away too.
  LagChoice choice;
  if (coarse.sharp) {
    const double toward = std::max(coarse.lag - coarse.precision, std::min(coarse.lag, 0.0)) - hop;
    const double beyond = std::min(coarse.lag + coarse.precision, std::max(coarse.lag, 0.0)) + hop;
    choice = {-centre, static_cast<std::int64_t>(std::floor(toward)) - centre,
              static_cast<std::int64_t>(std::ceil(beyond)) - centre};
  }
  Piece shifted = piece;
  shifted.offset += static_cast<double>(centre);
  const Loaded loaded = load(w, shifted, span);
  if (loaded == Loaded::Stop) return false;
  if (loaded != Loaded::Compared) return true;
  const std::size_t decimation = w.item.rate >= 32000 ? w.item.rate / 16000 : 1;
  WindowMatch best;
  bool found = false;
  if (coarse.sharp) {
    found = matchWindow(work, work.sent, work.cut, static_cast<std::size_t>(span), best, decimation, choice);
  } else {
    const double aroundScale = scaledCopy(work.cut, work.around);
    scaledCopy(work.sent, work.window);
    const double silent = aroundScale == 0.0 ? 0.0 : silentStretch(work.window.size(), aroundScale);
    WindowMatch top;
    if (aroundScale != 0.0 &&
        searchEveryLag(work, work.window, work.around, static_cast<std::size_t>(span), silent, top, kWideMargin)) {
      const auto reach = static_cast<std::int64_t>(span);
      refineLags(work, static_cast<std::size_t>(span), std::max(-reach, top.lag - 1), std::min(reach, top.lag + 1), silent,
                 found, best);
    }
  }
  if (!found) return true;
  match.peak = best.peak;
  // Not at the edge of the lags searched: the slope of a peak beyond them.
  const auto reach = static_cast<std::int64_t>(span);
  if (best.peak >= kWellCorrelated && best.lag > std::max(-reach, choice.first) && best.lag < std::min(reach, choice.last)) {
    match = {centre + best.lag, best.peak, 0.0};
  }
  return true;
}

}  // namespace

ItemAlignment verifyItem(VerifyWorkspace& work, const ItemToVerify& item, const std::vector<NormalFrame>& frames,
                         const VerifySettings& settings) {
  ItemAlignment result;
  result.rate = item.rate;
  // Where the cut is against where this trace puts the item, before its content: the
  // pieces are looked for relative to the cut's start, so a trim file of another trace
  // (or a trace shifted as a whole) would match where the trim file put them.
  result.misplacement = static_cast<std::int64_t>(item.start - item.expectedStart);
  result.misplaced = static_cast<double>(result.misplacement < 0 ? -result.misplacement : result.misplacement) >
                     settings.toleranceMs * item.rate / 1000.0;
  const auto placeText = [&] {
    char ms[48];
    std::snprintf(ms, sizeof ms, "%.1f ms", std::fabs(static_cast<double>(result.misplacement)) * 1000.0 / item.rate);
    return "it is cut from sample " + std::to_string(item.start) + ", where this trace maps the item to sample " +
           std::to_string(item.expectedStart) + " (" + ms + (result.misplacement > 0 ? " later" : " earlier") + ")";
  };
  ItemWork w{work, item, settings, result, {}, 0, 0, 0, 0, {}};
  if (!checkLimits(w) || !measureLevel(w)) return result;
  CoarseMatch coarse, head, tail;
  if (!matchEnvelopes(w, frames, coarse, head, tail)) return result;
  if (!coarse.found) {
    result.status = ItemStatus::Mismatch;
    if (result.misplaced) result.message = placeText();
    return result;
  }
  // The first and the last active stretch of at most a window, for the lags at the
  // item's ends.
  const std::uint64_t longest = std::max<std::uint64_t>(1, samplesOf(settings.windowMs, item.rate));
  const std::vector<Piece> pieces = piecesOf(frames, w.sentStart, w.sentEnd, item.rate, longest, w.envelope.span());
  const auto activePiece = [&](const Piece& piece) {
    if (!readMixed(*item.sent, static_cast<std::int64_t>(piece.from), static_cast<std::size_t>(piece.size), work.sent)) {
      return false;
    }
    return energy(work.sent) / static_cast<double>(piece.size) >=
           kActiveShare * w.level.loudest / static_cast<double>(w.envelope.span());
  };
  const auto first = std::find_if(pieces.begin(), pieces.end(), activePiece);
  const auto last = std::find_if(pieces.rbegin(), pieces.rend(), activePiece);
  if (first == pieces.end() || !refineAt(w, *first, head, result.start) || !refineAt(w, *last, tail, result.end)) {
    if (result.message.empty()) result.status = ItemStatus::Mismatch;
    return result;
  }
  // Within a wide peak at both ends, waveform lags that disagree beyond the
  // tolerance are a sustained chord's periods, not the item's lag: the wide peak's
  // readings stand.
  const double tolerance = settings.toleranceMs * item.rate / 1000.0;
  if (!head.sharp && !tail.sharp && result.start.precision == 0.0 && result.end.precision == 0.0 &&
      static_cast<double>(std::llabs(result.start.lag - result.end.lag)) > tolerance) {
    const auto hop = static_cast<double>(w.envelope.hop);
    result.start = {coarseReading(head, hop).lag, result.start.peak, coarseReading(head, hop).precision};
    result.end = {coarseReading(tail, hop).lag, result.end.peak, coarseReading(tail, hop).precision};
  }
  result.lowestPeak = std::min(result.start.peak, result.end.peak);
  result.measured = true;
  result.pinned = coarse.sharp;
  const auto within = [&](const WindowMatch& m) { return static_cast<double>(std::llabs(m.lag)) <= tolerance + m.precision; };
  result.status = within(result.start) && within(result.end) && !coarse.halfAway ? ItemStatus::Ok : ItemStatus::Misaligned;
  if (result.misplaced) {
    result.status = ItemStatus::Misaligned;
    result.message = placeText();
  }
  return result;
}

RunVerdict judgeRun(std::span<const ItemAlignment* const> items, const VerifySettings& settings) {
  RunVerdict verdict;
  std::vector<double> lags;  // ms, the start and end of every measured item
  std::size_t measured = 0;
  std::size_t mismatched = 0;
  std::size_t misaligned = 0;
  // An item measured only to within a wide stretch (a sustained chord) agrees with
  // any lag: it is judged, but never shares a lag.
  const auto placed = [](const ItemAlignment* item) {
    return !item->measured ||
           std::max(item->start.precision, item->end.precision) * 1000.0 / item->rate <= kPlacedPrecisionMs;
  };
  for (const ItemAlignment* item : items) {
    if (item->status == ItemStatus::Mismatch) ++mismatched;
    if (item->status == ItemStatus::Misaligned) ++misaligned;
    if (!item->measured) continue;
    ++measured;
    if (!placed(item)) continue;
    for (const WindowMatch& match : {item->start, item->end}) {
      lags.push_back(static_cast<double>(match.lag) * 1000.0 / item->rate);
    }
  }
  // Most items cut where this trace does not put them: the trim file is another
  // trace's, which explains their content found elsewhere too.
  std::size_t misplaced = 0;
  double least = 0, most = 0;
  for (const ItemAlignment* item : items) {
    if (!item->misplaced || !(item->measured || item->status == ItemStatus::Mismatch)) continue;
    const double ms = static_cast<double>(item->misplacement) * 1000.0 / item->rate;
    least = misplaced == 0 ? ms : std::min(least, ms);
    most = misplaced == 0 ? ms : std::max(most, ms);
    ++misplaced;
  }
  if (misplaced >= 2 && 2 * misplaced > measured + mismatched) {
    char spread[96];
    if (most - least < 0.05) {
      std::snprintf(spread, sizeof spread, "%+.1f ms", least);
    } else {
      std::snprintf(spread, sizeof spread, "%+.1f to %+.1f ms", least, most);
    }
    verdict.findings.push_back(
        {"trim-of-another-trace", std::to_string(misplaced) + " of " + std::to_string(measured + mismatched) +
                                      " items are cut where this trace does not put them (" + spread +
                                      "): the trim file was made from another trace, or at another rate"});
    return verdict;
  }
  // Unverifiable items count toward nothing: of the rest, how many share the lag most
  // of them are at.
  const std::size_t judged = measured + mismatched;
  const double offset = lags.empty() ? 0.0 : median(lags);
  std::size_t agreeing = 0;
  for (const ItemAlignment* item : items) {
    if (!item->measured || !placed(item)) continue;
    const auto near = [&](const WindowMatch& m) {
      return std::fabs(static_cast<double>(m.lag) * 1000.0 / item->rate - offset) <=
             settings.toleranceMs + m.precision * 1000.0 / item->rate;
    };
    if (near(item->start) && near(item->end)) ++agreeing;
  }
  // An item pinned well away from that lag at both ends (beyond twice the tolerance
  // and its precision): no offset of the whole file puts it there, so the decoded file
  // follows another play-out in places. The readings that stray under a true offset
  // are not pinned: a sustained chord a period away.
  std::size_t elsewhere = 0;
  for (const ItemAlignment* item : items) {
    if (!item->measured || !item->pinned || !placed(item)) continue;
    const auto away = [&](const WindowMatch& m) {
      return std::fabs(static_cast<double>(m.lag) * 1000.0 / item->rate - offset) >
             2 * settings.toleranceMs + m.precision * 1000.0 / item->rate;
    };
    if (away(item->start) && away(item->end)) ++elsewhere;
  }
  const bool shared = agreeing >= 2 && 2 * agreeing > judged && elsewhere == 0;
  // Beyond the tolerance by more than the items' lags are known to (their median
  // precision): a low-rate codec's concealment shifts the envelopes by a ms or two.
  std::vector<double> precisions;
  for (const ItemAlignment* item : items) {
    if (item->measured && placed(item)) {
      precisions.push_back(std::max(item->start.precision, item->end.precision) * 1000.0 / item->rate);
    }
  }
  const double known = precisions.empty() ? 0.0 : median(precisions);
  // Or within that, when most items, or two cut in place, are flagged misaligned at the
  // lag they share.
  const auto inPlace = static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const ItemAlignment* item) {
    return item->status == ItemStatus::Misaligned && !item->misplaced;
  }));
  const bool offsetFound = shared && std::fabs(offset) > settings.toleranceMs &&
                           (std::fabs(offset) > settings.toleranceMs + known || 2 * misaligned > judged || inPlace >= 2);
  // Most items not holding their sent items where the trace puts them, and not at a
  // lag they share: the decoded file follows another play-out, or holds other items.
  // Or two items or more cut where the trace puts them, with their content elsewhere
  // and not at a shared lag: a decoded file that follows this trace cannot do that;
  // one that follows another play-out, partly like this one, does.
  const std::size_t flagged = mismatched + misaligned;
  const bool wrongPairing = !offsetFound && flagged >= 2 && (2 * flagged > judged || inPlace >= 2);
  if (wrongPairing) {
    std::string spread;
    if (misaligned > 0) {
      std::vector<double> flaggedLags;
      for (const ItemAlignment* item : items) {
        if (item->status != ItemStatus::Misaligned) continue;
        for (const WindowMatch& match : {item->start, item->end}) {
          flaggedLags.push_back(static_cast<double>(match.lag) * 1000.0 / item->rate);
        }
      }
      const auto [low, high] = std::minmax_element(flaggedLags.begin(), flaggedLags.end());
      char text[96];
      std::snprintf(text, sizeof text, " where the trace puts them (misaligned by %.1f to %.1f ms)", *low, *high);
      spread = text;
    }
    verdict.findings.push_back(
        {"wrong-pairing", std::to_string(flagged) + " of " + std::to_string(judged) + " items do not hold their sent items" +
                              spread + ": the decoded file, the trace or the segmentation file belongs to another condition"});
  }
  if (measured > 0 && !wrongPairing) {
    verdict.offsetMs = offset;
    if (offsetFound) {
      char text[96];
      std::snprintf(text, sizeof text, "%.1f ms %s", std::fabs(offset), offset > 0 ? "late" : "early");
      verdict.findings.push_back(
          {"decoded-offset", std::string("the decoded file is ") + text + " against the trace's play-out time 0 (" +
                                 std::to_string(agreeing) + " of " + std::to_string(judged) +
                                 " items there): a codec delay not removed, or a file that does not start at play-out "
                                 "time 0"});
    }
  }
  return verdict;
}

}  // namespace velmark::cut
