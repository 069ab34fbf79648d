// The address index of a firmware's block table: the blocks in address
// order, whether blocks overlap, and which block supplies an address.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr uint32_t NoBlock = 0xFFFFFFFF;
inline constexpr uint64_t AddressSpaceEnd = uint64_t(1) << 32;

/// A view of a block table: per block its file offset, start and size.
struct TBlockTable {
  const uint32_t* Offsets = nullptr;
  const uint32_t* Addresses = nullptr;
  const uint32_t* Sizes = nullptr;
  uint32_t Count = 0;

  /// Block I covers [start, End(I)): start + size cut at the end of the
  /// address space.
  uint64_t End(uint32_t I) const {
    uint64_t E = uint64_t(Addresses[I]) + Sizes[I];
    return E < AddressSpaceEnd ? E : AddressSpaceEnd;
  }
};

/// What a read that starts at an address meets there.
struct TRun {
  uint32_t Block;     // the block that supplies the address, or NoBlock (a gap)
  uint64_t End;       // the run goes up to here: the block's end, or in a gap
                      // the lowest block start above (~0 when there is none)
  uint64_t PieceEnd;  // every address below this (and from the address on)
                      // meets the same Block and End
};

/// Built once per block table. A block's bytes come from the highest
/// numbered block covering an address, the one a search from the last
/// block down meets first.
class TAddressIndex {
public:
  /// Orders the blocks of Table. The table must stay as it is, and alive,
  /// while the index is used.
  void Build(const TBlockTable& Table);

  /// Block number K (0 to Count - 1) in address order: ascending start
  /// address, blocks with equal starts by ascending number.
  uint32_t InAddressOrder(uint32_t K) const { return InFileOrder ? K : Order[K]; }

  /// True when two blocks with data share an address.
  bool Overlapping() const { return Overlaps; }

  /// The run that a read at address A starts with; a run from a block goes
  /// on to that block's end, whatever begins inside it.
  TRun Find(uint64_t A);

private:
  TRun FindInOrder(uint32_t A);
  TRun FindInPieces(uint32_t A);
  void MakePieces();

  TBlockTable Table;
  bool InFileOrder = true;      // the records are in address order already
  std::vector<uint32_t> Order;  // else the block numbers in address order
  bool Overlaps = false;
  bool SomeEmpty = false;  // some block has size 0
  // Without overlaps: the blocks with data in address order, made on first
  // use when some blocks have size 0 (else the address order serves).
  bool HaveDataOrder = false;
  std::vector<uint32_t> DataOrder;
  // With overlaps, made on first use: the address space cut at every start
  // and end of a block with data (an end at 2^32 needs no cut); piece k runs
  // from Bounds[k] to the next bound, and Winners[k] is the highest numbered
  // block covering it, or NoBlock. A block of size 0 covers nothing and only
  // splits a gap, which changes no byte and no mark, so it is left out.
  std::vector<uint32_t> Bounds;
  std::vector<uint32_t> Winners;
};
