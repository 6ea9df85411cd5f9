#include "chunked_list.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace velmark {
namespace {

// Big enough that a chunk after the first (of 64) holds only 32 of them, so that a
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

}  // namespace
}  // namespace velmark
