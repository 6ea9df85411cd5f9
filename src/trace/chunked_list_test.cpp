#include "chunked_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace velmark {
namespace {

// Big enough that each chunk after the first (of 64) holds only 32 of them, so that a
// few hundred cross many chunk boundaries.
struct Big {
  std::uint64_t value;
  std::array<char, 65536 - 8> padding;
};

TEST(ChunkedList, KeepsEveryElementInPlaceAcrossChunks) {
  ChunkedList<Big> list;
  EXPECT_TRUE(list.empty());
  std::vector<const Big*> places;
  for (std::uint64_t i = 0; i < 300; ++i) {
    Big big{};
    big.value = i * 7;
    list.push_back(big);
    places.push_back(&list[i]);
  }
  ASSERT_EQ(list.size(), 300u);
  std::uint64_t i = 0;
  for (const Big& big : list) {
    EXPECT_EQ(big.value, i * 7);
    EXPECT_EQ(&big, places[i]) << "moved: " << i;  // growing never moves what is held
    ++i;
  }
  EXPECT_EQ(i, 300u);
  const ChunkedList<Big> copy = list;
  ASSERT_EQ(copy.size(), 300u);
  for (std::size_t k = 0; k < copy.size(); ++k) EXPECT_EQ(copy[k].value, list[k].value);
  EXPECT_NE(&copy[0], &list[0]);
  list[5].value = 1;
  EXPECT_EQ(copy[5].value, 35u);
}

TEST(ChunkedList, CopiesRunsInAndOutAcrossChunks) {
  ChunkedList<char> list;
  std::vector<char> all;
  std::uint32_t state = 1;
  // Runs of every size from none to several chunks (64 bytes, then 2 MiB each).
  for (const std::size_t run : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{5},
                                std::size_t{3} << 20, std::size_t{1} << 21, std::size_t{7}}) {
    std::vector<char> bytes(run);
    for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    list.append(bytes.data(), bytes.size());
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  ASSERT_EQ(list.size(), all.size());
  for (std::size_t i = 0; i < all.size(); i += 4099) ASSERT_EQ(list[i], all[i]) << i;
  for (const std::size_t from : {std::size_t{0}, std::size_t{60}, std::size_t{64}, (std::size_t{1} << 18) + 60,
                                 (std::size_t{1} << 21) + 60}) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{9}, std::size_t{3} << 20}) {
      std::vector<char> out(count);
      list.copyOut(from, count, out.data());
      ASSERT_TRUE(std::equal(out.begin(), out.end(), all.begin() + static_cast<std::ptrdiff_t>(from)))
          << from << ' ' << count;
    }
  }
}

}  // namespace
}  // namespace velmark
