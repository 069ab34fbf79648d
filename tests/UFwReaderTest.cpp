// Tests of the firmware reader: report lines, address-space reads, RAW export.
#include "UFwReader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <csignal>
#include <optional>
#include <random>

#include "LinearRead.h"
#include "TestSupport.h"
#include "UShared.h"

using namespace testsupport;

namespace {

constexpr uint64_t SpaceEnd = uint64_t(1) << 32;

// Opens Path with the console captured; returns what Open printed.
std::string OpenCaptured(TFwReader& Reader, const std::string& Path, uint32_t Base = NoAddress,
                         bool Full = false) {
  std::string Out;
  os::CaptureConsole(&Out);
  Reader.FullReport = Full;
  Reader.Open(Path, FormatDetect, Base);
  os::CaptureConsole(nullptr);
  return Out;
}

std::string Header(size_t FileSize, const std::string& Count) {
  return Lines({"File size:       " + std::to_string(FileSize), "Firmware format: SSW (BABE)",
                "BABE version:    3", "FS version:      DB2010", "Color:           BLUE",
                "CID:             49", "Block count:     " + Count});
}

std::string Bytes(std::initializer_list<uint8_t> L) { return std::string(L.begin(), L.end()); }

// ---- Open and its report lines ---------------------------------------------

TEST(FwReaderOpen, SswHeaderFields) {
  struct Case {
    uint8_t Version, Cid, Color;
    uint32_t Platform;
    uint32_t HashLength;   // what the file holds for its one block
    std::string Expected;  // the lines after "File size:" and "Firmware format:"
    std::string Error;
  };
  auto Accepted = [](const char* Version, const char* Fs, const char* Color, const char* Cid) {
    return Lines({std::string("BABE version:    ") + Version, std::string("FS version:      ") + Fs,
                  std::string("Color:           ") + Color, std::string("CID:             ") + Cid,
                  "Block count:     1", "",
                  "Block in address space: address: 00001000, size: 00000010"});
  };
  const Case Cases[] = {
      {3, 49, 0xFF, 0x20001000, 1, Accepted("3", "DB2010", "BLUE", "49"), ""},
      {4, 49, 0xFF, 0x20001000, 1, Accepted("4", "DB2010", "BLUE", "49"), ""},
      {0, 49, 0xFF, 0x20001000, 1, "", "Unsupported SSW (BABE) version: 0!"},
      {1, 49, 0xFF, 0x20001000, 1, "", "Unsupported SSW (BABE) version: 1!"},
      {2, 49, 0xFF, 0x20001000, 1, "", "Unsupported SSW (BABE) version: 2!"},
      {5, 49, 0xFF, 0x20001000, 1, "", "Unsupported SSW (BABE) version: 5!"},
      {255, 49, 0xFF, 0x20001000, 1, "", "Unsupported SSW (BABE) version: 255!"},
      // The CID decides the hash entry size: 20 bytes for 50..99, else 1.
      {3, 50, 0xFF, 0x20001000, 20, Accepted("3", "DB2010", "BLUE", "50"), ""},
      {3, 99, 0xFF, 0x20001000, 20, Accepted("3", "DB2010", "BLUE", "99"), ""},
      {4, 100, 0xFF, 0x20001000, 1, Accepted("4", "DB2010", "BLUE", "100"), ""},
      {3, 0, 0xFF, 0x20001000, 1, Accepted("3", "DB2010", "BLUE", "0"), ""},
      {3, 49, 0x60, 0x20001000, 1, Accepted("3", "DB2010", "BROWN", "49"), ""},
      {3, 49, 0x00, 0x20001000, 1, Accepted("3", "DB2010", "RED", "49"), ""},
      {3, 49, 0x61, 0x20001000, 1, Accepted("3", "DB2010", "RED", "49"), ""},
      {3, 49, 0xFF, 0x20000100, 1, Accepted("3", "DB2000", "BLUE", "49"), ""},
      {3, 49, 0xFF, 0x20003000, 1, Accepted("3", "DB2012", "BLUE", "49"), ""},
      {3, 49, 0xFF, 0x20010000, 1, Accepted("3", "PNX5230", "BLUE", "49"), ""},
      {3, 49, 0xFF, 0x21100000, 1, Accepted("3", "DB2020", "BLUE", "49"), ""},
      {3, 49, 0xFF, 0x00000000, 1, Accepted("3", "DB????", "BLUE", "49"), ""},
  };
  TempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE("version " + std::to_string(C.Version) + " cid " + std::to_string(C.Cid) +
                 " color " + std::to_string(C.Color) + " platform " + std::to_string(C.Platform));
    SswBuilder B;
    B.Version = C.Version;
    B.Cid = C.Cid;
    B.Color = C.Color;
    B.Platform = C.Platform;
    B.HashLength = C.HashLength;
    B.Add(0x1000, Ramp(16));
    std::string File = B.Build();
    WriteFile(Dir / "fw.ssw", File);
    TFwReader Reader;
    std::string Out = OpenCaptured(Reader, Dir / "fw.ssw");
    EXPECT_TRANSCRIPT(Lines({"File size:       " + std::to_string(File.size()),
                             "Firmware format: SSW (BABE)"}) +
                          C.Expected,
                      Out);
    EXPECT_EQ(C.Error, Reader.ErrorText);
  }
}

