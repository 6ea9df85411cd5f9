#pragma once
// Sliding products of two signals through a library FFT. One implementation per
// build: kissfft's, or none where the build has no FFT library.

#include <vector>

namespace velmark::cut {

// True when this build has an FFT library (and so --verify).
bool correlationAvailable();

// r[k] = the sum over i of a[i] * b[i + k], for k from 0 to b.size() - a.size()
// (b at least as long as a, a not empty). False when this build cannot.
bool slidingProducts(const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& r);

}  // namespace velmark::cut
