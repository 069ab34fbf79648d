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

#include "UFwReader.h"

namespace {

constexpr uint64_t SpaceEnd = uint64_t(1) << 32;
constexpr uint32_t MaxCount = 65536;
constexpr uint64_t MaxExport = uint64_t(4) << 20;
constexpr uint32_t MaxCheckedBlocks = 4096;  // beyond this the linear check is too slow

std::string Folder, FirmwarePath, RawPath;

void RemoveFolder() {
  ::unlink(FirmwarePath.c_str());
  ::unlink(RawPath.c_str());
  ::rmdir(Folder.c_str());
}

// One folder for the whole run, made on the first input.
void MakeFolder() {
  if (!Folder.empty())
    return;
  const char* Base = std::getenv("TMPDIR");
  std::string Pattern = std::string(Base && *Base ? Base : "/tmp") + "/fwreader-fuzz-XXXXXX";
  if (!::mkdtemp(Pattern.data()))
    std::abort();
  Folder = Pattern;
  FirmwarePath = Folder + "/fw.bin";
  RawPath = Folder + "/fw.raw";
  std::atexit(RemoveFolder);
}

void Check(bool Condition) {
  if (!Condition)
    std::abort();
}

uint32_t Le32(const uint8_t* Data) {
  return uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 | uint32_t(Data[3]) << 24;
}

struct TRandom {
  uint32_t State;
  uint32_t Next() {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return State;
  }
};

uint64_t BlockEnd(const TFwReader& R, uint32_t I) {
  return std::min(uint64_t(R.BlockAddresses[I]) + R.BlockSizes[I], SpaceEnd);
}

// The linear search: from the last block down, the first one covering A
// supplies a run to its end; a gap runs to the lowest start above A.
void LinearRead(const TFwReader& R, const std::string& File, uint32_t Address, uint32_t Count,
                std::vector<uint8_t>& Out, char& Mark) {
  Out.assign(Count, 0xFF);
  Mark = ' ';
  uint64_t A = Address, Rest = Count, P = 0;
  while (Rest > 0) {
    uint64_t L = Rest;
    int64_t Found = -1;
    for (int64_t I = int64_t(R.BlockCount) - 1; I >= 0 && Found < 0; --I)
      if (R.BlockAddresses[I] <= A && A < BlockEnd(R, uint32_t(I)))
        Found = I;
    if (Found >= 0) {
      L = std::min(Rest, BlockEnd(R, uint32_t(Found)) - A);
      uint64_t Off = R.BlockOffsets[Found] + (A - R.BlockAddresses[Found]);
      for (uint64_t K = 0; K < L && Off + K < File.size(); ++K)
        Out[P + K] = static_cast<uint8_t>(File[Off + K]);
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

void ReadRanges(TFwReader& R, const std::string& File, TRandom& Rng) {
  std::vector<uint8_t> Expected;
  for (int Read = 0; Read < 24; ++Read) {
    uint32_t I = Rng.Next() % R.BlockCount;
    uint32_t Address = 0;
    switch (Rng.Next() % 4) {
    case 0:
      Address = R.BlockAddresses[I] + Rng.Next() % (uint64_t(R.BlockSizes[I]) + 32) - 16;
      break;
    case 1:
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
    char Mark = 'x';
    R.ReadRange(Address, Count, Buffer.data(), Mark);
    Check(Mark == ' ' || Mark == '<');
    if (R.BlockCount <= MaxCheckedBlocks) {
      char ExpectedMark;
      LinearRead(R, File, Address, Count, Expected, ExpectedMark);
      Check(Expected == Buffer && ExpectedMark == Mark);
    }
  }
}

void Export(TFwReader& R) {
  uint64_t Lowest = R.BlockAddresses[0], Highest = uint64_t(R.BlockAddresses[0]) + R.BlockSizes[0];
  bool PastEnd = false;
  for (uint32_t I = 0; I < R.BlockCount; ++I) {
    uint64_t End = uint64_t(R.BlockAddresses[I]) + R.BlockSizes[I];
    PastEnd = PastEnd || (R.BlockSizes[I] > 0 && End > SpaceEnd);
    Lowest = std::min<uint64_t>(Lowest, R.BlockAddresses[I]);
    Highest = std::max(Highest, End);
  }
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
    TRandom Rng{Seed | 1};
    ReadRanges(R, File, Rng);
    Export(R);
  }
  os::CaptureConsole(nullptr);
  Check(Console.size() >= 2 || (R.ErrorText == MsgCannotOpenFirmware && Console.empty()));
  Check(Console.empty() || Console.compare(Console.size() - 2, 2, "\r\n") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  MakeFolder();
  uint8_t Control[8] = {};
  std::copy(Data, Data + std::min<size_t>(Size, 8), Control);
  std::string File(reinterpret_cast<const char*>(Data) + std::min<size_t>(Size, 8),
                   Size > 8 ? Size - 8 : 0);
  std::FILE* Out = std::fopen(FirmwarePath.c_str(), "wb");
  if (!Out)
    std::abort();
  if (!File.empty() && std::fwrite(File.data(), 1, File.size(), Out) != File.size())
    std::abort();
  std::fclose(Out);

  uint32_t Base = Le32(Control), Seed = Le32(Control + 4);
  OpenAndUse(File, FormatDetect, Base, Seed);
  OpenAndUse(File, FormatRaw, Base, Seed);
  return 0;
}