TEST(FwReaderOpen, BlockReports) {
  struct Case {
    const char* Name;
    std::vector<SswBlock> Blocks;
    std::optional<uint32_t> Count;
    std::string Tail;  // bytes after the last record
    bool Full;
    std::vector<std::string> Expected;  // the lines after "Block count:"
  };
  const Case Cases[] = {
      {"one block, full report", {{0x1000, Ramp(16), {}}}, {}, "", true,
       {"", "Block in address space: address: 00001000, size: 00000010"}},
      {"summary", {{0x3000, Ramp(0x10), {}}, {0x1000, Ramp(0x20), {}}, {0x2000, Ramp(0x100), {}}},
       {}, "", false,
       {"", "First block in address space: N 2, address: 00001000, size: 00000020",
        "Last block in address space:  N 1, address: 00003000, size: 00000010"}},
      {"full listing in address order",
       {{0x3000, Ramp(0x10), {}}, {0x1000, Ramp(0x20), {}}, {0x2000, Ramp(0x100), {}}}, {}, "", true,
       {"", "Blocks in address space:",
        "Block N 2, addresses: 00001000 - 0000101F, size: 00000020",
        "Block N 3, addresses: 00002000 - 000020FF, size: 00000100",
        "Block N 1, addresses: 00003000 - 0000300F, size: 00000010"}},
      {"equal lowest starts and equal highest ends: lower numbers win",
       {{0x2000, Ramp(0x10), {}}, {0x1000, Ramp(0x1010), {}}, {0x1000, Ramp(8), {}}}, {}, "", false,
       {"", "First block in address space: N 2, address: 00001000, size: 00001010",
        "Last block in address space:  N 1, address: 00002000, size: 00000010"}},
      {"equal starts listed in block order, size 0 ends one below its start",
       {{0x2000, Ramp(4), {}}, {0x1000, "", {}}, {0x1000, Ramp(8), {}}}, {}, "", true,
       {"", "Blocks in address space:",
        "Block N 2, addresses: 00001000 - 00000FFF, size: 00000000",
        "Block N 3, addresses: 00001000 - 00001007, size: 00000008",
        "Block N 1, addresses: 00002000 - 00002003, size: 00000004"}},
      {"table cut short, summary", {{0x1000, Ramp(4), {}}}, 3, "", false,
       {"", "First block in address space: N 2, address: 00000000, size: 00000000",
        "Last block in address space:  N 1, address: 00001000, size: 00000004"}},
      {"table cut short inside a record, full listing", {{0x1000, Ramp(4), {}}}, 4,
       Bytes({0x00, 0x50, 0x00, 0x00, 0x08}), true,
       {"", "Blocks in address space:",
        "Block N 3, addresses: 00000000 - FFFFFFFF, size: 00000000",
        "Block N 4, addresses: 00000000 - FFFFFFFF, size: 00000000",
        "Block N 1, addresses: 00001000 - 00001003, size: 00000004",
        "Block N 2, addresses: 00005000 - 00005007, size: 00000008"}},
  };
  TempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    SswBuilder B(3, C.Count, 0, C.Blocks);
    std::string File = B.BuildHashed() + C.Tail;
    WriteFile(Dir / "fw.ssw", File);
    TFwReader Reader;
    std::string Out = OpenCaptured(Reader, Dir / "fw.ssw", NoAddress, C.Full);
    EXPECT_TRANSCRIPT(Header(File.size(), std::to_string(B.BlockCount.value_or(C.Blocks.size()))) + Lines(C.Expected), Out);
    EXPECT_EQ("", Reader.ErrorText);
  }
}

TEST(FwReaderOpen, FormatsCountsAndFailures) {
  std::string Header896 = SswBuilder(3, 1, 0, {}).Build();  // exactly 896 bytes, starts BA BE
  struct Case {
    const char* Name;
    std::optional<std::string> File;  // nullopt: the path does not exist
    uint32_t Base;
    std::string Expected;
    std::string_view Error;
  };
  const Case Cases[] = {
      {"missing file", std::nullopt, 0, "", MsgCannotOpenFirmware},
      {"RAW without base address", Ramp(1234), NoAddress, Lines({"File size:       1234"}),
       MsgAddressNotDefined},
      {"RAW of 1234 bytes at 0", Ramp(1234), 0,
       Lines({"File size:       1234", "Firmware format: RAW", "",
              "Block in address space: address: 00000000, size: 000004D2"}),
       ""},
      {"896 bytes starting BA BE are RAW", Header896, 0x44140000,
       Lines({"File size:       896", "Firmware format: RAW", "",
              "Block in address space: address: 44140000, size: 00000380"}),
       ""},
      {"BE BA is RAW", Bytes({0xBE, 0xBA}) + Fill(998, 0), 0x100,
       Lines({"File size:       1000", "Firmware format: RAW", "",
              "Block in address space: address: 00000100, size: 000003E8"}),
       ""},
      {"897 bytes starting BA BE are SSW", Header896 + Bytes({0x5A}), NoAddress,
       Header(897, "1") + Lines({"", "Block in address space: address: 00000000, size: 00000000"}),
       ""},
      {"SSW ignores a base address", SswBuilder(3, {}, 1, {{0x1000, Ramp(16)}}).Build(), 0x1234,
       Header(921, "1") + Lines({"", "Block in address space: address: 00001000, size: 00000010"}),
       ""},
      {"block count 0", SswBuilder(3, 0, 1, {}).Build(), NoAddress, Header(897, "0"), MsgNoBlocks},
      {"block count 0xFFFFFFFF", SswBuilder(3, 0xFFFFFFFF, 0, {{0x1000, Ramp(16)}}).Build(),
       NoAddress, Header(920, "4294967295"), MsgTooManyBlocks},
      {"block count 1048577 past the end", SswBuilder(3, 1048577, 1, {}).Build(), NoAddress,
       Header(897, "1048577"), MsgTooManyBlocks},
      {"block count 1048576 past the end", SswBuilder(3, 1048576, 1, {}).Build(), NoAddress,
       Header(897, "1048576") +
           Lines({"", "First block in address space: N 1, address: 00000000, size: 00000000",
                  "Last block in address space:  N 1, address: 00000000, size: 00000000"}),
       ""},
      {"block count 65536, one record present",
       SswBuilder(3, 65536, 65536, {{0x1000, Ramp(4)}}).Build(), NoAddress,
       Header(66444, "65536") +
           Lines({"", "First block in address space: N 2, address: 00000000, size: 00000000",
                  "Last block in address space:  N 1, address: 00001000, size: 00000004"}),
       ""},
  };
  TempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Path = Dir / C.Name;
    if (C.File)
      WriteFile(Path, *C.File);
    TFwReader Reader;
    EXPECT_TRANSCRIPT(C.Expected, OpenCaptured(Reader, Path, C.Base));
    EXPECT_EQ(C.Error, Reader.ErrorText);
    if (C.Error == MsgAddressNotDefined || C.Error == MsgCannotOpenFirmware) {
      EXPECT_EQ(os::NoFile, Reader.FileHandle);
    }
  }
  SCOPED_TRACE("a folder");
  TFwReader Reader;
  EXPECT_EQ("", OpenCaptured(Reader, Dir.Path(), 0));
  EXPECT_EQ(MsgCannotOpenFirmware, Reader.ErrorText);
}

