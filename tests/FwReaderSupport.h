// Support of the firmware reader's and the RAW export's tests: Open with the
// console captured, and random block tables in any order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "Console.h"
#include "TestSupport.h"
#include "UFwReader.h"
#include "UShared.h"

namespace testsupport {

/// Opens Path with the console captured; returns what Open printed.
inline std::string OpenCaptured(TFwReader& Reader, const std::string& Path,
                                uint32_t Base = NoAddress, bool Full = false) {
  std::string Out;
  os::CaptureConsole(&Out);
  Reader.FullReport = Full;
  Reader.Open(Path, FormatDetect, Base);
  os::CaptureConsole(nullptr);
  return Out;
}

/// Count bytes drawn from Rng.
inline std::string RandomBytes(std::mt19937& Rng, size_t Count) {
  std::string Data(Count, '\0');
  for (char& C : Data)
    C = static_cast<char>(Rng());
  return Data;
}

/// How a random table's records follow each other in the file.
enum class TArrangement { AsDrawn, InOrder, Reversed };

inline constexpr TArrangement Arrangements[] = {TArrangement::AsDrawn, TArrangement::InOrder,
                                                TArrangement::Reversed};

inline const char* ArrangementName(TArrangement A) {
  return A == TArrangement::AsDrawn ? "as drawn" : A == TArrangement::InOrder ? "in order" : "reversed";
}

/// Puts the records in ascending or descending address order; records with
/// equal starts keep their order, so their tie is decided by number anew.
inline void Arrange(SswBuilder& B, TArrangement A) {
  auto Less = [](const SswBlock& X, const SswBlock& Y) { return X.Address < Y.Address; };
  if (A == TArrangement::InOrder)
    std::stable_sort(B.Blocks.begin(), B.Blocks.end(), Less);
  else if (A == TArrangement::Reversed)
    std::stable_sort(B.Blocks.begin(), B.Blocks.end(), [&](const SswBlock& X, const SswBlock& Y) { return Less(Y, X); });
}

/// Tables with overlaps, equal starts, zero sizes and, when NearTop, blocks
/// around 0xFFFFFFFF; the last block's data is sometimes cut short. Arranged,
/// the first block is now and then one byte long.
inline std::string RandomFirmware(std::mt19937& Rng, bool NearTop,
                                  TArrangement Order = TArrangement::AsDrawn) {
  SswBuilder B;
  uint32_t N = 1 + Rng() % 10;
  for (uint32_t I = 0; I < N; ++I) {
    uint32_t Start = Rng() % 0x1000;
    uint32_t Kind = Rng() % 4;
    if (Kind == 0 && I > 0)
      Start = B.Blocks[Rng() % I].Address;
    else if (Kind == 1 && NearTop)
      Start = 0xFFFFFFFF - Rng() % 0x400;
    uint32_t Size = Rng() % 5 == 0 ? 0 : Rng() % 0x400;
    B.Add(Start, RandomBytes(Rng, Size));
  }
  if (Order != TArrangement::AsDrawn) {
    Arrange(B, Order);
    if (Rng() % 4 == 0)
      B.Blocks.front().Data.resize(1);
  }
  if (Rng() % 3 == 0)
    B.Blocks.back().DeclaredSize = static_cast<uint32_t>(B.Blocks.back().Data.size() + Rng() % 0x300);
  return B.BuildHashed();
}

}  // namespace testsupport
