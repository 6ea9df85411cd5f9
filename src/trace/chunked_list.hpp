#pragma once
// A list that grows in chunks, from the third on of about 2 MiB: what it holds never
// moves, so a long list needs little more memory than its elements, few allocations
// and no copies.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

namespace velmark {

// The memory of one chunk. With `hugePages` it starts on a huge-page boundary, and
// the whole huge pages in it are backed by huge pages where the system offers them:
// filling one then costs one page fault instead of 512. Throws std::bad_alloc.
void* allocateChunk(std::size_t bytes, bool hugePages);
void freeChunk(void* chunk, bool hugePages);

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
  // enough for at least one whole huge page of 2 MiB.
  static constexpr std::size_t kChunkBits = [] {
    std::size_t bits = 0;
    while ((sizeof(T) << bits) < (std::size_t{1} << 21)) ++bits;
    return bits;
  }();
  static constexpr std::size_t kChunkMask = (std::size_t{1} << kChunkBits) - 1;
  struct ChunkFree {
    bool hugePages;
    void operator()(T* chunk) const { freeChunk(chunk, hugePages); }
  };
  using Chunk = std::unique_ptr<T[], ChunkFree>;

  // The first chunk is small, so that a short list takes little memory, and the second
  // holds 256 KiB; the others are whole chunks on huge pages: a list that long saves
  // their page faults, a shorter one does not wait for the system to find huge pages.
  static constexpr std::size_t kFirstChunk = 64;
  static constexpr std::size_t kSecondChunk = std::max<std::size_t>(1, (std::size_t{1} << 18) / sizeof(T));
  std::size_t capacity() const {
    switch (chunks_.size()) {
      case 0:
        return 0;
      case 1:
        return kFirstChunk;
      default:
        return kFirstChunk + kSecondChunk + ((chunks_.size() - 2) << kChunkBits);
    }
  }
  T* place(std::size_t i) const {
    if (i < kFirstChunk) return &chunks_[0][i];
    i -= kFirstChunk;
    if (i < kSecondChunk) return &chunks_[1][i];
    i -= kSecondChunk;
    return &chunks_[2 + (i >> kChunkBits)][i & kChunkMask];
  }
  // How many places from position i to the end of its chunk.
  static std::size_t runAt(std::size_t i) {
    if (i < kFirstChunk) return kFirstChunk - i;
    i -= kFirstChunk;
    if (i < kSecondChunk) return kSecondChunk - i;
    return (kChunkMask + 1) - ((i - kSecondChunk) & kChunkMask);
  }
  void addChunk() {
    const std::size_t elements = chunks_.empty() ? kFirstChunk : chunks_.size() == 1 ? kSecondChunk : kChunkMask + 1;
    const bool hugePages = chunks_.size() >= 2;
    chunks_.push_back(Chunk(static_cast<T*>(allocateChunk(sizeof(T) * elements, hugePages)), {hugePages}));
  }

  std::vector<Chunk> chunks_;
  std::size_t size_ = 0;
};

}  // namespace velmark