TEST(FwReaderOpen, FilesOfTwoGiBAndMore) {
  // Sparse files: their size costs no disk. The size is printed unsigned; a
  // file of 4 GiB or more cannot be addressed by the format and is refused.
  constexpr uint64_t GiB = uint64_t(1) << 30;
  SswBuilder B;
  B.HashLength = 1;
  B.Add(0x1000, Ramp(16));
  struct Case {
    const char* Name;
    std::string Head;  // the first bytes; the rest of the file reads as 0
    uint64_t Size;
    uint32_t Base;
    std::string Expected;
    std::string_view Error;
  };
  const Case Cases[] = {
      {"RAW of 2 GiB + 1", Ramp(10), 2 * GiB + 1, 0,
       Lines({"File size:       2147483649", "Firmware format: RAW", "",
              "Block in address space: address: 00000000, size: 80000001"}),
       ""},
      {"RAW of 4 GiB - 1", Ramp(10), 4 * GiB - 1, 0,
       Lines({"File size:       4294967295", "Firmware format: RAW", "",
              "Block in address space: address: 00000000, size: FFFFFFFF"}),
       ""},
      {"SSW of 3 GiB", B.Build(), 3 * GiB, NoAddress,
       Header(3 * GiB, "1") + Lines({"", "Block in address space: address: 00001000, size: 00000010"}),
       ""},
      {"RAW of 4 GiB", Ramp(10), 4 * GiB, 0, "", MsgCannotOpenFirmware},
      {"SSW of 4 GiB + 100", B.Build(), 4 * GiB + 100, NoAddress, "", MsgCannotOpenFirmware},
  };
  TempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFile(Dir / "big.bin", C.Head);
    ASSERT_EQ(0, ::truncate((Dir / "big.bin").c_str(), static_cast<off_t>(C.Size)));
    TFwReader Reader;
    EXPECT_TRANSCRIPT(C.Expected, OpenCaptured(Reader, Dir / "big.bin", C.Base));
    EXPECT_EQ(C.Error, Reader.ErrorText);
    if (!C.Error.empty()) {
      EXPECT_EQ(os::NoFile, Reader.FileHandle);
      continue;
    }
    uint8_t Got[4];
    char Mark;
    Reader.ReadRange(C.Base == 0 ? 8 : 0x100E, 4, Got, Mark);
    EXPECT_EQ(C.Base == 0 ? Bytes({8, 9, 0, 0}) : Bytes({14, 15, 0xFF, 0xFF}),
              std::string(Got, Got + 4));
  }
}

// ---- ReadRange ---------------------------------------------------------------

struct ReadCase {
  uint32_t Address, Count;
  std::string Expected;
  char Mark;
};

void ExpectReads(TFwReader& Reader, const std::vector<ReadCase>& Cases) {
  for (const ReadCase& C : Cases) {
    SCOPED_TRACE(HexDWord(C.Address) + " + " + HexDWord(C.Count));
    std::string Buffer(C.Count + 4, '\x5A');
    char Mark = 'x';
    Reader.ReadRange(C.Address, C.Count, reinterpret_cast<uint8_t*>(Buffer.data()), Mark);
    EXPECT_IMAGE(C.Expected, Buffer.substr(0, C.Count));
    EXPECT_EQ(Fill(4, 0x5A), Buffer.substr(C.Count)) << "written past Count";
    EXPECT_EQ(C.Mark, Mark);
  }
}

TEST(FwReaderReadRange, OverlapIsDecidedAtEachRunStart) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw",
            SswBuilder().Add(0x0000, Fill(0x3000, 0x11)).Add(0x1000, Fill(0x1000, 0x22)).BuildHashed());
  TFwReader Reader;
  OpenCaptured(Reader, Dir / "fw.ssw");
  ExpectReads(Reader, {
                          {0x0000, 0x3000, Fill(0x3000, 0x11), ' '},
                          {0x1000, 0x1000, Fill(0x1000, 0x22), ' '},
                          {0x1800, 0x1000, Fill(0x800, 0x22) + Fill(0x800, 0x11), ' '},
                      });
}

