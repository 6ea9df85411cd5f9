#include "verify.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmark::cut {
namespace {

// A stretch is silent below -80 dB of full scale (mean square 1e-8): a few steps of
// 16-bit noise, no signal to align on.
constexpr double kSilentMeanSquare = 1e-8;

// The stretches compared per item: two at each end and four spread over the middle
// tell a wrong item from a right one and an edge out of place, in bounded time.
constexpr std::size_t kComparedWindows = 8;

// The share of the frames compared that must be found at one lag for the content to
// be there. Correct cuts of the simulated conditions (up to 200 ms of jitter, 15 %
// loss, concealment, time-scaling, a codec stand-in) match 0.94 or more; another
// condition's decoded file of the same items matches 0.5 to 0.8 of an item's frames.
constexpr double kFoundShare = 0.75;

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

// The best lag over every lag, through the transform; stretches of `around` with
// less energy than `silent` are passed over. Of the tops of peaks as high as the best,
// up to a small margin, the one nearest lag 0: periodic content (a tone) matches as well a
// period away, and where the trace puts it matches as well as anywhere.
bool searchEveryLag(VerifyWorkspace& work, const std::vector<double>& window, const std::vector<double>& around,
                    std::size_t maxLag, double silent, WindowMatch& match) {
  const std::size_t size = window.size();
  const double windowEnergy = energy(window);
  if (!(windowEnergy > 0.0)) return false;
  if (!work.products.compute(window, around, work.sums)) return false;
  // The sums become the peaks (-2 where the stretch is silent).
  double stretch = energy(std::span(around).first(size));
  double best = -2.0;
  for (std::size_t k = 0; k < work.sums.size(); ++k) {
    if (k > 0) stretch += around[k + size - 1] * around[k + size - 1] - around[k - 1] * around[k - 1];
    work.sums[k] = stretch > silent ? std::clamp(work.sums[k] / std::sqrt(windowEnergy * stretch), -1.0, 1.0) : -2.0;
    best = std::max(best, work.sums[k]);
  }
  if (best == -2.0) return false;
  bool found = false;
  const std::vector<double>& peaks = work.sums;
  for (std::size_t k = 0; k < peaks.size(); ++k) {
    // Only the tops of peaks: a broad peak's side is not another match.
    const bool top = (k == 0 || peaks[k] >= peaks[k - 1]) && (k + 1 == peaks.size() || peaks[k] >= peaks[k + 1]);
    if (!top || peaks[k] < best - kPeriodicMargin) continue;
    const WindowMatch candidate{static_cast<std::int64_t>(k) - static_cast<std::int64_t>(maxLag), work.sums[k]};
    if (!found || std::llabs(candidate.lag) < std::llabs(match.lag)) {
      match = candidate;
      found = true;
    }
  }
  return true;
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

// The order in which pieces are compared: two at each end, then spread over the
// middle, then the rest (taking the place of silent ones).
std::vector<std::size_t> comparisonOrder(std::size_t count) {
  std::vector<std::size_t> order;
  std::vector<bool> taken(count, false);
  const auto take = [&](std::size_t i) {
    if (i < count && !taken[i]) {
      taken[i] = true;
      order.push_back(i);
    }
  };
  if (count == 0) return order;
  take(0);
  take(count - 1);
  take(1);
  if (count >= 2) take(count - 2);
  const std::size_t middle = kComparedWindows - 4;
  for (std::size_t j = 1; j <= middle; ++j) take(j * (count - 1) / (middle + 1));
  for (std::size_t i = 0; i < count; ++i) take(i);
  return order;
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
                 std::size_t maxLag, WindowMatch& match, std::size_t decimation) {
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
    if (!searchEveryLag(work, work.window, work.around, maxLag, silent, coarse)) return false;
  } else {
    // A speed device: the search over every lag runs on both signals summed over
    // `decimation` samples (at 48 kHz, 3: transforms a third as long), and the lag it
    // finds is then refined at the full rate among the lags it stands for.
    decimate(work.window, 0, decimation, work.coarseWindow);
    // Coarse lag c is full lag c * decimation: `around` is taken from the offset that
    // makes coarse lag 0 full lag 0.
    decimate(work.around, maxLag % decimation, decimation, work.coarseAround);
    if (!searchEveryLag(work, work.coarseWindow, work.coarseAround, maxLag / decimation, silent, coarse)) return false;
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

// The best match of `window` in `around` among lags [lag - 1, lag + 1] alone.
bool matchNear(VerifyWorkspace& work, std::span<const double> window, std::span<const double> around,
               std::size_t maxLag, std::int64_t lag, WindowMatch& match) {
  const double windowScale = scaledCopy(window, work.window);
  const double aroundScale = scaledCopy(around, work.around);
  if (windowScale == 0.0 || aroundScale == 0.0) return false;
  const auto reach = static_cast<std::int64_t>(maxLag);
  bool found = false;
  refineLags(work, maxLag, std::max(-reach, lag - 1), std::min(reach, lag + 1), silentStretch(window.size(), aroundScale),
             found, match);
  return found;
}

}  // namespace

ItemAlignment verifyItem(VerifyWorkspace& work, const ItemToVerify& item, const std::vector<NormalFrame>& frames,
                         const VerifySettings& settings) {
  ItemAlignment result;
  result.rate = item.rate;
  const std::uint32_t rate = item.rate;
  // Where the cut is against where this trace puts the item, before its content: the
  // pieces are looked for relative to the cut's start, so a trim file of another trace
  // (or a trace shifted as a whole) would match where the trim file put them.
  result.misplacement = static_cast<std::int64_t>(item.start - item.expectedStart);
  result.misplaced = static_cast<double>(result.misplacement < 0 ? -result.misplacement : result.misplacement) >
                     settings.toleranceMs * rate / 1000.0;
  const auto placeText = [&] {
    char ms[48];
    std::snprintf(ms, sizeof ms, "%.1f ms", std::fabs(static_cast<double>(result.misplacement)) * 1000.0 / rate);
    return "it is cut from sample " + std::to_string(item.start) + ", where this trace maps the item to sample " +
           std::to_string(item.expectedStart) + " (" + ms + (result.misplacement > 0 ? " later" : " earlier") + ")";
  };
  const SentItem& sentItem = item.item;
  const double sentFrames = static_cast<double>(audioInfo(*item.sent).frames);
  if (!(sentItem.start >= 0) || !(sentItem.length >= 0) || !(sentItem.start + sentItem.length <= sentFrames)) {
    result.message = "the sent item of line " + std::to_string(sentItem.line) + " does not lie inside the sent file";
    return result;
  }
  const auto sentStart = static_cast<std::uint64_t>(std::floor(sentItem.start));
  const auto sentEnd = static_cast<std::uint64_t>(std::floor(sentItem.start + sentItem.length));
  const std::uint64_t lag = samplesOf(settings.maxLagMs, rate);
  const std::uint64_t longest = std::max<std::uint64_t>(1, samplesOf(settings.windowMs, rate));
  // The buffers of one window: the sent piece and the cut around it, their scaled and
  // summed copies, the raw bytes of a frame as read, and the transform's.
  const double windowSamples = static_cast<double>(longest) + 2.0 * static_cast<double>(lag);
  const double frameBytes = std::max(audioInfo(*item.decoded).frameBytes, audioInfo(*item.sent).frameBytes);
  const double needed = windowSamples * (6 * sizeof(double) + frameBytes) + SlidingProducts::bytesFor(windowSamples);
  if (needed > kWindowMemoryLimit) {
    result.message = "verifying at " + std::to_string(rate) + " Hz needs " + megabytes(needed) +
                     " per window, more than the limit of " + megabytes(kWindowMemoryLimit);
    return result;
  }
  const double shortest = std::ceil(kShortestItemMs * rate / 1000.0);
  if (static_cast<double>(item.count) < shortest || static_cast<double>(sentEnd - sentStart) < shortest) {
    result.status = ItemStatus::Unverifiable;
    result.message = "too short to verify";
    return result;
  }
  const std::vector<Piece> pieces =
      piecesOf(frames, sentStart, sentEnd, rate, longest, std::min<std::uint64_t>(longest, static_cast<std::uint64_t>(shortest)));
  if (pieces.empty()) {
    result.status = ItemStatus::Unverifiable;
    result.message = "none of its frames was played at normal speed";
    return result;
  }
  const std::size_t decimation = rate >= 32000 ? rate / 16000 : 1;  // the search at 16 kHz or more
  const double tolerance = settings.toleranceMs * rate / 1000.0;
  // Reads a piece of the sent item into work.sent and the cut around the place the
  // trace puts it, `span` samples either way, into work.cut (what lies outside the
  // cut as silence).
  enum class Loaded { Compared, Silent, Outside, Stop };
  const auto load = [&](const Piece& piece, std::uint64_t span) {
    const auto reach = static_cast<double>(span);
    const auto size = static_cast<std::size_t>(piece.size);
    if (!readMixed(*item.sent, static_cast<std::int64_t>(piece.from), size, work.sent)) {
      result.message = "cannot read the sent file";
      return Loaded::Stop;
    }
    if (!allFinite(work.sent)) {
      result.status = ItemStatus::Unverifiable;
      result.message = "the sent item holds samples that are not finite numbers";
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
      result.message = "cannot read the decoded file";
      return Loaded::Stop;
    }
    const auto count = static_cast<std::int64_t>(item.count);
    const auto before = static_cast<std::size_t>(std::clamp<std::int64_t>(-first, 0, static_cast<std::int64_t>(length)));
    const auto after = static_cast<std::size_t>(std::clamp<std::int64_t>(count - first, 0, static_cast<std::int64_t>(length)));
    std::fill(work.cut.begin(), work.cut.begin() + static_cast<std::ptrdiff_t>(before), 0.0);
    std::fill(work.cut.begin() + static_cast<std::ptrdiff_t>(std::max(before, after)), work.cut.end(), 0.0);
    if (!allFinite(work.cut)) {
      result.status = ItemStatus::Unverifiable;
      result.message = "the cut holds samples that are not finite numbers";
      return Loaded::Stop;
    }
    return Loaded::Compared;
  };
  struct Compared {
    std::size_t piece;
    WindowMatch match;
    bool found;
  };
  // A speed device: each piece is looked for near its place first (the tolerance and
  // a little more), and over every lag only when it is not found there with a peak
  // that no peak elsewhere can beat by more than the periodic margin (1 - the margin),
  // so that the search over every lag would find nothing better. A correct cut's
  // pieces are mostly found so, and their search reads and transforms about a third as
  // much: --verify of 1,000 items of a 48 kHz stereo file (bench/cut.sh) took 1.7 to
  // 2.2 s without it, 0.9 s with it (3 runs each). A match at the near range's edge
  // may be the slope of a peak beyond it: searched farther.
  const std::uint64_t near = std::min<std::uint64_t>(lag, static_cast<std::uint64_t>(std::ceil(tolerance)) + 2 * decimation);
  std::vector<Compared> compared;
  for (const std::size_t index : comparisonOrder(pieces.size())) {
    if (compared.size() == kComparedWindows) break;
    Loaded loaded = load(pieces[index], near);
    if (loaded == Loaded::Stop) return result;
    if (loaded == Loaded::Silent) continue;
    Compared entry{index, {0, 0.0}, false};
    if (loaded == Loaded::Compared) {
      entry.found = matchWindow(work, work.sent, work.cut, static_cast<std::size_t>(near), entry.match, decimation) &&
                    entry.match.peak >= std::max(settings.minPeak, 1.0 - kPeriodicMargin) &&
                    (near == lag || static_cast<std::uint64_t>(std::llabs(entry.match.lag)) < near);
    }
    if (!entry.found && near < lag) {
      loaded = load(pieces[index], lag);
      if (loaded == Loaded::Stop) return result;
      if (loaded == Loaded::Compared) {
        entry.found = matchWindow(work, work.sent, work.cut, static_cast<std::size_t>(lag), entry.match, decimation);
      }
    }
    if (!entry.found) entry.match = {0, 0.0};
    compared.push_back(entry);
  }
  if (compared.empty()) {
    result.status = ItemStatus::Unverifiable;
    result.message = "the sent item is silent";
    return result;
  }
  std::sort(compared.begin(), compared.end(), [](const Compared& a, const Compared& b) { return a.piece < b.piece; });
  const auto isFound = [&](const Compared& c) { return c.found && c.match.peak >= settings.minPeak; };
  std::vector<double> lags;
  for (const Compared& c : compared) {
    if (isFound(c)) lags.push_back(static_cast<double>(c.match.lag));
  }
  // The content is there when nearly all of the frames compared are found at one lag.
  const Compared* first = nullptr;
  const Compared* last = nullptr;
  if (!lags.empty()) {
    const double shared = median(lags);
    for (Compared& c : compared) {
      if (isFound(c) && std::fabs(static_cast<double>(c.match.lag) - shared) > tolerance) {
        // Found elsewhere, as periodic content is a period away from where it is: at
        // the lag the item shares, if it matches there as well.
        WindowMatch there;
        if (load(pieces[c.piece], lag) == Loaded::Compared &&
            matchNear(work, work.sent, work.cut, static_cast<std::size_t>(lag), std::llround(shared), there) &&
            there.peak >= c.match.peak - kPeriodicMargin && there.peak >= settings.minPeak) {
          c.match = there;
        }
      }
      if (!isFound(c) || std::fabs(static_cast<double>(c.match.lag) - shared) > tolerance) continue;
      result.framesMatched += pieces[c.piece].frames;
      if (first == nullptr) first = &c;
      last = &c;
    }
  }
  for (const Compared& c : compared) {
    result.framesCompared += pieces[c.piece].frames;
    result.lowestPeak = std::min(result.lowestPeak.value_or(1.0), c.match.peak);
  }
  if (first == nullptr ||
      static_cast<double>(result.framesMatched) < kFoundShare * static_cast<double>(result.framesCompared)) {
    result.status = ItemStatus::Mismatch;
    if (result.misplaced) result.message = placeText();
    return result;
  }
  result.measured = true;
  result.start = first->match;
  result.end = last->match;
  const bool aligned = static_cast<double>(std::llabs(result.start.lag)) <= tolerance &&
                       static_cast<double>(std::llabs(result.end.lag)) <= tolerance;
  result.status = aligned && !result.misplaced ? ItemStatus::Ok : ItemStatus::Misaligned;
  if (result.misplaced) result.message = placeText();
  return result;
}

RunVerdict judgeRun(std::span<const ItemAlignment* const> items, const VerifySettings& settings) {
  RunVerdict verdict;
  std::vector<double> lags;  // ms, the start and end of every measured item
  std::size_t measured = 0;
  std::size_t mismatched = 0;
  for (const ItemAlignment* item : items) {
    if (item->status == ItemStatus::Mismatch) ++mismatched;
    if (!item->measured) continue;
    ++measured;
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
  // Most items not holding their sent items: the run's lags say nothing about an offset.
  const bool wrongPairing = mismatched >= 2 && 2 * mismatched > measured + mismatched;
  if (wrongPairing) {
    verdict.findings.push_back(
        {"wrong-pairing", std::to_string(mismatched) + " of " + std::to_string(measured + mismatched) +
                              " items do not hold their sent items: the decoded file, the trace or the segmentation "
                              "file belongs to another condition"});
  }
  if (measured > 0 && !wrongPairing) {
    const double offset = median(lags);
    verdict.offsetMs = offset;
    const bool shared = std::all_of(lags.begin(), lags.end(),
                                    [&](double lag) { return std::fabs(lag - offset) <= settings.toleranceMs; });
    if (measured >= 2 && shared && std::fabs(offset) > settings.toleranceMs) {
      char text[64];
      std::snprintf(text, sizeof text, "%.1f ms %s", std::fabs(offset), offset > 0 ? "late" : "early");
      verdict.findings.push_back({"decoded-offset", std::string("the decoded file is ") + text +
                                                        " against the trace's play-out time 0: a codec delay not "
                                                        "removed, or a file that does not start at play-out time 0"});
    }
  }
  return verdict;
}

}  // namespace velmark::cut
