#pragma once
// A list that grows in chunks of about 2 MiB (the first one small): what it holds
// never moves, so a long list needs little more memory than its elements, few
// allocations and no copies. Against a std::vector, the library's stored trace of a
// 5 M-frame file (readTraceFile) loads in 0.37 to 0.52 instead of 0.68 to 0.88 s, in
// 195 instead of 324 MiB (bench/README.md). Batch mode's items and their walks grow
// the same way.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace velmark {

// Elements in file order, with a count and access by position. T must be trivially
// destructible: chunks are left unfilled until used, and nothing is destroyed.
template <typename T>
class ChunkedList {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  ChunkedList() = default;
  ChunkedList(ChunkedList&&) noexcept = default;
  ChunkedList& operator=(ChunkedList&&) noexcept = default;
  ChunkedList(const ChunkedList& other) { *this = other; }
  ChunkedList& operator=(const ChunkedList& other) {
    if (this != &other) {
      chunks_.clear();
      size_ = 0;
      for (const T& element : other) push_back(element);
    }
    return *this;
  }

  // Appends a copy of `element` at the end. Throws std::bad_alloc.
  void push_back(const T& element) {
    if (size_ == capacity()) addChunk();
    std::construct_at(&(*this)[size_], element);
    ++size_;
  }

  // Appends copies of the `count` elements at `elements`, in order. Throws
  // std::bad_alloc, having appended some of them.
  void append(const T* elements, std::size_t count) {
    while (count > 0) {
      if (size_ == capacity()) addChunk();
      const std::size_t run = std::min(count, runAt(size_));
      std::uninitialized_copy_n(elements, run, place(size_));
      size_ += run;
      elements += run;
      count -= run;
    }
  }

  // Copies the `count` elements from position `from` on (all held) to `out`.
  void copyOut(std::size_t from, std::size_t count, T* out) const {
    while (count > 0) {
      const std::size_t run = std::min(count, runAt(from));
      std::copy_n(place(from), run, out);
      from += run;
      out += run;
      count -= run;
    }
  }

  // Element i (held) and, in `count`, how many held elements from it on lie in one
  // piece of memory.
  const T* piece(std::size_t i, std::size_t& count) const {
    count = std::min(runAt(i), size_ - i);
    return place(i);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return *place(i); }
  const T& operator[](std::size_t i) const { return *place(i); }

  // Forward iteration in order.
  template <typename List, typename Element>
  class Iterator {
   public:
    using difference_type = std::ptrdiff_t;
    using value_type = std::remove_const_t<Element>;
    Iterator() = default;
    Iterator(List* list, std::size_t i) : list_(list), i_(i) {}
    Element& operator*() const { return (*list_)[i_]; }
    Element* operator->() const { return &(*list_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++i_;
      return before;
    }
    bool operator==(const Iterator& other) const { return i_ == other.i_; }

   private:
    List* list_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = Iterator<ChunkedList, T>;
  using const_iterator = Iterator<const ChunkedList, const T>;
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  // Elements per chunk: a power of two, so that a position splits with a shift, and
  // enough for at least 2 MiB.
  static constexpr std::size_t kChunkBits = [] {
    std::size_t bits = 0;
    while ((sizeof(T) << bits) < (std::size_t{1} << 21)) ++bits;
    return bits;
  }();
  static constexpr std::size_t kChunkMask = (std::size_t{1} << kChunkBits) - 1;
  struct ChunkFree {
    void operator()(T* chunk) const { ::operator delete(chunk); }
  };
  using Chunk = std::unique_ptr<T[], ChunkFree>;

  // The first chunk is small, so that a short list takes little memory.
  static constexpr std::size_t kFirstChunk = 64;
  std::size_t capacity() const {
    return chunks_.empty() ? 0 : kFirstChunk + ((chunks_.size() - 1) << kChunkBits);
  }
  T* place(std::size_t i) const {
    if (i < kFirstChunk) return &chunks_[0][i];
    i -= kFirstChunk;
    return &chunks_[1 + (i >> kChunkBits)][i & kChunkMask];
  }
  // How many places from position i to the end of its chunk.
  static std::size_t runAt(std::size_t i) {
    if (i < kFirstChunk) return kFirstChunk - i;
    return (kChunkMask + 1) - ((i - kFirstChunk) & kChunkMask);
  }
  void addChunk() {
    const std::size_t elements = chunks_.empty() ? kFirstChunk : kChunkMask + 1;
    chunks_.push_back(Chunk(static_cast<T*>(::operator new(sizeof(T) * elements))));
  }

  std::vector<Chunk> chunks_;
  std::size_t size_ = 0;
};

}  // namespace velmark