TEST(FwReaderReadRange, GapsOutsideAndCutShortData) {
  TempDir Dir;
  SswBuilder B;
  B.Add(0x1000, Ramp(0x100, 0x00)).Add(0x3000, Ramp(0x100, 0x80)).Add(0x4000, "");
  B.Add(0x5000, Ramp(0x80, 0x40)).Blocks.back().DeclaredSize = 0x100;  // file ends after 0x80
  WriteFile(Dir / "fw.ssw", B.BuildHashed());
  TFwReader Reader;
  OpenCaptured(Reader, Dir / "fw.ssw");
  ExpectReads(Reader, {
                          {0x1010, 0x20, Ramp(0x20, 0x10), ' '},
                          {0x10F0, 0x20, Ramp(0x10, 0xF0) + Fill(0x10, 0xFF), '<'},
                          {0x2FF0, 0x20, Fill(0x10, 0xFF) + Ramp(0x10, 0x80), '<'},
                          {0x10F0, 0x1F20, Ramp(0x10, 0xF0) + Fill(0x1F00, 0xFF) + Ramp(0x10, 0x80), '<'},
                          {0x0000, 0x100, Fill(0x100, 0xFF), '<'},
                          {0x3FF0, 0x1020, Fill(0x1010, 0xFF) + Ramp(0x10, 0x40), '<'},
                          {0x5070, 0x20, Ramp(0x10, 0xB0) + Fill(0x10, 0xFF), ' '},
                          {0x6000, 0x10, Fill(0x10, 0xFF), '<'},
                          {0x1000, 0, "", ' '},
                      });
}

TEST(FwReaderReadRange, NothingLiesPastTheAddressSpace) {
  TempDir Dir;
  SswBuilder B;
  B.Add(0xFFFFFF00, Fill(0x100, 0x33));
  B.Add(0xFFFFFF80, Fill(0x100, 0x44)).Blocks.back().DeclaredSize = 0x1000;  // passes 2^32
  WriteFile(Dir / "fw.ssw", B.BuildHashed());
  TFwReader Reader;
  OpenCaptured(Reader, Dir / "fw.ssw");
  ExpectReads(Reader, {
                          {0xFFFFFF70, 0x20, Fill(0x20, 0x33), ' '},
                          {0xFFFFFFF0, 0x20, Fill(0x10, 0x44) + Fill(0x10, 0xFF), '<'},
                          {0xFFFFFFFF, 0x10000, Fill(1, 0x44) + Fill(0xFFFF, 0xFF), '<'},
                          {0x00000000, 0x10, Fill(0x10, 0xFF), '<'},
                      });
}

std::string RandomBytes(std::mt19937& Rng, size_t Count) {
  std::string Data(Count, '\0');
  for (char& C : Data)
    C = static_cast<char>(Rng());
  return Data;
}

// How a random table's records follow each other in the file.
enum class TArrangement { AsDrawn, InOrder, Reversed };

const TArrangement Arrangements[] = {TArrangement::AsDrawn, TArrangement::InOrder, TArrangement::Reversed};

const char* ArrangementName(TArrangement A) {
  return A == TArrangement::AsDrawn ? "as drawn" : A == TArrangement::InOrder ? "in order" : "reversed";
}

// Puts the records in ascending or descending address order; records with
// equal starts keep their order, so their tie is decided by number anew.
void Arrange(SswBuilder& B, TArrangement A) {
  auto Less = [](const SswBlock& X, const SswBlock& Y) { return X.Address < Y.Address; };
  if (A == TArrangement::InOrder)
    std::stable_sort(B.Blocks.begin(), B.Blocks.end(), Less);
  else if (A == TArrangement::Reversed)
    std::stable_sort(B.Blocks.begin(), B.Blocks.end(), [&](const SswBlock& X, const SswBlock& Y) { return Less(Y, X); });
}

// Tables with overlaps, equal starts, zero sizes and, when NearTop, blocks
// around 0xFFFFFFFF; the last block's data is sometimes cut short. Arranged,
// the first block is now and then one byte long.
std::string RandomFirmware(std::mt19937& Rng, bool NearTop, TArrangement Order = TArrangement::AsDrawn) {
  SswBuilder B;
  uint32_t N = 1 + Rng() % 10;
  B.HashLength = N;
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
  return B.Build();
}

// Reads Address + Count from Reader and from the literal search over File.
void ExpectReadLikeLinear(TFwReader& Reader, const std::string& File, uint32_t Address, uint32_t Count) {
  SCOPED_TRACE("read " + HexDWord(Address) + " + " + HexDWord(Count));
  std::string Expected, Actual(Count, '\0');
  char ExpectedMark, Mark;
  reference::LinearRead(Reader, File, Address, Count, Expected, ExpectedMark);
  Reader.ReadRange(Address, Count, reinterpret_cast<uint8_t*>(Actual.data()), Mark);
  ASSERT_IMAGE(Expected, Actual);
  ASSERT_EQ(ExpectedMark, Mark);
}

TEST(FwReaderReadRange, MatchesTheLinearSearch) {
  TempDir Dir;
  std::mt19937 Rng(20240501);
  for (int Round = 0; Round < 900; ++Round) {
    std::string File = RandomFirmware(Rng, true, Round < 300 ? TArrangement::AsDrawn : Arrangements[Round % 3]);
    WriteFile(Dir / "fw.ssw", File);
    TFwReader Reader;
    OpenCaptured(Reader, Dir / "fw.ssw");
    ASSERT_EQ("", Reader.ErrorText);
    for (int Read = 0; Read < 40; ++Read) {
      uint32_t I = Rng() % Reader.BlockCount;
      uint32_t Around = Rng() % 2 ? Reader.BlockAddresses[I] : Reader.BlockAddresses[I] + Reader.BlockSizes[I];
      uint32_t Address = Around + Rng() % 0x200 - 0x100;
      uint32_t Count = Rng() % 8 == 0 ? 0 : Rng() % 0x600;
      SCOPED_TRACE("round " + std::to_string(Round));
      ASSERT_NO_FATAL_FAILURE(ExpectReadLikeLinear(Reader, File, Address, Count));
    }
  }
}

