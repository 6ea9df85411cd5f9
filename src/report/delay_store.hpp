#pragma once
// The jitter-buffer delays of a trace, one value per frame, kept for their exact
// percentiles: appended in pieces of 2 MiB that never move.

#include <cstddef>
#include <future>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "trace/chunked_list.hpp"

namespace velmark::report {

class DelayStore {
 public:
  // Appends a value. Throws std::bad_alloc.
  void push_back(double value) {
    if (next_ == end_) nextPiece();
    *next_++ = value;
  }
  // The values appended so far.
  std::size_t size() const { return pieces_.empty() ? 0 : (pieces_.size() - 1) * kPiece + (next_ - pieces_.back().get()); }
  // Calls take(value) for each value, in the order appended.
  template <typename Take>
  void forEach(Take&& take) const {
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
      const double* values = pieces_[p].get();
      const double* const end = p + 1 < pieces_.size() ? values + kPiece : next_;
      for (; values != end; ++values) take(*values);
    }
  }

 private:
  static constexpr std::size_t kPiece = (std::size_t{1} << 21) / sizeof(double);
  struct Free {
    void operator()(double* piece) const { freeChunk(piece, true); }
  };
  using Piece = std::unique_ptr<double[], Free>;
  // A piece whose pages the system has already handed out and cleared.
  static Piece preparedPiece();
  void nextPiece();

  std::vector<Piece> pieces_;
  double* next_ = nullptr;
  double* end_ = nullptr;
  // From the third piece on, the next piece is made ready on another thread while
  // this one fills (see nextPiece).
  std::future<Piece> ready_;
};

inline DelayStore::Piece DelayStore::preparedPiece() {
  Piece piece(static_cast<double*>(allocateChunk(kPiece * sizeof(double), true)));
  // One write per small page makes the system hand out and clear every page now.
  constexpr std::size_t kPage = 4096 / sizeof(double);
  for (std::size_t i = 0; i < kPiece; i += kPage) piece[i] = 0.0;
  return piece;
}

inline void DelayStore::nextPiece() {
  // The system clears each page it hands out, about a tenth of a report's run on a
  // long trace when done here; done on another thread while a piece fills, it is
  // off the reading's way. A trace of fewer than two pieces' frames starts no thread.
  Piece piece = ready_.valid() ? ready_.get() : Piece(static_cast<double*>(allocateChunk(kPiece * sizeof(double), true)));
  pieces_.push_back(std::move(piece));
  next_ = pieces_.back().get();
  end_ = next_ + kPiece;
  if (pieces_.size() >= 2) {
    try {
      ready_ = std::async(std::launch::async, preparedPiece);
    } catch (const std::system_error&) {
      // No thread to be had: the next piece is made here when it is due.
    }
  }
}

}  // namespace velmark::report
