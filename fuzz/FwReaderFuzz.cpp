// Fuzz target: any bytes as a firmware file, opened with format detection and
// as RAW, then read over ranges inside, across and outside its blocks (and
// near 0xFFFFFFFF) into buffers of exactly the asked size, compared with the
// plain linear block search, and exported as a RAW image.
//
// Input: 4 bytes base address (little-endian), 4 bytes seed of the read
// ranges, then the firmware file itself.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Console.h"
#include "FuzzSupport.h"
#include "LinearRead.h"
#include "UFwReader.h"

namespace {

// Held in 64 bits because one past the last 32-bit address does not fit in uint32_t.
constexpr uint64_t SpaceEnd = uint64_t(1) << 32;
constexpr uint32_t MaxCount = 65536;
constexpr uint64_t MaxExport = uint64_t(4) << 20;
constexpr uint32_t MaxCheckedBlocks = 4096;  // beyond this the linear check is too slow

using fuzzsupport::Check;

const std::string FirmwarePath = fuzzsupport::TempPath("fw.bin");
const std::string RawPath = fuzzsupport::TempPath("fw.raw");

uint32_t Le32(const uint8_t* Data) {
  return uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 | uint32_t(Data[3]) << 24;
}

// Xorshift generator: the same seed repeats the same ranges, so a finding can be replayed. State
// must not be 0, which would yield 0 forever.
struct TRandom {
  uint32_t State;
  uint32_t Next() {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return State;
  }
};

// The sum is made in 64 bits, so a block running past the address space is clamped instead of
// wrapping to a low end.
uint64_t BlockEnd(const TFwReader& R, uint32_t I) {
  return std::min(uint64_t(R.BlockAddresses[I]) + R.BlockSizes[I], SpaceEnd);
}

void ReadRanges(TFwReader& R, const std::string& File, TRandom& Rng) {
  std::string Expected;
  for (int Read = 0; Read < 24; ++Read) {
    uint32_t I = Rng.Next() % R.BlockCount;
    uint32_t Address = 0;
    switch (Rng.Next() % 4) {
    case 0:
      // Reaches from 16 bytes below the block to 15 past its end: a block of 0x100 bytes at 0x1000
      // gives 0xFF0 to 0x110F. The 64-bit modulus cannot wrap to 0, even for a huge size.
      Address = R.BlockAddresses[I] + Rng.Next() % (uint64_t(R.BlockSizes[I]) + 32) - 16;
      break;
    case 1:
      // An end equal to SpaceEnd casts to 0, so the start then falls between 0xFFFFFFF0 and,
      // wrapped, 0x0000000F.
      Address = static_cast<uint32_t>(BlockEnd(R, I)) - 16 + Rng.Next() % 32;
      break;
    case 2:
      Address = 0xFFFFFFFF - Rng.Next() % 0x10000;
      break;
    default:
      Address = Rng.Next();
    }
    uint32_t Count = Rng.Next() % 4 == 0 ? Rng.Next() % (MaxCount + 1) : Rng.Next() % 512;
    std::vector<uint8_t> Buffer(Count);
    // Neither accepted mark, so a read that leaves it unset fails the check below.
    char Mark = 'x';
    R.ReadRange(Address, Count, Buffer.data(), Mark);
    Check(Mark == ' ' || Mark == '<');
    if (R.BlockCount <= MaxCheckedBlocks) {
      char ExpectedMark;
      reference::LinearRead(R, File, Address, Count, Expected, ExpectedMark);
      Check(Expected.size() == Buffer.size() && ExpectedMark == Mark &&
            std::equal(Buffer.begin(), Buffer.end(), reinterpret_cast<const uint8_t*>(Expected.data())));
    }
  }
}

void Export(TFwReader& R) {
  uint64_t Lowest = R.BlockAddresses[0], Highest = uint64_t(R.BlockAddresses[0]) + R.BlockSizes[0];
  bool PastEnd = false;
  for (uint32_t I = 0; I < R.BlockCount; ++I) {
    uint64_t End = uint64_t(R.BlockAddresses[I]) + R.BlockSizes[I];
    // A block ending exactly at SpaceEnd still fits, and an empty one never counts as past it.
    PastEnd = PastEnd || (R.BlockSizes[I] > 0 && End > SpaceEnd);
    Lowest = std::min<uint64_t>(Lowest, R.BlockAddresses[I]);
    // Empty blocks widen the span too: 0x10 bytes at 0x1000 and an empty block at 0x2000 make a
    // RAW file of 0x1000 bytes.
    Highest = std::max(Highest, End);
  }
  // Large images are skipped to keep runs short, but a block past the end goes on, as its export
  // must fail and leave no file.
  if (!PastEnd && Highest - Lowest > MaxExport)
    return;
  ::unlink(RawPath.c_str());
  R.SaveRaw(RawPath);
  struct stat St;
  if (PastEnd) {
    Check(R.ErrorText == MsgBlockPastAddressSpace && ::stat(RawPath.c_str(), &St) != 0);
    return;
  }
  Check(R.ErrorText.empty() && ::stat(RawPath.c_str(), &St) == 0);
  Check(uint64_t(St.st_size) == (Highest > Lowest ? Highest - Lowest : 0));
}

void OpenAndUse(const std::string& File, uint8_t Format, uint32_t Base, uint32_t Seed) {
  std::string Console;
  os::CaptureConsole(&Console);
  TFwReader R;
  R.Open(FirmwarePath, Format, Base);
  if (R.ErrorText.empty()) {
    Check(R.BlockCount > 0 && R.BlockOffsets.size() == R.BlockCount &&
          R.BlockAddresses.size() == R.BlockCount && R.BlockSizes.size() == R.BlockCount);
    // Setting the low bit keeps the state nonzero; seeds 6 and 7 therefore give the same ranges.
    TRandom Rng{Seed | 1};
    ReadRanges(R, File, Rng);
    Export(R);
  }
  // Ends the capture before Console, a local, goes away.
  os::CaptureConsole(nullptr);
  Check(Console.size() >= 2 || (R.ErrorText == MsgCannotOpenFirmware && Console.empty()));
  Check(Console.empty() || Console.compare(Console.size() - 2, 2, "\r\n") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Input shorter than 8 bytes leaves the remaining control bytes 0 and the firmware file empty.
  uint8_t Control[8] = {};
  std::copy(Data, Data + std::min<size_t>(Size, 8), Control);
  std::string File(reinterpret_cast<const char*>(Data) + std::min<size_t>(Size, 8),
                   Size > 8 ? Size - 8 : 0);
  fuzzsupport::WriteBytes(FirmwarePath, File.data(), File.size());

  uint32_t Base = Le32(Control), Seed = Le32(Control + 4);
  OpenAndUse(File, FormatDetect, Base, Seed);
  OpenAndUse(File, FormatRaw, Base, Seed);
  return 0;
}