TEST(FwReaderReadRange, ShortReadsAcrossCachePages) {
  // Short reads go through a page cache: large pages for a file that fits
  // it, small pages that get pushed out for a larger one. Reads across page
  // edges, and past the end of the file, give the file's bytes either way.
  TempDir Dir;
  std::mt19937 Rng(7);
  for (size_t Size : {size_t(200000), size_t(33) << 20}) {
    SCOPED_TRACE(Size);
    std::string File = RandomBytes(Rng, Size);
    WriteFile(Dir / "fw.bin", File);
    TFwReader Reader;
    OpenCaptured(Reader, Dir / "fw.bin", 0x10000000);
    ASSERT_EQ("", Reader.ErrorText);
    for (int Read = 0; Read < 3000; ++Read) {
      uint32_t Edge = static_cast<uint32_t>(Rng() % (Size / 4096 + 2)) * 4096;
      uint32_t Near = Edge + Rng() % 64;
      uint32_t Offset = Read % 2 ? (Near < 32 ? 0 : Near - 32) : static_cast<uint32_t>(Rng() % Size);
      uint32_t Count = 1 + Rng() % 300;
      std::string Expected = Offset < Size ? File.substr(Offset, Count) : "";
      Expected.resize(Count, '\xFF');
      std::string Actual(Count, '\0');
      char Mark;
      Reader.ReadRange(0x10000000 + Offset, Count, reinterpret_cast<uint8_t*>(Actual.data()), Mark);
      ASSERT_IMAGE(Expected, Actual) << "offset " << Offset << " count " << Count;
    }
  }
}

// ---- SaveRaw -------------------------------------------------------------------

TEST(FwReaderSaveRaw, Images) {
  struct Case {
    const char* Name;
    std::string File;
    uint32_t Base;
    std::optional<std::string> Expected;  // nullopt: no image is written
    std::string_view Error;
  };
  SswBuilder PastEnd;
  PastEnd.Add(0xFFFFFF00, Fill(0x10, 0x33)).Blocks.back().DeclaredSize = 0x101;
  // Small blocks whose data spans more than a megabyte of the file.
  SswBuilder Many;
  std::string ManyImage;
  for (uint32_t I = 0; I < 400; ++I) {
    Many.Add(0x10000 + I * 0x1000, Ramp(0xF00, static_cast<uint8_t>(I)));
    ManyImage += Ramp(0xF00, static_cast<uint8_t>(I)) + (I < 399 ? Fill(0x100, 0xFF) : "");
  }
  const Case Cases[] = {
      {"two blocks with a gap",
       SswBuilder().Add(0x1000, Ramp(0x100)).Add(0x3000, Ramp(0x100, 7)).BuildHashed(), NoAddress,
       Ramp(0x100) + Fill(0x1F00, 0xFF) + Ramp(0x100, 7), ""},
      {"RAW copy", Ramp(1234, 3), 0x44140000, Ramp(1234, 3), ""},
      {"block ending at the top", SswBuilder().Add(0xFFFFFF00, Ramp(0x100)).BuildHashed(), NoAddress,
       Ramp(0x100), ""},
      {"block passing the top", PastEnd.BuildHashed(), NoAddress, std::nullopt,
       MsgBlockPastAddressSpace},
      {"many small blocks", Many.BuildHashed(), NoAddress, ManyImage, ""},
      {"only a block of size 0", SswBuilder().Add(0x1000, "").BuildHashed(), NoAddress, "", ""},
  };
  TempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFile(Dir / "fw.bin", C.File);
    std::string Out = Dir / "out.raw";
    ::unlink(Out.c_str());
    if (C.Expected)
      WriteFile(Out, Fill(0x5000, 0));  // an existing other file is replaced
    TFwReader Reader;
    OpenCaptured(Reader, Dir / "fw.bin", C.Base);
    ASSERT_EQ("", Reader.ErrorText);
    Reader.SaveRaw(Out);
    EXPECT_EQ(C.Error, Reader.ErrorText);
    EXPECT_EQ(C.Expected.has_value(), FileExists(Out));
    if (C.Expected) {
      EXPECT_IMAGE(*C.Expected, ReadFile(Out));
    }
  }
}

TEST(FwReaderSaveRaw, NeverWritesOverTheFirmware) {
  TempDir Dir;
  std::string Firmware = Ramp(300, 9);
  WriteFile(Dir / "fw.raw", Firmware);
  ASSERT_EQ(0, ::mkdir((Dir / "sub").c_str(), 0755));
  ASSERT_EQ(0, ::symlink((Dir / "fw.raw").c_str(), (Dir / "soft.raw").c_str()));
  ASSERT_EQ(0, ::link((Dir / "fw.raw").c_str(), (Dir / "hard.raw").c_str()));
  for (const char* Name : {"fw.raw", "sub/../fw.raw", "soft.raw", "hard.raw"}) {
    SCOPED_TRACE(Name);
    TFwReader Reader;
    OpenCaptured(Reader, Dir / "fw.raw", 0x1000);
    Reader.SaveRaw(Dir / Name);
    EXPECT_EQ(MsgCannotCreateRaw, Reader.ErrorText);
    EXPECT_IMAGE(Firmware, ReadFile(Dir / "fw.raw"));
    EXPECT_TRUE(FileExists(Dir / Name));  // every name of the firmware stays
    // The reader stays usable.
    uint8_t Byte = 0;
    char Mark;
    Reader.ReadRange(0x1001, 1, &Byte, Mark);
    EXPECT_EQ(10, Byte);
  }
}

