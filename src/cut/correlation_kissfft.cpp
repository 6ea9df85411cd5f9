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

}  // namespace

struct SlidingProducts::Plans {
  // A handful of lengths: the windows of a run share a length but for short pieces.
  std::map<int, Transforms> made;
  std::vector<kiss_fft_scalar> time;
  std::vector<kiss_fft_cpx> first;
  std::vector<kiss_fft_cpx> second;
};

bool correlationAvailable() { return true; }

SlidingProducts::SlidingProducts() : plans_(std::make_unique<Plans>()) {}
SlidingProducts::~SlidingProducts() = default;

double SlidingProducts::bytesFor(double size) {
  // The time buffer and two spectra, at up to twice the size (the next fast length),
  // and the two transforms' tables of about the same.
  return 2 * size * (sizeof(kiss_fft_scalar) + 2 * sizeof(kiss_fft_cpx)) + 4 * size * sizeof(kiss_fft_cpx);
}

namespace {

// The transforms of length n, made on first use.
Transforms& transformsOf(std::map<int, Transforms>& made, int n) {
  auto found = made.find(n);
  if (found == made.end()) {
    if (made.size() >= 8) made.clear();
    Transforms transforms{Config(kiss_fftr_alloc(n, 0, nullptr, nullptr)), Config(kiss_fftr_alloc(n, 1, nullptr, nullptr))};
    if (transforms.forward == nullptr || transforms.inverse == nullptr) throw std::bad_alloc();
    found = made.emplace(n, std::move(transforms)).first;
  }
  return found->second;
}

}  // namespace

bool SlidingProducts::powers(std::span<const double> frame, std::vector<double>& power) {
  const int n = static_cast<int>(frame.size());
  kiss_fftr_cfg forward = transformsOf(plans_->made, n).forward.get();
  std::vector<kiss_fft_scalar>& time = plans_->time;
  std::vector<kiss_fft_cpx>& spectrum = plans_->first;
  time.assign(frame.begin(), frame.end());
  spectrum.resize(frame.size() / 2 + 1);
  kiss_fftr(forward, time.data(), spectrum.data());
  power.resize(spectrum.size());
  for (std::size_t k = 0; k < spectrum.size(); ++k) {
    power[k] = static_cast<double>(spectrum[k].r) * spectrum[k].r + static_cast<double>(spectrum[k].i) * spectrum[k].i;
  }
  return true;
}

bool SlidingProducts::compute(std::span<const double> a, std::span<const double> b, std::vector<double>& r) {
  // Every b[i + k] that is needed lies below b.size(), so a transform of at least
  // that length adds no wrapped-around term.
  const int n = kiss_fftr_next_fast_size_real(static_cast<int>(b.size()));
  Transforms& transforms = transformsOf(plans_->made, n);
  kiss_fftr_cfg forward = transforms.forward.get();
  kiss_fftr_cfg inverse = transforms.inverse.get();
  const auto size = static_cast<std::size_t>(n);
  std::vector<kiss_fft_scalar>& time = plans_->time;
  std::vector<kiss_fft_cpx>& first = plans_->first;
  std::vector<kiss_fft_cpx>& second = plans_->second;
  time.assign(size, 0);
  first.resize(size / 2 + 1);
  second.resize(size / 2 + 1);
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
