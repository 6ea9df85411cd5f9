#pragma once
// Sliding products of two signals through a library FFT. One implementation per
// build: kissfft's, or none where the build has no FFT library.

#include <memory>
#include <span>
#include <vector>

namespace velmark::cut {

// True when this build has an FFT library (and so --verify).
bool correlationAvailable();

// The transforms of the lengths used so far and their buffers, kept for the next
// call: making a transform (its twiddle table) costs more than using it twice, and
// the windows of a run share a few lengths. One per thread.
class SlidingProducts {
 public:
  SlidingProducts();
  ~SlidingProducts();
  SlidingProducts(const SlidingProducts&) = delete;
  SlidingProducts& operator=(const SlidingProducts&) = delete;

  // r[k] = the sum over i of a[i] * b[i + k], for k from 0 to b.size() - a.size()
  // (b at least as long as a, a not empty; both within [-1, 1], so that the
  // single-precision transform stays finite). False when this build cannot. Throws
  // std::bad_alloc.
  bool compute(std::span<const double> a, std::span<const double> b, std::vector<double>& r);

  // The power of each frequency of `frame` (an even number of samples, within
  // [-1, 1]): |X_k|^2 for k from 0 to frame.size() / 2, into `power`. False when this
  // build cannot. Throws std::bad_alloc.
  bool powers(std::span<const double> frame, std::vector<double>& power);

  // The bytes compute() needs for a `b` of `size` samples, for a bound on memory.
  static double bytesFor(double size);

 private:
  struct Plans;
  std::unique_ptr<Plans> plans_;
};

}  // namespace velmark::cut
