// The radix sort of the check's sweeps against a stable comparison sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "KeySort.h"

TEST(KeySort, OrdersByTheTopBitsAndKeepsTheOrderOfEqualOnes) {
  std::mt19937_64 Random(7);
  for (unsigned KeyBits : {1u, 11u, 32u, 33u, 40u, 64u}) {
    for (size_t Count : {size_t(0), size_t(1), size_t(2), size_t(5000)}) {
      SCOPED_TRACE(std::to_string(KeyBits) + " bits, " + std::to_string(Count) + " keys");
      // Few distinct top parts, so that many keys tie on them.
      std::vector<uint64_t> Keys(Count);
      for (uint64_t& Key : Keys) {
        uint64_t Top = Random() % 50;
        Key = KeyBits == 64 ? Top * 0x0123456789ABCDEFull : (Random() >> KeyBits) | (Top << (64 - KeyBits));
      }
      std::vector<uint64_t> Expected = Keys;
      std::stable_sort(Expected.begin(), Expected.end(), [KeyBits](uint64_t A, uint64_t B) {
        return (A >> (64 - KeyBits)) < (B >> (64 - KeyBits));
      });
      SortByTopBits(Keys, KeyBits);
      EXPECT_EQ(Expected, Keys);
    }
  }
}

// Keys already in the order of their top bits come back as they were, their
// low bits in whatever order they stood; one key out of place sorts them all.
TEST(KeySort, KeysAlreadyInOrderStayAsTheyAre) {
  std::vector<uint64_t> Keys;
  for (uint64_t Top = 0; Top < 100; ++Top)
    for (uint64_t Low = 3; Low-- > 0;)
      Keys.push_back((Top / 3) << 32 | Low);
  std::vector<uint64_t> Before = Keys;
  SortByTopBits(Keys, 32);
  EXPECT_EQ(Before, Keys);

  std::swap(Keys.front(), Keys.back());
  std::vector<uint64_t> Expected = Keys;
  std::stable_sort(Expected.begin(), Expected.end(),
                   [](uint64_t A, uint64_t B) { return (A >> 32) < (B >> 32); });
  SortByTopBits(Keys, 32);
  EXPECT_EQ(Expected, Keys);
}