TEST(FwReaderSaveRaw, FailedWritesAreReported) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw",
            SswBuilder().Add(0x1000, Ramp(0x100)).Add(0x3000, Ramp(0x100)).BuildHashed());
  {
    SCOPED_TRACE("a full device");
    ASSERT_EQ(0, ::symlink("/dev/full", (Dir / "full.raw").c_str()));
    TFwReader Reader;
    OpenCaptured(Reader, Dir / "fw.ssw");
    Reader.SaveRaw(Dir / "full.raw");
    EXPECT_EQ(MsgCannotWriteRaw, Reader.ErrorText);
    // A device is written through its link, and neither goes.
    EXPECT_TRUE(std::filesystem::is_symlink(Dir / "full.raw"));
    EXPECT_TRUE(FileExists("/dev/full"));
  }
  // Under a file-size limit the write falls short, and the file the export
  // made goes: the RAW name is left as it was, a file or a link (and the file
  // it leads to) unchanged, a new name not made.
  WriteFile(Dir / "old.raw", Fill(0x5000, 0x11));
  WriteFile(Dir / "target.bin", Fill(0x5000, 0x22));
  ASSERT_EQ(0, ::symlink("target.bin", (Dir / "link.raw").c_str()));
  ASSERT_EQ(0, ::symlink("nowhere.bin", (Dir / "dangling.raw").c_str()));
  for (const char* Name : {"new.raw", "old.raw", "link.raw", "dangling.raw"}) {
    SCOPED_TRACE(std::string("a file size limit, ") + Name);
    pid_t Child = ::fork();
    ASSERT_NE(-1, Child);
    if (Child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit Limit = {0x1000, 0x1000};
      ::setrlimit(RLIMIT_FSIZE, &Limit);
      TFwReader Reader;
      OpenCaptured(Reader, Dir / "fw.ssw");
      Reader.SaveRaw(Dir / Name);
      ::_exit(Reader.ErrorText == MsgCannotWriteRaw ? 0 : 1);
    }
    int Status = 0;
    ASSERT_EQ(Child, ::waitpid(Child, &Status, 0));
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
  }
  EXPECT_FALSE(FileExists(Dir / "new.raw"));
  EXPECT_IMAGE(Fill(0x5000, 0x11), ReadFile(Dir / "old.raw"));
  EXPECT_EQ("target.bin", std::filesystem::read_symlink(Dir / "link.raw").string());
  EXPECT_EQ("nowhere.bin", std::filesystem::read_symlink(Dir / "dangling.raw").string());
  EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir.Path()));
  EXPECT_IMAGE(Fill(0x5000, 0x22), ReadFile(Dir / "target.bin"));
  EXPECT_FALSE(FileExists(Dir / "nowhere.bin"));
}

TEST(FwReaderSaveRaw, ALinkUnderTheRawNameIsReplacedNotWrittenThrough) {
  TempDir Dir;
  std::string Image = Ramp(0x100) + Fill(0x1F00, 0xFF) + Ramp(0x100, 7);
  WriteFile(Dir / "fw.ssw",
            SswBuilder().Add(0x1000, Ramp(0x100)).Add(0x3000, Ramp(0x100, 7)).BuildHashed());
  WriteFile(Dir / "target.bin", Fill(0x5000, 0x22));
  ASSERT_EQ(0, ::symlink("target.bin", (Dir / "link.raw").c_str()));
  ASSERT_EQ(0, ::symlink("nowhere.bin", (Dir / "dangling.raw").c_str()));
  for (const char* Name : {"link.raw", "dangling.raw"}) {
    SCOPED_TRACE(Name);
    TFwReader Reader;
    OpenCaptured(Reader, Dir / "fw.ssw");
    Reader.SaveRaw(Dir / Name);
    EXPECT_EQ("", Reader.ErrorText);
    EXPECT_FALSE(std::filesystem::is_symlink(Dir / Name));
    EXPECT_IMAGE(Image, ReadFile(Dir / Name));
  }
  EXPECT_IMAGE(Fill(0x5000, 0x22), ReadFile(Dir / "target.bin"));
  EXPECT_FALSE(FileExists(Dir / "nowhere.bin"));
}

// The literal export: chunks of the first block's size (capped, size 0 takes
// the cap) from the lowest start, each a fresh linear read.
std::optional<std::string> ChunkedExport(const TFwReader& R, const std::string& File) {
  uint64_t Lowest = R.BlockAddresses[0], Highest = uint64_t(R.BlockAddresses[0]) + R.BlockSizes[0];
  for (uint32_t I = 0; I < R.BlockCount; ++I) {
    uint64_t End = uint64_t(R.BlockAddresses[I]) + R.BlockSizes[I];
    if (R.BlockSizes[I] > 0 && End > SpaceEnd)
      return std::nullopt;
    Lowest = std::min<uint64_t>(Lowest, R.BlockAddresses[I]);
    Highest = std::max(Highest, End);
  }
  uint64_t Chunk = R.BlockSizes[0];
  if (Chunk == 0 || Chunk > (16u << 20))
    Chunk = 16u << 20;
  std::string Image, Part;
  for (uint64_t B = Lowest; B < Highest; B += Chunk) {
    char Mark;
    reference::LinearRead(R, File, static_cast<uint32_t>(B), static_cast<uint32_t>(std::min(Chunk, Highest - B)), Part, Mark);
    Image += Part;
  }
  return Image;
}

