// durnel's tests: what the converter makes of an SSW file's block records
// by the plain algorithm, and layouts of blocks to try it on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace durneltest {

using testsupport::SswBlock;
using testsupport::SswBuilder;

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

struct TLayoutCase {
  std::string Name;
  std::vector<SswBlock> Blocks;
};

/// Layouts of blocks from base address B on: in and out of address order,
/// side by side, overlaps and equal starts, records cut short by the end of
/// the data.
inline std::vector<TLayoutCase> PlainLayouts(uint32_t B) {
  using testsupport::Fill;
  using testsupport::Ramp;
  return {
      {"apart, in order, with gaps", {{B, Ramp(100)}, {B + 200, Ramp(50, 7)}, {B + 4000, "z"}}},
      {"side by side", {{B, Ramp(10)}, {B + 10, Ramp(20, 3)}, {B + 30, Ramp(5, 9)}}},
      {"apart, out of order", {{B + 0x300, Ramp(16)}, {B, Ramp(8)}, {B + 0x100, Ramp(4, 1)}}},
      {"the base block last in address", {{B + 64, Ramp(8)}, {B + 32, "ab"}, {B + 128, "c"}}},
      {"a later block overwrites", {{B, Ramp(100)}, {B + 50, Fill(100, 0x11)}, {B + 120, "q"}}},
      {"equal starts", {{B, Ramp(40)}, {B + 100, "x"}, {B, Fill(20, 0x22)}}},
      {"a block inside an earlier one", {{B, Ramp(300)}, {B + 10, "inner"}}},
      {"an earlier block overwritten out of order",
       {{B + 500, Ramp(10)}, {B, Ramp(600, 5)}, {B + 1000, "end"}}},
      {"the last record cut short", {{B, Ramp(30)}, {B + 40, "cut", 4000}}},
      {"cut short behind a higher block", {{B + 9000, Ramp(30)}, {B + 40, "cut", 100000}}},
  };
}

}  // namespace durneltest
