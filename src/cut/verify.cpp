#include "verify.hpp"

#include <algorithm>
#include <cmath>

#include "correlation.hpp"

namespace velmark::cut {
namespace {

// A window is silent below -80 dB of full scale (mean square 1e-8): a few steps of
// 16-bit noise, no signal to align on.
constexpr double kSilentMeanSquare = 1e-8;

double energy(const double* samples, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += samples[i] * samples[i];
  return sum;
}

std::uint64_t samplesOf(double ms, std::uint32_t rate) {
  return static_cast<std::uint64_t>(std::llround(ms * rate / 1000.0));
}

}  // namespace

bool matchWindow(const std::vector<double>& window, const std::vector<double>& around, std::size_t maxLag,
                 WindowMatch& match) {
  const std::size_t size = window.size();
  const double windowEnergy = energy(window.data(), size);
  const double silent = kSilentMeanSquare * static_cast<double>(size);
  if (windowEnergy < silent || energy(around.data() + maxLag, size) < silent) return false;
  std::vector<double> products;
  if (!slidingProducts(window, around, products)) return false;
  // The energy of each stretch of `around` that the window meets, slid along.
  double stretch = energy(around.data(), size);
  bool found = false;
  for (std::size_t k = 0; k < products.size(); ++k) {
    if (k > 0) stretch += around[k + size - 1] * around[k + size - 1] - around[k - 1] * around[k - 1];
    if (stretch < silent) continue;  // nothing there to match
    const double peak = std::clamp(products[k] / std::sqrt(windowEnergy * stretch), -1.0, 1.0);
    const auto lag = static_cast<std::int64_t>(k) - static_cast<std::int64_t>(maxLag);
    // Of equal peaks, the smallest lag.
    if (!found || peak > match.peak || (peak == match.peak && std::llabs(lag) < std::llabs(match.lag))) {
      match = {lag, peak};
      found = true;
    }
  }
  return found;
}

ItemAlignment verifyItem(AudioReader& decoded, std::uint64_t start, std::uint64_t count, AudioReader& sent,
                         const SentItem& item, std::uint32_t rate, const VerifySettings& settings) {
  ItemAlignment result;
  const double sentFrames = static_cast<double>(audioInfo(sent).frames);
  if (!(item.start >= 0) || !(item.length >= 0) || !(item.start + item.length <= sentFrames)) {
    result.message = "the sent item of line " + std::to_string(item.line) + " does not lie inside the sent file";
    return result;
  }
  const auto sentStart = static_cast<std::int64_t>(std::floor(item.start));
  const auto sentEnd = static_cast<std::int64_t>(std::floor(item.start + item.length));
  const auto sentLength = static_cast<std::uint64_t>(sentEnd - sentStart);
  const std::uint64_t window = std::min({samplesOf(settings.windowMs, rate), count, sentLength});
  const std::uint64_t lag = samplesOf(settings.maxLagMs, rate);
  if (window == 0) {
    result.status = Alignment::Unverifiable;
    result.message = "the item is empty";
    return result;
  }
  const auto size = static_cast<std::size_t>(window);
  const auto reach = static_cast<std::int64_t>(lag);
  std::vector<double> cut;
  std::vector<double> around;
  const struct {
    std::uint64_t cutFrom;
    std::int64_t sentFrom;
    WindowMatch* match;
    const char* where;
  } windows[] = {{start, sentStart, &result.start, "start"},
                 {start + count - window, sentEnd - static_cast<std::int64_t>(window), &result.end, "end"}};
  for (const auto& w : windows) {
    if (!readMixed(decoded, static_cast<std::int64_t>(w.cutFrom), size, cut) ||
        !readMixed(sent, w.sentFrom - reach, size + 2 * static_cast<std::size_t>(lag), around)) {
      result.message = "cannot read the audio";
      return result;
    }
    if (!matchWindow(cut, around, static_cast<std::size_t>(lag), *w.match)) {
      result.status = Alignment::Unverifiable;
      result.message = std::string("the window at the item's ") + w.where + " is silent";
      return result;
    }
  }
  const double tolerance = settings.toleranceMs * rate / 1000.0;
  const bool aligned = static_cast<double>(std::llabs(result.start.lag)) <= tolerance &&
                       static_cast<double>(std::llabs(result.end.lag)) <= tolerance &&
                       result.start.peak >= settings.minPeak && result.end.peak >= settings.minPeak;
  result.status = aligned ? Alignment::Ok : Alignment::Misaligned;
  return result;
}

}  // namespace velmark::cut