// Exports the firmware File and compares the image with the literal
// chunk-by-chunk export.
void ExpectExportLikeChunks(const TempDir& Dir, const std::string& File) {
  WriteFile(Dir / "fw.ssw", File);
  TFwReader Reader;
  OpenCaptured(Reader, Dir / "fw.ssw");
  ASSERT_EQ("", Reader.ErrorText);
  Reader.SaveRaw(Dir / "fw.raw");
  ASSERT_EQ("", Reader.ErrorText);
  std::optional<std::string> Expected = ChunkedExport(Reader, File);
  ASSERT_TRUE(Expected);
  ASSERT_IMAGE(*Expected, ReadFile(Dir / "fw.raw"));
}

TEST(FwReaderSaveRaw, MatchesTheChunkedExport) {
  TempDir Dir;
  std::mt19937 Rng(7031);
  for (int Round = 0; Round < 900; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    ExpectExportLikeChunks(Dir, RandomFirmware(Rng, false, Round < 300 ? TArrangement::AsDrawn : Arrangements[Round % 3]));
    if (HasFatalFailure())
      return;
  }
}

TEST(FwReaderSaveRaw, AOneByteFirstBlockDecidesOverlapsAtEveryByte) {
  // Chunks of one byte: every address is resolved on its own, while the
  // image still goes out in large writes.
  TempDir Dir;
  std::mt19937 Rng(3);
  SswBuilder B;
  B.Add(0x10000, "\x01");
  B.Add(0x10000, RandomBytes(Rng, 400));
  B.Add(0x10100, RandomBytes(Rng, 300));
  B.Add(0x10000 + (1u << 20) - 0x200, RandomBytes(Rng, 0x200));
  B.Add(0x10000 + (1u << 20) - 0x300, RandomBytes(Rng, 0x180));
  ExpectExportLikeChunks(Dir, B.BuildHashed());
}

// ---- Large tables, in any order ----------------------------------------------

// Count blocks with starts anywhere in 32 bits (every digit of the address
// sort matters), some starts shared, some sizes 0, in the given order.
SswBuilder SpreadTable(std::mt19937& Rng, uint32_t Count, TArrangement Order) {
  SswBuilder B;
  B.HashLength = Count;
  for (uint32_t I = 0; I < Count; ++I) {
    uint32_t Start = I > 0 && Rng() % 8 == 0 ? B.Blocks[Rng() % I].Address : static_cast<uint32_t>(Rng());
    B.Add(Start, RandomBytes(Rng, Rng() % 6 == 0 ? 0 : Rng() % 0x80));
  }
  Arrange(B, Order);
  return B;
}

TEST(FwReaderLargeTables, ListingAndReadsMatchTheLiteralAlgorithms) {
  TempDir Dir;
  std::mt19937 Rng(1606);
  for (TArrangement Order : Arrangements) {
    SCOPED_TRACE(ArrangementName(Order));
    std::string File = SpreadTable(Rng, 3000, Order).Build();
    WriteFile(Dir / "fw.ssw", File);
    TFwReader Reader;
    std::string Out = OpenCaptured(Reader, Dir / "fw.ssw", NoAddress, true);
    ASSERT_EQ("", Reader.ErrorText);
    // The listing: a stable sort by start, each block once.
    std::vector<uint32_t> ByStart(Reader.BlockCount);
    for (uint32_t I = 0; I < Reader.BlockCount; ++I)
      ByStart[I] = I;
    std::stable_sort(ByStart.begin(), ByStart.end(), [&](uint32_t A, uint32_t B) {
      return Reader.BlockAddresses[A] < Reader.BlockAddresses[B];
    });
    std::vector<std::string> Listing = {"", "Blocks in address space:"};
    for (uint32_t I : ByStart)
      Listing.push_back("Block N " + std::to_string(I + 1) + ", addresses: " + HexDWord(Reader.BlockAddresses[I]) +
                        " - " + HexDWord(Reader.BlockAddresses[I] + Reader.BlockSizes[I] - 1) +
                        ", size: " + HexDWord(Reader.BlockSizes[I]));
    EXPECT_TRANSCRIPT(Header(File.size(), "3000") + Lines(Listing), Out);
    for (int Read = 0; Read < 300; ++Read) {
      uint32_t I = Rng() % Reader.BlockCount;
      uint32_t Address = Reader.BlockAddresses[I] + Rng() % 0x100 - 0x80;
      uint32_t Count = Rng() % 0x200;
      ASSERT_NO_FATAL_FAILURE(ExpectReadLikeLinear(Reader, File, Address, Count));
    }
  }
}

TEST(FwReaderLargeTables, ExportMatchesTheChunkedExport) {
  // Two thousand blocks over 4 MiB, in each order: apart, small and apart
  // (the last one's data cut short by the end of the file), or overlapping.
  TempDir Dir;
  std::mt19937 Rng(1607);
  enum { Apart, SmallApart, Overlapping };
  for (int Kind : {Apart, SmallApart, Overlapping}) {
    for (TArrangement Order : Arrangements) {
      SCOPED_TRACE("kind " + std::to_string(Kind) + ", " + ArrangementName(Order));
      SswBuilder B;
      B.HashLength = 2000;
      uint32_t MaxSize = Kind == Apart ? 0x700 : Kind == SmallApart ? 0x40 : 0x1000;
      for (uint32_t I = 0; I < 2000; ++I) {
        uint32_t Slot = Kind == Overlapping ? static_cast<uint32_t>(Rng() % (4u << 20)) : I * 0x800 + Rng() % 0x100;
        uint32_t Start = Kind == Overlapping && I > 0 && Rng() % 8 == 0 ? B.Blocks[Rng() % I].Address : Slot;
        B.Add(Start, RandomBytes(Rng, Rng() % 7 == 0 ? 0 : Rng() % MaxSize));
      }
      Arrange(B, Order);
      // The literal export reads one chunk of the first block's size at a time.
      B.Blocks.front().Data.resize(0x400 + Rng() % 0x400, '\x5A');
      if (Kind == SmallApart)
        B.Blocks.back().DeclaredSize = static_cast<uint32_t>(B.Blocks.back().Data.size() + 0x100);
      ExpectExportLikeChunks(Dir, B.Build());
      if (HasFatalFailure())
        return;
    }
  }
}

}  // namespace

