#include <map>
#include <memory>

#include <kiss_fftr.h>

#include "correlation.hpp"

namespace velmark::cut {
namespace {

struct ConfigFree {
  void operator()(void* config) const { kiss_fftr_free(config); }
};
using Config = std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, ConfigFree>;

struct Transforms {
  Config forward;
  Config inverse;
};

// The transforms of one length, made once: making one (its twiddle table) costs more
// than two transforms, and the windows of a run share a length but for short items.
// A handful of lengths are kept, by each thread for itself: a transform works in its
// configuration's scratch space, and velmark-run verifies several conditions at once.
const Transforms* transformsOf(int n) {
  static thread_local std::map<int, Transforms> made;
  if (const auto found = made.find(n); found != made.end()) return &found->second;
  if (made.size() >= 16) made.clear();
  Transforms transforms{Config(kiss_fftr_alloc(n, 0, nullptr, nullptr)), Config(kiss_fftr_alloc(n, 1, nullptr, nullptr))};
  if (transforms.forward == nullptr || transforms.inverse == nullptr) return nullptr;
  return &made.emplace(n, std::move(transforms)).first->second;
}

}  // namespace

bool correlationAvailable() { return true; }

bool slidingProducts(const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& r) {
  // Every b[i + k] that is needed lies below b.size(), so a transform of at least
  // that length adds no wrapped-around term.
  const int n = kiss_fftr_next_fast_size_real(static_cast<int>(b.size()));
  const Transforms* transforms = transformsOf(n);
  if (transforms == nullptr) return false;
  kiss_fftr_cfg forward = transforms->forward.get();
  kiss_fftr_cfg inverse = transforms->inverse.get();
  const auto size = static_cast<std::size_t>(n);
  std::vector<kiss_fft_scalar> time(size, 0);
  std::vector<kiss_fft_cpx> first(size / 2 + 1);
  std::vector<kiss_fft_cpx> second(size / 2 + 1);
  for (std::size_t i = 0; i < a.size(); ++i) time[i] = static_cast<kiss_fft_scalar>(a[i]);
  kiss_fftr(forward, time.data(), first.data());
  std::fill(time.begin(), time.end(), 0);
  for (std::size_t i = 0; i < b.size(); ++i) time[i] = static_cast<kiss_fft_scalar>(b[i]);
  kiss_fftr(forward, time.data(), second.data());
  // conj(A) * B transforms back into the correlation of a against b.
  for (std::size_t k = 0; k < first.size(); ++k) {
    const kiss_fft_cpx x = first[k];
    const kiss_fft_cpx y = second[k];
    second[k].r = x.r * y.r + x.i * y.i;
    second[k].i = x.r * y.i - x.i * y.r;
  }
  kiss_fftri(inverse, second.data(), time.data());
  r.resize(b.size() - a.size() + 1);
  for (std::size_t k = 0; k < r.size(); ++k) r[k] = static_cast<double>(time[k]) / n;
  return true;
}

}  // namespace velmark::cut
