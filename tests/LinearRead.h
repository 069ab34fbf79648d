// The literal address-space read, block by block, as the reference that the
// firmware reader's indexed lookup is compared with (tests and fuzzing).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "UFwReader.h"

namespace reference {

/// From the last block down, the first block covering A supplies a run up
/// to its end (cut at 2^32); a gap runs to the lowest start above A. File
/// holds the firmware file's bytes; bytes it does not have stay 0xFF.
inline void LinearRead(const TFwReader& R, const std::string& File, uint32_t Address,
                       uint32_t Count, std::string& Out, char& Mark) {
  constexpr uint64_t SpaceEnd = uint64_t(1) << 32;
  Out.assign(Count, '\xFF');
  Mark = ' ';
  uint64_t A = Address, Rest = Count, P = 0;
  while (Rest > 0) {
    uint64_t L = Rest;
    int64_t Found = -1;
    for (int64_t I = int64_t(R.BlockCount) - 1; I >= 0 && Found < 0; --I) {
      uint64_t S = R.BlockAddresses[I], E = std::min(S + R.BlockSizes[I], SpaceEnd);
      if (S <= A && A < E)
        Found = I;
    }
    if (Found >= 0) {
      uint64_t S = R.BlockAddresses[Found];
      L = std::min(Rest, std::min(S + R.BlockSizes[Found], SpaceEnd) - A);
      uint64_t Off = R.BlockOffsets[Found] + (A - S);
      if (Off < File.size())
        Out.replace(P, std::min<uint64_t>(L, File.size() - Off), File, Off, L);
    } else {
      Mark = '<';
      for (uint32_t I = 0; I < R.BlockCount; ++I)
        if (R.BlockAddresses[I] > A && R.BlockAddresses[I] - A < L)
          L = R.BlockAddresses[I] - A;
    }
    A += L;
    P += L;
    Rest -= L;
  }
}

}  // namespace reference
