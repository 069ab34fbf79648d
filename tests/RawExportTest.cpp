// Tests of the RAW export: images against the literal chunk-by-chunk export,
// the firmware never written over, and writes that fail or fall short.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <random>

#include "FwReaderSupport.h"
#include "LinearRead.h"
#include "TestSupport.h"
#include "UFwReader.h"

using namespace testsupport;

namespace {

constexpr uint64_t SpaceEnd = uint64_t(1) << 32;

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
      ExpectExportLikeChunks(Dir, B.BuildHashed());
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

TEST(FwReaderSaveRaw, AFirmwareCutOrGrownSinceOpenFailsTheExport) {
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
