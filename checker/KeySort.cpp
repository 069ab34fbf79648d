// Least-significant-digit radix sort over the top bits of the keys.
#include "KeySort.h"

#include <algorithm>
#include <array>

namespace {

constexpr unsigned DigitBits = 11;
constexpr size_t Buckets = size_t(1) << DigitBits;

}  // namespace

void SortByTopBits(std::vector<uint64_t>& Keys, unsigned KeyBits) {
  KeyBits = std::clamp(KeyBits, 1u, 64u);
  if (Keys.size() < 2)
    return;
  std::vector<uint64_t> Other(Keys.size());
  for (unsigned Low = 64 - KeyBits; Low < 64; Low += DigitBits) {
    unsigned Width = std::min(DigitBits, 64 - Low);
    uint64_t Mask = (uint64_t(1) << Width) - 1;
    std::array<size_t, Buckets> Counts{};
    for (uint64_t Key : Keys)
      ++Counts[(Key >> Low) & Mask];
    // A digit that all keys share moves nothing.
    if (Counts[(Keys[0] >> Low) & Mask] == Keys.size())
      continue;
    size_t At = 0;
    for (size_t& Count : Counts) {
      size_t N = Count;
      Count = At;
      At += N;
    }
    for (uint64_t Key : Keys)
      Other[Counts[(Key >> Low) & Mask]++] = Key;
    Keys.swap(Other);
  }
}
