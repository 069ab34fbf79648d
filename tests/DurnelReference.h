// durnel's tests: SSW files from a list of blocks, and what the converter
// makes of their block records by the plain algorithm.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace durneltest {

using testsupport::SswBuilder;

// A block record: address, data, and the size field when it is not the
// data's size.
struct TBlock {
  uint32_t Address;
  std::string Data;
  std::optional<uint32_t> Size = std::nullopt;
};

inline SswBuilder Ssw(uint8_t Version, uint32_t Count, uint32_t HashBytes, std::vector<TBlock> Blocks) {
  SswBuilder B;
  B.Version = Version;
  B.BlockCount = Count;
  B.HashLength = HashBytes;
  for (TBlock& Block : Blocks)
    B.Blocks.push_back({Block.Address, std::move(Block.Data), Block.Size});
  return B;
}

// A plain version 3 file without hash bytes.
inline SswBuilder Ssw(std::vector<TBlock> Blocks) { return Ssw(3, 0, 0, std::move(Blocks)); }

// What the run makes of a file's block records, by the plain algorithm: an
// image of 0xFF, each block copied into it in file order as far as it fits,
// the file cut at the end of the last placed block or of the highest one.
struct TReference {
  std::string Raw;
  uint32_t Base = 0;
  int Placed = 0;
  uint32_t LastAddress = 0, LastSize = 0;
};

inline TReference Reference(const std::string& Records, uint64_t ImageSize = 0x2000000) {
  auto DWord = [&](uint64_t At) {
    uint32_t Value = 0;
    for (uint64_t I = 4; I-- > 0;)
      Value = Value << 8 | (At + I < Records.size() ? static_cast<uint8_t>(Records[At + I]) : 0);
    return Value;
  };
  TReference R;
  R.Base = DWord(0);
  uint64_t Position = 0, Last = 0, Highest = 0;
  for (;;) {
    const uint32_t Address = DWord(Position), Size = DWord(Position + 4);
    const uint64_t Data = Position + 8;
    if (Address != 0 && Size != 0 && Address >= R.Base && Address - R.Base < ImageSize &&
        Data < Records.size()) {
      const uint64_t Offset = Address - R.Base;
      const uint64_t Count = std::min<uint64_t>({Size, Records.size() - Data, ImageSize - Offset});
      if (R.Raw.size() < Offset + Count)
        R.Raw.resize(Offset + Count, '\xFF');
      R.Raw.replace(Offset, Count, Records, Data, Count);
      ++R.Placed;
      Last = Position;
      Highest = std::max(Highest, Offset + Count);
    }
    Position = Data + Size;
    if (Position + 8 >= Records.size())
      break;
  }
  R.LastAddress = DWord(Last);
  R.LastSize = DWord(Last + 4);
  const uint32_t LastEnd = R.LastAddress - R.Base + R.LastSize;
  R.Raw.resize(std::max<uint64_t>(std::min<uint64_t>(ImageSize, LastEnd), Highest), '\xFF');
  return R;
}

}  // namespace durneltest
