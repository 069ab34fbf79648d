// The blocks in address order (one linear pass when the table is in order,
// as real firmware files are, else a linear radix sort) and the pieces of
// the address space with the block that supplies each.
#include "AddressIndex.h"

#include <algorithm>
#include <queue>

#include "KeySort.h"

namespace {

constexpr uint64_t NoEnd = ~uint64_t(0);

}  // namespace

void TAddressIndex::Build(const TBlockTable& NewTable) {
  *this = TAddressIndex();
  Table = NewTable;
  const uint32_t* Starts = Table.Addresses;
  InFileOrder = std::is_sorted(Starts, Starts + Table.Count);
  if (!InFileOrder) {
    // The block number rides in the low bits; the sort is stable, so equal
    // starts keep ascending numbers.
    std::vector<uint64_t> Keys(Table.Count);
    for (uint32_t I = 0; I < Table.Count; ++I)
      Keys[I] = (uint64_t(Starts[I]) << 32) | I;
    SortByTopBits(Keys, 32);
    Order.resize(Table.Count);
    for (uint32_t K = 0; K < Table.Count; ++K)
      Order[K] = static_cast<uint32_t>(Keys[K]);
  }
  uint64_t FurthestEnd = 0;
  for (uint32_t K = 0; K < Table.Count; ++K) {
    uint32_t I = InAddressOrder(K);
    if (Table.Sizes[I] == 0) {
      SomeEmpty = true;
      continue;
    }
    Overlaps = Overlaps || Starts[I] < FurthestEnd;
    FurthestEnd = std::max(FurthestEnd, Table.End(I));
  }
}

TRun TAddressIndex::Find(uint64_t A) {
  if (A >= AddressSpaceEnd)
    return {NoBlock, NoEnd, NoEnd};
  return Overlaps ? FindInPieces(static_cast<uint32_t>(A)) : FindInOrder(static_cast<uint32_t>(A));
}

// Without overlaps the blocks with data, in address order, are the pieces:
// each block, then the gap up to the next one.
TRun TAddressIndex::FindInOrder(uint32_t A) {
  if (SomeEmpty && !HaveDataOrder) {
    for (uint32_t K = 0; K < Table.Count; ++K)
      if (Table.Sizes[InAddressOrder(K)] > 0)
        DataOrder.push_back(InAddressOrder(K));
    HaveDataOrder = true;
  }
  // Among the blocks in address order, N of them, the first that starts above A.
  const bool Direct = InFileOrder && !SomeEmpty;
  auto Block = [&](uint32_t K) { return Direct ? K : SomeEmpty ? DataOrder[K] : Order[K]; };
  uint32_t N = SomeEmpty ? static_cast<uint32_t>(DataOrder.size()) : Table.Count;
  uint32_t Low = 0, High = N;
  while (Low < High) {
    uint32_t Middle = Low + (High - Low) / 2;
    if (A < Table.Addresses[Block(Middle)])
      High = Middle;
    else
      Low = Middle + 1;
  }
  if (Low > 0 && A < Table.End(Block(Low - 1)))
    return {Block(Low - 1), Table.End(Block(Low - 1)), Table.End(Block(Low - 1))};
  uint64_t Next = Low == N ? NoEnd : Table.Addresses[Block(Low)];
  return {NoBlock, Next, Next};
}

TRun TAddressIndex::FindInPieces(uint32_t A) {
  if (Bounds.empty())
    MakePieces();
  auto Above = std::upper_bound(Bounds.begin(), Bounds.end(), A);
  uint32_t Winner = Above == Bounds.begin() ? NoBlock : Winners[size_t(Above - Bounds.begin()) - 1];
  if (Winner == NoBlock) {
    // In a gap the next bound is the lowest start above A.
    uint64_t Next = Above == Bounds.end() ? NoEnd : *Above;
    return {NoBlock, Next, Next};
  }
  return {Winner, Table.End(Winner), Above == Bounds.end() ? AddressSpaceEnd : *Above};
}

// The bounds are the starts in address order merged with the ends, sorted.
// Then a sweep over them: blocks enter at their start; the heap's top is the
// highest number still open (blocks that ended are dropped when they reach
// the top).
void TAddressIndex::MakePieces() {
  std::vector<uint64_t> Ends;
  for (uint32_t I = 0; I < Table.Count; ++I)
    if (Table.Sizes[I] > 0 && Table.End(I) < AddressSpaceEnd)
      Ends.push_back(Table.End(I) << 32);
  SortByTopBits(Ends, 32);
  size_t E = 0;
  for (uint32_t K = 0; K < Table.Count; ++K) {
    uint32_t I = InAddressOrder(K);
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
  uint32_t Next = 0;
  for (size_t K = 0; K < Bounds.size(); ++K) {
    for (; Next < Table.Count && Table.Addresses[InAddressOrder(Next)] <= Bounds[K]; ++Next)
      if (Table.Sizes[InAddressOrder(Next)] > 0)
        Open.push(InAddressOrder(Next));
    while (!Open.empty() && Table.End(Open.top()) <= Bounds[K])
      Open.pop();
    if (!Open.empty())
      Winners[K] = Open.top();
  }
}
