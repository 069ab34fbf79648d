// The blocks in address order (one linear pass when the table is in order,
// as real firmware files are, else a linear radix sort) and the pieces of
// the address space with the block that supplies each.
#include "AddressIndex.h"

#include <algorithm>
#include <numeric>
#include <queue>

#include "KeySort.h"

namespace {

constexpr uint64_t NoEnd = ~uint64_t(0);

}  // namespace

void TAddressIndex::Build(const TBlockTable& NewTable) {
  Table = NewTable;
  HavePieces = false;
  Bounds.clear();
  Winners.clear();
  const uint32_t* Starts = Table.Addresses;
  Order.resize(Table.Count);
  if (std::is_sorted(Starts, Starts + Table.Count)) {
    std::iota(Order.begin(), Order.end(), 0u);
  } else {
    // The block number rides in the low bits; the sort is stable, so equal
    // starts keep ascending numbers.
    std::vector<uint64_t> Keys(Table.Count);
    for (uint32_t I = 0; I < Table.Count; ++I)
      Keys[I] = (uint64_t(Starts[I]) << 32) | I;
    SortByTopBits(Keys, 32);
    for (uint32_t K = 0; K < Table.Count; ++K)
      Order[K] = static_cast<uint32_t>(Keys[K]);
  }
  uint64_t FurthestEnd = 0;
  Overlaps = false;
  for (uint32_t I : Order) {
    if (Table.Sizes[I] == 0)
      continue;
    Overlaps = Overlaps || Starts[I] < FurthestEnd;
    FurthestEnd = std::max(FurthestEnd, Table.End(I));
  }
}

TRun TAddressIndex::Find(uint64_t A) {
  if (A >= AddressSpaceEnd)
    return {NoBlock, NoEnd, NoEnd};
  if (!HavePieces)
    MakePieces();
  auto Above = std::upper_bound(Bounds.begin(), Bounds.end(), static_cast<uint32_t>(A));
  uint32_t Winner = Above == Bounds.begin() ? NoBlock : Winners[size_t(Above - Bounds.begin()) - 1];
  if (Winner == NoBlock) {
    // In a gap the next bound is the lowest start above A.
    uint64_t Next = Above == Bounds.end() ? NoEnd : *Above;
    return {NoBlock, Next, Next};
  }
  return {Winner, Table.End(Winner), Above == Bounds.end() ? AddressSpaceEnd : *Above};
}

// Without overlaps the blocks in address order give the pieces in order:
// each block, then the gap after it up to the next block.
void TAddressIndex::MakePieces() {
  HavePieces = true;
  if (Overlaps) {
    MakeOverlappingPieces();
    return;
  }
  Bounds.reserve(2 * size_t(Table.Count));
  Winners.reserve(2 * size_t(Table.Count));
  for (uint32_t I : Order) {
    if (Table.Sizes[I] == 0)
      continue;
    // A gap of no length (the last block ended here) gives way to the block.
    if (!Bounds.empty() && Bounds.back() == Table.Addresses[I]) {
      Winners.back() = I;
    } else {
      Bounds.push_back(Table.Addresses[I]);
      Winners.push_back(I);
    }
    if (Table.End(I) < AddressSpaceEnd) {
      Bounds.push_back(static_cast<uint32_t>(Table.End(I)));
      Winners.push_back(NoBlock);
    }
  }
}

// Sweep over the bounds in order: blocks enter at their start; the heap's
// top is the highest number still open (blocks that ended are dropped when
// they reach the top).
void TAddressIndex::MakeOverlappingPieces() {
  std::vector<uint64_t> Ends;
  for (uint32_t I : Order)
    if (Table.Sizes[I] > 0 && Table.End(I) < AddressSpaceEnd)
      Ends.push_back(Table.End(I) << 32);
  SortByTopBits(Ends, 32);
  size_t E = 0;
  for (uint32_t I : Order) {
    if (Table.Sizes[I] == 0)
      continue;
    for (; E < Ends.size() && (Ends[E] >> 32) < Table.Addresses[I]; ++E)
      Bounds.push_back(static_cast<uint32_t>(Ends[E] >> 32));
    Bounds.push_back(Table.Addresses[I]);
  }
  for (; E < Ends.size(); ++E)
    Bounds.push_back(static_cast<uint32_t>(Ends[E] >> 32));
  Bounds.erase(std::unique(Bounds.begin(), Bounds.end()), Bounds.end());

  Winners.assign(Bounds.size(), NoBlock);
  std::priority_queue<uint32_t> Open;
  size_t Next = 0;
  for (size_t K = 0; K < Bounds.size(); ++K) {
    for (; Next < Order.size() && Table.Addresses[Order[Next]] <= Bounds[K]; ++Next)
      if (Table.Sizes[Order[Next]] > 0)
        Open.push(Order[Next]);
    while (!Open.empty() && Table.End(Open.top()) <= Bounds[K])
      Open.pop();
    if (!Open.empty())
      Winners[K] = Open.top();
  }
}