TEST(FwReaderSaveRaw, LargeBlocksWithoutOverlapsAreCopiedWhole) {
  // Blocks of 64 KiB and more are read straight into the image buffer; small
  // ones through the read-ahead window. The image is the same either way
  // (ImagesOfSeveralPieces has blocks and gaps that run over from one
  // buffer's worth of the image to the next).
  TempDir Dir;
  std::mt19937 Rng(99);
  SswBuilder B;
  B.Add(0x0FFF0, "");                                   // lowest start, no data
  B.Add(0x10000, RandomBytes(Rng, 100000));
  B.Add(0x40000, RandomBytes(Rng, 300));
  B.Add(0x30000, RandomBytes(Rng, 0x10000));            // out of address order
  B.Add(0x50000, RandomBytes(Rng, 90000)).Blocks.back().DeclaredSize = 200000;  // file ends
  ExpectExportLikeChunks(Dir, B.BuildHashed());
  EXPECT_EQ(uint64_t(0x50000 + 200000 - 0x0FFF0), std::filesystem::file_size(Dir / "fw.raw"));
}

TEST(FwReaderSaveRaw, ImagesOfSeveralPieces) {
  TempDir Dir;
  std::mt19937 Rng(5);
  SswBuilder B;
  B.Add(0x100000, RandomBytes(Rng, 300));
  B.Add(0x100300, RandomBytes(Rng, (9u << 20) + 3));
  B.Add(0x100300 + (9u << 20) + 3 + (8u << 20), RandomBytes(Rng, 70000));
  ExpectExportLikeChunks(Dir, B.BuildHashed());
}

TEST(FwReaderSaveRaw, AFirmwareCutShortAfterOpenFailsTheExport) {
  TempDir Dir;
  std::mt19937 Rng(11);
  std::string File =
      SswBuilder().Add(0x1000, Ramp(0x100)).Add(0x2000, RandomBytes(Rng, 200000)).BuildHashed();
  WriteFile(Dir / "fw.ssw", File);
  TFwReader Reader;
  OpenCaptured(Reader, Dir / "fw.ssw");
  ASSERT_EQ("", Reader.ErrorText);
  ASSERT_EQ(0, ::truncate((Dir / "fw.ssw").c_str(), static_cast<off_t>(File.size() - 100000)));
  Reader.SaveRaw(Dir / "fw.raw");
  EXPECT_EQ(MsgCannotWriteRaw, Reader.ErrorText);
}

TEST(FwReaderSaveRaw, TheImageHoldsTheFileAsOpenedOrTheExportFails) {
  // The file changes between Open and SaveRaw. A cut that takes away bytes
  // the file held at Open fails the export in every layout, and so do bytes
  // added at the end: the file is no longer the one that was opened.
  std::mt19937 Rng(12);
  auto Blocks = [&](uint32_t Count, uint32_t Size, uint32_t Step) {
    SswBuilder B;
    for (uint32_t I = 0; I < Count; ++I)
      B.Add(0x100000 + I * Step, RandomBytes(Rng, Size));
    return B.BuildHashed();
  };
  struct Case {
    const char* Name;
    std::string File;
    size_t CutBy;  // bytes cut from the end; 0: 1000 bytes added instead
  };
  const Case Cases[] = {
      {"small blocks, last one cut", Blocks(5000, 256, 0x200), 100},
      {"small blocks, many cut", Blocks(5000, 256, 0x200), 700000},
      {"small blocks, one byte cut", Blocks(50, 16, 0x20), 1},
      {"large blocks", Blocks(3, 200000, 0x40000), 5},
      {"overlapping small blocks", Blocks(3000, 256, 0x80), 100},
      {"overlapping large blocks", Blocks(3, 300000, 0x20000), 200000},
      {"overlapping blocks, a 1-byte first block",
       SswBuilder()
           .Add(0x1000, "x")
           .Add(0x1000, RandomBytes(Rng, 5000))
           .Add(0x1800, RandomBytes(Rng, 300))
           .BuildHashed(),
       1},
      {"small blocks, the file grows", Blocks(500, 256, 0x200), 0},
      {"overlapping blocks, the file grows", Blocks(300, 256, 0x80), 0},
  };
  TempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFile(Dir / "fw.ssw", C.File);
    TFwReader Reader;
    OpenCaptured(Reader, Dir / "fw.ssw");
    ASSERT_EQ("", Reader.ErrorText);
    if (C.CutBy > 0)
      ASSERT_EQ(0, ::truncate((Dir / "fw.ssw").c_str(), static_cast<off_t>(C.File.size() - C.CutBy)));
    else
      WriteFile(Dir / "fw.ssw", C.File + RandomBytes(Rng, 1000));
    Reader.SaveRaw(Dir / "fw.raw");
    EXPECT_EQ(MsgCannotWriteRaw, Reader.ErrorText);
    EXPECT_FALSE(FileExists(Dir / "fw.raw"));
  }
}
