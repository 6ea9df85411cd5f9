// A build without an FFT library: no verification.

#include "correlation.hpp"

namespace velmark::cut {

bool correlationAvailable() { return false; }

bool slidingProducts(const std::vector<double>&, const std::vector<double>&, std::vector<double>&) { return false; }

}  // namespace velmark::cut
