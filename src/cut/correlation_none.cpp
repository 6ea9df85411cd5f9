// A build without an FFT library: no verification.

#include "correlation.hpp"

namespace velmark::cut {

// Empty but complete: the defaulted destructor below destroys a unique_ptr to Plans, which would
// not compile for an incomplete type. The defaulted constructor leaves that pointer null.
struct SlidingProducts::Plans {};

bool correlationAvailable() { return false; }

SlidingProducts::SlidingProducts() = default;
SlidingProducts::~SlidingProducts() = default;

bool SlidingProducts::compute(std::span<const double>, std::span<const double>, std::vector<double>&) { return false; }

bool SlidingProducts::powers(std::span<const double>, std::vector<double>&) { return false; }

double SlidingProducts::bytesFor(double) { return 0; }

}  // namespace velmark::cut
