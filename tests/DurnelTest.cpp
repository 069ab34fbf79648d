// durnel end to end: exact transcripts of the built program, the RAW files
// it writes, and the files it must leave alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConvConsole.h"
#include "ConvOs.h"
#include "ConvOutputFile.h"
#include "ConvText.h"
#include "DurnelReference.h"
#include "PausedRun.h"
#include "TestSupport.h"

using namespace testsupport;
using namespace durneltest;

namespace {

std::string Hex(uint32_t Value, int Digits) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%0*X", Digits, Value);
  return Text;
}

std::string Str(std::string_view Text) { return std::string(Text); }

// The banner and the first progress line.
std::vector<std::string> Head(const std::string& Input, const std::string& Type = "2010") {
  return {Str(conv::BannerLine1), Str(conv::BannerLine2), Str(conv::BannerLine3), "",
          "Loading " + Input + " header as " + Type + "...OK!"};
}

// What a run that gets as far as the RAW file prints.
struct TRun {
  std::string Input = "fw.ssw";
  std::string Type = "2010";
  std::string HashLine = "SSW uses dinamic hash len: 0";
  std::string HashHex = "0000";
  uint32_t Loaded = 0;
  std::string Alloc = "$02000000 (32Mb)";
  uint32_t Base = 0;
  int Placed = 0;
  uint32_t LastAddress = 0, LastSize = 0;
  std::string Output = "fw.raw";
};

// The lines up to the open "Writing raw image file" fragment.
std::string UpToWrite(const TRun& R) {
  std::vector<std::string> L = Head(R.Input, R.Type);
  L.insert(L.end(), {R.HashLine, "Skiping hash section..." + R.HashHex + "OK!",
                     "Loading entry file " + R.Input + " to memory...OK! $" + Hex(R.Loaded, 8) +
                         " bytes has been read",
                     "Allocating memory for raw image: " + R.Alloc,
                     "First flash block offset: $" + Hex(R.Base, 8),
                     "Start flashing" + std::string(static_cast<size_t>(R.Placed), '.') + "OK!",
                     "$" + Hex(static_cast<uint32_t>(R.Placed), 4) + " blok(s) flashed successfull",
                     "Last flash block offset: $" + Hex(R.LastAddress, 8) + ", length: $" +
                         Hex(R.LastSize, 8)});
  return Lines(L) + "Writing raw image file " + R.Output + " ...";
}

std::string Complete(const TRun& R, size_t Written) {
  return UpToWrite(R) + "OK! $" + Hex(static_cast<uint32_t>(Written), 8) +
         " bytes has been writen\r\n" + Lines({Str(conv::FinalPromptText)});
}

RunResult Durnel(const TempDir& Dir, const std::vector<std::string>& Args, RunOptions Options = {}) {
  Options.WorkDir = Dir.Path();
  return Run(DURNEL_EXE, Args, Options);
}

const std::string FF = "\xFF";

struct TCompleteCase {
  const char* Name;
  SswBuilder Fw;
  std::vector<std::string> Args;
  TRun Expect;
  std::string Raw;
  std::string Err = "";  // standard error: the warnings and notes
};

TEST(Durnel, CompleteRuns) {
  const std::vector<TCompleteCase> Cases = {
      {"version 2: 256 hash bytes whatever the count, records at 1152",
       SswBuilder(2, 7, 256, {{0x1000, Ramp(16)}, {0x1020, "ab"}}), {"fw.ssw"},
       {.HashLine = "SSW uses static hash len: 256", .HashHex = "0100", .Base = 0x1000,
        .Placed = 2, .LastAddress = 0x1020, .LastSize = 2},
       Ramp(16) + Fill(16, 0xFF) + "ab"},
      {"version 3 with hash count 0", SswBuilder::Uncounted({{0x1000, "abc"}}), {"fw.ssw"},
       {.Base = 0x1000, .Placed = 1, .LastAddress = 0x1000, .LastSize = 3}, "abc"},
      {"version 3 takes the low 16 bits of the count", SswBuilder(3, 0x10005, 5, {{0x1000, "abc"}}),
       {"fw.ssw"},
       {.HashLine = "SSW uses dinamic hash len: 5", .HashHex = "0005", .Base = 0x1000,
        .Placed = 1, .LastAddress = 0x1000, .LastSize = 3},
       "abc",
       "durnel: warning: fw.ssw: the file ends before block 2 of 5 (at least 32 bytes missing): the "
       "firmware is incomplete; do not flash an image made from it\n"},
      {"version 4 with hash count 4000", SswBuilder(4, 4000, 80000, {{0x1000, "abc"}}), {"fw.ssw"},
       {.HashLine = "SSW uses dinamic hash len: 80000", .HashHex = "3880", .Base = 0x1000,
        .Placed = 1, .LastAddress = 0x1000, .LastSize = 3},
       "abc",
       "durnel: warning: fw.ssw: the file ends before block 2 of 4000 (at least 31992 bytes missing): the "
       "firmware is incomplete; do not flash an image made from it\n"},
      {"header type 512 makes the large image",
       SswBuilder::Uncounted({{0x1000, "abc"}}), {"fw.ssw", "512"},
       {.Type = "512", .Alloc = "$20000000 (512Mb)", .Base = 0x1000, .Placed = 1,
        .LastAddress = 0x1000, .LastSize = 3},
       "abc"},
      {"header type 2020", SswBuilder::Uncounted({{0x1000, "abc"}}), {"fw.ssw", "2020"},
       {.Type = "2020", .Base = 0x1000, .Placed = 1, .LastAddress = 0x1000, .LastSize = 3}, "abc"},
      {"header type 0512", SswBuilder::Uncounted({{0x1000, "abc"}}), {"fw.ssw", "0512"},
       {.Type = "0512", .Base = 0x1000, .Placed = 1, .LastAddress = 0x1000, .LastSize = 3}, "abc",
       "durnel: header type \"0512\" is none of 512, 2000, 2010 and 2020: it gives the 32 MiB image "
       "(512 gives 512 MiB)\n"},
      {"header type '512 '", SswBuilder::Uncounted({{0x1000, "abc"}}), {"fw.ssw", "512 "},
       {.Type = "512 ", .Base = 0x1000, .Placed = 1, .LastAddress = 0x1000, .LastSize = 3}, "abc",
       "durnel: header type \"512 \" is none of 512, 2000, 2010 and 2020: it gives the 32 MiB image "
       "(512 gives 512 MiB)\n"},
      {"first record of size 0 gives the base",
       SswBuilder::Uncounted({{0x2000, ""}, {0x2004, "xy"}}), {"fw.ssw"},
       {.Base = 0x2000, .Placed = 1, .LastAddress = 0x2004, .LastSize = 2}, Fill(4, 0xFF) + "xy"},
      {"first record at address 0", SswBuilder::Uncounted({{0, "abc"}, {0x10, "Z"}}), {"fw.ssw"},
       {.Base = 0, .Placed = 1, .LastAddress = 0x10, .LastSize = 1}, Fill(16, 0xFF) + "Z",
       "durnel: warning: fw.ssw: block 1 at 00000000 (size 00000003) is skipped, as durnel skips every "
       "block at address 00000000: it is not in the RAW file\n"},
      {"zero-address record skipped with its data",
       SswBuilder::Uncounted({{0x100, "a"}, {0, "junkjunk"}, {0x104, "b"}}), {"fw.ssw"},
       {.Base = 0x100, .Placed = 2, .LastAddress = 0x104, .LastSize = 1}, "a" + Fill(3, 0xFF) + "b",
       "durnel: warning: fw.ssw: block 2 at 00000000 (size 00000008) is skipped, as durnel skips every "
       "block at address 00000000: it is not in the RAW file\n"},
      {"lone 8-byte record head at the end is not visited",
       SswBuilder::Uncounted({{0x100, "abcd"}, {0x200, "", 4}}), {"fw.ssw"},
       {.Base = 0x100, .Placed = 1, .LastAddress = 0x100, .LastSize = 4}, "abcd",
       "durnel: warning: fw.ssw: the file ends inside block 2 (at least 4 bytes missing): the "
       "firmware is incomplete; do not flash an image made from it\n"},
      {"no record placed: the first record is reported",
       SswBuilder::Uncounted({{0, "abcd"}, {0x500, ""}}),
       {"fw.ssw"}, {.Base = 0, .Placed = 0, .LastAddress = 0, .LastSize = 4}, Fill(4, 0xFF),
       "durnel: warning: fw.ssw: block 1 at 00000000 (size 00000004) is skipped, as durnel skips every "
       "block at address 00000000: it is not in the RAW file\n"},
      {"descending records: every placed block is in the file",
       SswBuilder::Uncounted({{0x1000, "A"}, {0x1020, "CC"}, {0x1010, "B"}}), {"fw.ssw"},
       {.Base = 0x1000, .Placed = 3, .LastAddress = 0x1010, .LastSize = 1},
       "A" + Fill(15, 0xFF) + "B" + Fill(15, 0xFF) + "CC"},
      {"a later block overwrites an earlier one",
       SswBuilder::Uncounted({{0x1000, "aaaa"}, {0x1002, "bb"}}),
       {"fw.ssw"}, {.Base = 0x1000, .Placed = 2, .LastAddress = 0x1002, .LastSize = 2}, "aabb"},
      {"a block below the base is not placed",
       SswBuilder::Uncounted({{0x1000, "A"}, {0x800, "x"}}), {"fw.ssw"},
       {.Base = 0x1000, .Placed = 1, .LastAddress = 0x1000, .LastSize = 1}, "A",
       "durnel: warning: fw.ssw: block 2 at 00000800 (size 00000001) lies below 00001000, the first "
       "block's address, where the image starts: it is not in the RAW file\n"},
      {"a block below the base does not wrap into the image",
       SswBuilder::Uncounted({{0xFF000000, "A"}, {0x10, "x"}}), {"fw.ssw"},
       {.Base = 0xFF000000, .Placed = 1, .LastAddress = 0xFF000000, .LastSize = 1}, "A",
       "durnel: warning: fw.ssw: block 2 at 00000010 (size 00000001) lies below FF000000, the first "
       "block's address, where the image starts: it is not in the RAW file\n"},
      {"a block starting past the image is not placed",
       SswBuilder::Uncounted({{0x1000, "A"}, {0x3000000, "x"}}), {"fw.ssw"},
       {.Base = 0x1000, .Placed = 1, .LastAddress = 0x1000, .LastSize = 1}, "A",
       "durnel: warning: fw.ssw: block 2 at 03000000 (size 00000001) lies past the end of the 32 MiB "
       "image (00001000 to 02000FFF): it is not in the RAW file; header type 512 makes a 512 MiB "
       "image, which holds it\n"},
      {"truncated last record: its data is cut, the length keeps its size",
       SswBuilder::Uncounted({{0x100, "abcd"}, {0x108, "xyz", 16}}), {"fw.ssw"},
       {.Base = 0x100, .Placed = 2, .LastAddress = 0x108, .LastSize = 16},
       "abcd" + Fill(4, 0xFF) + "xyz" + Fill(13, 0xFF),
       "durnel: warning: fw.ssw: the file ends inside block 2 (at least 13 bytes missing): the firmware "
       "is incomplete; do not flash an image made from it\n"},
      {"a block reaching past the image is cut at the image size",
       SswBuilder::Uncounted({{0x1000, "a"}, {0x2000FFE, "xyz"}}), {"fw.ssw"},
       {.Base = 0x1000, .Placed = 2, .LastAddress = 0x2000FFE, .LastSize = 3},
       "a" + Fill(0x1FFFFFD, 0xFF) + "xy",
       "durnel: warning: fw.ssw: block 2 at 02000FFE (size 00000003) runs past the end of the 32 MiB "
       "image (00001000 to 02000FFF): its last 1 byte is not in the RAW file; header type 512 "
       "makes a 512 MiB image, which holds it\n"},
      {"output name: only the first '.' of the file name counts",
       SswBuilder::Uncounted({{0x1000, "abc"}}),
       {"fw.new.ssw"},
       {.Input = "fw.new.ssw", .Base = 0x1000, .Placed = 1, .LastAddress = 0x1000, .LastSize = 3},
       "abc"},
      {"output name: a '.' in a folder name",
       SswBuilder::Uncounted({{0x1000, "abc"}}), {"dir.v2/fw.ssw"},
       {.Input = "dir.v2/fw.ssw", .Base = 0x1000, .Placed = 1, .LastAddress = 0x1000,
        .LastSize = 3, .Output = "dir.v2/fw.raw"},
       "abc"},
      {"output name: ./fw.ssw", SswBuilder::Uncounted({{0x1000, "abc"}}), {"./fw.ssw"},
       {.Input = "./fw.ssw", .Base = 0x1000, .Placed = 1, .LastAddress = 0x1000, .LastSize = 3,
        .Output = "./fw.raw"},
       "abc"},
      {"output name: no '.' at all", SswBuilder::Uncounted({{0x1000, "abc"}}), {"fw"},
       {.Input = "fw", .Base = 0x1000, .Placed = 1, .LastAddress = 0x1000, .LastSize = 3,
        .Output = "raw"},
       "abc"},
      {"output name: no '.' in a folder", SswBuilder::Uncounted({{0x1000, "abc"}}), {"sub/fw"},
       {.Input = "sub/fw", .Base = 0x1000, .Placed = 1, .LastAddress = 0x1000, .LastSize = 3,
        .Output = "sub/raw"},
       "abc"},
      {"one dash: a file name, durnel has no switches", SswBuilder::Uncounted({{0x1000, "abc"}}),
       {"-fw.ssw"},
       {.Input = "-fw.ssw", .Base = 0x1000, .Placed = 1, .LastAddress = 0x1000, .LastSize = 3,
        .Output = "-fw.raw"},
       "abc"},
      {"'--' ends the options", SswBuilder::Uncounted({{0x1000, "abc"}}),
       {"--", "--fw.ssw", "512"},
       {.Input = "--fw.ssw", .Type = "512", .Alloc = "$20000000 (512Mb)", .Base = 0x1000,
        .Placed = 1, .LastAddress = 0x1000, .LastSize = 3, .Output = "--fw.raw"},
       "abc"},
  };
  for (const TCompleteCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    const std::string Input = Dir / C.Expect.Input;
    std::filesystem::create_directories(std::filesystem::path(Input).parent_path());
    const std::string Bytes = C.Fw.Build();
    WriteFile(Input, Bytes);
    TRun Expect = C.Expect;
    Expect.Loaded = static_cast<uint32_t>(Bytes.size() - 896 - C.Fw.HashLength);
    RunResult R = Durnel(Dir, C.Args);
    EXPECT_EQ(0, R.ExitStatus);
    EXPECT_TRANSCRIPT(Complete(Expect, C.Raw.size()), R.Out);
    EXPECT_EQ(PlatformText(C.Err), R.Err);
    ASSERT_TRUE(FileExists(Dir / Expect.Output));
    EXPECT_IMAGE(C.Raw, ReadFile(Dir / Expect.Output));
    EXPECT_IMAGE(Bytes, ReadFile(Input));
  }
}

// A backslash separates folders on Windows only. There "..\..\evil.ssw" is
// the file evil.ssw two folders up, and its image is evil.raw beside it; on
// POSIX it is one file name of the current folder, whose first "." is its
// first byte, so its image is ".raw" in the current folder. Neither is
// written anywhere else.
TEST(Durnel, ABackslashSeparatesFoldersOnWindowsOnly) {
  const bool Windows = UnderWine();
  TempDir Dir;
  const std::string Work = Dir / "a/b";
  std::filesystem::create_directories(Work);
  const std::string Bytes = SswBuilder::Uncounted({{0x1000, "abc"}}).Build();
  const std::string Input = Windows ? Dir / "evil.ssw" : Work + "/..\\..\\evil.ssw";
  WriteFile(Input, Bytes);
  RunOptions Options;
  Options.WorkDir = Work;
  RunResult R = testsupport::Run(DURNEL_EXE, {"..\\..\\evil.ssw"}, Options);
  EXPECT_EQ(0, R.ExitStatus);
  const std::string Output = Windows ? "..\\..\\evil.raw" : ".raw";
  EXPECT_TRANSCRIPT(Complete({.Input = "..\\..\\evil.ssw", .Loaded = static_cast<uint32_t>(Bytes.size() - 896),
                              .Base = 0x1000, .Placed = 1, .LastAddress = 0x1000, .LastSize = 3,
                              .Output = Output},
                             3),
                    R.Out);
  EXPECT_EQ("", R.Err);
  EXPECT_IMAGE("abc", ReadFile(Windows ? Dir / "evil.raw" : Work + "/.raw"));
  EXPECT_IMAGE(Bytes, ReadFile(Input));
  using Names = std::vector<std::string>;
  const Names Top = Windows ? Names{"a", "evil.raw", "evil.ssw"} : Names{"a"};
  const Names Here = Windows ? Names{} : Names{"..\\..\\evil.ssw", ".raw"};
  EXPECT_EQ(Top, Entries(Dir.Path()));
  EXPECT_EQ(Here, Entries(Work));
}

TEST(Durnel, ReplacesAnExistingRawFile) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", SswBuilder::Uncounted({{0x1000, "abc"}}).Build());
  WriteFile(Dir / "fw.raw", Fill(1000, 'z'));
  RunResult R = Durnel(Dir, {"fw.ssw"});
  EXPECT_EQ(0, R.ExitStatus);
  EXPECT_IMAGE("abc", ReadFile(Dir / "fw.raw"));
}

// A symbolic link under the RAW name is replaced by a new regular file
// holding the image: the link goes, and the file it leads to (or the
// missing name) stays exactly as it was.
TEST(Durnel, RawNameIsALinkToAnotherFile) {
  struct TCase {
    const char* Name;
    std::string Target;  // the link's text, relative to the folder
    bool TargetExists;
  };
  const TCase Cases[] = {
      {"a file beside it", "other.bin", true},
      {"a file in another folder", "sub/other.bin", true},
      {"a missing file", "missing.bin", false},
      {"a link to a file", "second.lnk", true},
      {"a folder", "sub", true},
  };
  const std::string Other = Ramp(5000, 7);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // wine shows the Windows build a link to a folder as the folder, which
    // is refused.
    if (UnderWine() && C.Target == "sub")
      continue;
    TempDir Dir;
    WriteFile(Dir / "fw.ssw", SswBuilder::Uncounted({{0x1000, "abc"}}).Build());
    ASSERT_EQ(0, ::mkdir((Dir / "sub").c_str(), 0755));
    WriteFile(Dir / "other.bin", Other);
    WriteFile(Dir / "sub/other.bin", Other);
    ASSERT_EQ(0, ::symlink("other.bin", (Dir / "second.lnk").c_str()));
    ASSERT_EQ(0, ::symlink(C.Target.c_str(), (Dir / "fw.raw").c_str()));
    RunResult R = Durnel(Dir, {"fw.ssw"});
    EXPECT_EQ(0, R.ExitStatus);
    EXPECT_TRANSCRIPT(Complete({.Loaded = 11, .Base = 0x1000, .Placed = 1, .LastAddress = 0x1000,
                                .LastSize = 3},
                               3),
                      R.Out);
    struct stat St;
    ASSERT_EQ(0, ::lstat((Dir / "fw.raw").c_str(), &St));
    EXPECT_TRUE(S_ISREG(St.st_mode));
    EXPECT_IMAGE("abc", ReadFile(Dir / "fw.raw"));
    EXPECT_IMAGE(Other, ReadFile(Dir / "other.bin"));
    EXPECT_IMAGE(Other, ReadFile(Dir / "sub/other.bin"));
    EXPECT_EQ(C.TargetExists, FileExists(Dir / C.Target));
  }
}

// Very many scattered blocks, in and out of address order, each with a gap
// before the next: every gap byte of the RAW file is 0xFF and every placed
// byte the block's, however the bookkeeping of the gaps copes with so many.
TEST(Durnel, ManyScatteredBlocks) {
  TempDir Dir;
  std::vector<SswBlock> Blocks;
  const uint32_t N = 70000;
  std::string Raw(2 * N - 1, '\xFF');
  // The first ten in address order, then the rest from the top down.
  for (uint32_t I = 0; I < N; ++I) {
    uint32_t K = I < 10 ? I : N - 1 - (I - 10);
    Blocks.push_back({0x100000 + 2 * K, std::string(1, static_cast<char>(K))});
    Raw[2 * K] = static_cast<char>(K);
  }
  WriteFile(Dir / "fw.ssw", SswBuilder::Uncounted(Blocks).Build());
  RunResult R = Durnel(Dir, {"fw.ssw"});
  EXPECT_EQ(0, R.ExitStatus);
  std::string Out = ReadFile(Dir / "fw.raw");
  // The file ends at the last block in file order or at the highest one,
  // whichever lies higher.
  EXPECT_EQ(Raw.size(), Out.size());
  EXPECT_IMAGE(Raw, Out);
}

// A huge declared size neither wraps the walk nor reads past the file; the
// image then runs to the image size.
TEST(Durnel, HugeFirstBlockSize) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", SswBuilder::Uncounted({{0x1000, "abcd", 0xFFFFFFFF}}).Build());
  RunResult R = Durnel(Dir, {"fw.ssw"});
  TRun Expect{.Loaded = 12, .Base = 0x1000, .Placed = 1, .LastAddress = 0x1000,
              .LastSize = 0xFFFFFFFF};
  EXPECT_EQ(0, R.ExitStatus);
  EXPECT_TRANSCRIPT(Complete(Expect, 0x2000000), R.Out);
  EXPECT_IMAGE("abcd" + Fill(0x2000000 - 4, 0xFF), ReadFile(Dir / "fw.raw"));
}


// The RAW file is written as slices of the input, each stretch from the
// block that comes last in file order there, with runs of 0xFF between
// them. The RAW file and the lines are those of the plain algorithm:
// the layouts of the placement's own tests, gaps and blocks over a
// mebibyte, record heads on every side of a 4 KiB boundary, and random
// layouts.
TEST(Durnel, PlacementMatchesThePlainAlgorithm) {
  const uint32_t B = 0x44332211;
  std::vector<TLayoutCase> Cases = PlainLayouts(B);
  Cases.insert(Cases.end(), {
      {"a block and gaps over a mebibyte",
       {{B, Ramp(1536 * 1024 + 5)}, {B + 0x480000, Ramp(3, 1)}, {B + 0x180100, Ramp(70000, 2)}}},
  });
  // Records of about 4 KiB, so that each field of a record head (address
  // and size) lies 1, 2 and 3 bytes over the end of a 4 KiB window of the
  // file in turn. No byte of the addresses is 0.
  std::vector<SswBlock> Straddling;
  uint32_t At = B;
  for (uint32_t Size : {4095, 4092, 4081, 4095, 4087, 4092, 4093, 4085, 4091, 4091, 4082,
                        4094, 4084, 4085, 4086, 4087, 4088, 4089, 4090, 4091, 4092, 4093,
                        4094, 4095, 4081, 4082, 4083, 4085, 4086, 4087, 4085}) {
    Straddling.push_back({At, Ramp(Size, static_cast<uint8_t>(Size))});
    At += Size + (Size % 3) * 16;
  }
  Cases.push_back({"record heads across the ends of 4 KiB windows", Straddling});
  // Seeded random layouts, apart or overlapping, in or out of order.
  std::mt19937 Random(6);
  for (int N = 0; N < 24; ++N) {
    const bool Overlapping = N % 3 == 2, Shuffled = N % 2 == 1;
    std::vector<SswBlock> Blocks;
    At = B;
    const int Count = 1 + static_cast<int>(Random() % 40);
    for (int I = 0; I < Count; ++I) {
      const uint32_t Size = 1 + Random() % (Random() % 4 == 0 ? 9000 : 300);
      const uint32_t Gap = Random() % 3 == 0 ? 0 : Random() % 5000;
      Blocks.push_back({At, Ramp(Size, static_cast<uint8_t>(Random()))});
      At += Size + Gap;
      if (Overlapping && Random() % 2 == 0)
        At -= std::min<uint32_t>(At - B, Random() % 400);
    }
    if (Shuffled)
      std::shuffle(Blocks.begin(), Blocks.end(), Random);
    Cases.push_back({"random layout " + std::to_string(N), Blocks});
  }
  for (const TLayoutCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    const std::string Bytes = SswBuilder::Uncounted(C.Blocks).Build();
    WriteFile(Dir / "fw.ssw", Bytes);
    const TReference Want = Reference(Bytes.substr(896));
    RunResult R = Durnel(Dir, {"fw.ssw"});
    TRun Expect{.Loaded = static_cast<uint32_t>(Bytes.size() - 896), .Base = Want.Base,
                .Placed = Want.Placed, .LastAddress = Want.LastAddress,
                .LastSize = Want.LastSize};
    EXPECT_EQ(0, R.ExitStatus);
    EXPECT_TRANSCRIPT(Complete(Expect, Want.Raw.size()), R.Out);
    EXPECT_IMAGE(Want.Raw, ReadFile(Dir / "fw.raw"));
  }
}

// Runs durnel on Dir/fw.ssw held on its console (RunOptions::WhileHeld)
// after HeldAfter bytes of its output, or with HeldAfter 0 wherever its own
// output fills the pipe; Change is made to the input while the run is held.
RunResult RunHeld(const TempDir& Dir, size_t HeldAfter, const std::function<void()>& Change) {
  RunOptions Options = InDir(Dir);
  Options.WhileHeld = Change;
  Options.HeldAfter = HeldAfter;
  RunResult R = testsupport::Run(DURNEL_EXE, {"fw.ssw"}, Options);
  EXPECT_TRUE(R.Held) << "the run was not held on its console";
  return R;
}

// What durnel must have made of Bytes, whatever became of the file after it
// was read: the complete run with the RAW file of Bytes, or the failed write
// with no RAW file left.
void ExpectRawOfTheRead(const TempDir& Dir, const std::string& Bytes, const std::string& Out,
                        int Status) {
  EXPECT_EQ(0, Status);
  const TReference Want = Reference(Bytes.substr(896));
  TRun Expect{.Loaded = static_cast<uint32_t>(Bytes.size() - 896), .Base = Want.Base,
              .Placed = Want.Placed, .LastAddress = Want.LastAddress,
              .LastSize = Want.LastSize};
  if (Out == UpToWrite(Expect) + Str(conv::WriteFailedText) + "\r\n") {
    EXPECT_FALSE(FileExists(Dir / "fw.raw"));
    return;
  }
  EXPECT_TRANSCRIPT(Complete(Expect, Want.Raw.size()), Out);
  ASSERT_TRUE(FileExists(Dir / "fw.raw"));
  EXPECT_IMAGE(Want.Raw, ReadFile(Dir / "fw.raw"));
}

// The input cut or changed in place after "bytes has been read" and before
// the RAW file is written (the run held on its console right after that
// line), for small, large and overlapping blocks: the RAW file holds what
// the file held when it was read, or the write fails and leaves none.
TEST(Durnel, InputChangedAfterItWasRead) {
  if (UnderWine())
    GTEST_SKIP() << "the console pipe is held up by the Linux build only";
  struct TLayout {
    const char* Name;
    uint32_t Count, Size, Stride;
  };
  const TLayout Layouts[] = {
      {"small blocks", 300, 256, 512},
      {"large blocks", 4, 1 << 20, (1 << 20) + 4096},
      {"overlapping blocks", 300, 256, 128},
  };
  struct TChange {
    const char* Name;
    std::function<void(const std::string& Path, off_t Size)> Make;
  };
  const TChange Changes[] = {
      {"cut by 100 bytes", [](const std::string& Path, off_t Size) {
         EXPECT_EQ(0, ::truncate(Path.c_str(), Size - 100));
       }},
      {"cut by more than a page", [](const std::string& Path, off_t Size) {
         EXPECT_EQ(0, ::truncate(Path.c_str(), Size - 10000));
       }},
      {"changed in place", [](const std::string& Path, off_t Size) {
         const int Fd = ::open(Path.c_str(), O_WRONLY);
         const std::string Junk(6000, '\xA5');
         EXPECT_EQ(6000, ::pwrite(Fd, Junk.data(), Junk.size(), Size / 2));
         EXPECT_EQ(6000, ::pwrite(Fd, Junk.data(), Junk.size(), Size - 6000));
         ::close(Fd);
       }},
  };
  for (const TLayout& L : Layouts) {
    std::vector<SswBlock> Blocks;
    for (uint32_t I = 0; I < L.Count; ++I)
      Blocks.push_back({0x1000 + L.Stride * I, Ramp(L.Size, static_cast<uint8_t>(I))});
    const std::string Bytes = SswBuilder::Uncounted(Blocks).Build();
    const TReference Want = Reference(Bytes.substr(896));
    TRun Expect{.Loaded = static_cast<uint32_t>(Bytes.size() - 896), .Base = Want.Base};
    const std::string Read = UpToWrite(Expect);
    const size_t HeldAfter = Read.find(" bytes has been read\r\n") + 22;
    for (const TChange& C : Changes) {
      SCOPED_TRACE(std::string(L.Name) + ", " + C.Name);
      TempDir Dir;
      WriteFile(Dir / "fw.ssw", Bytes);
      const RunResult R = RunHeld(Dir, HeldAfter, [&] {
        C.Make(Dir / "fw.ssw", static_cast<off_t>(Bytes.size()));
      });
      ExpectRawOfTheRead(Dir, Bytes, R.Out, R.ExitStatus);
    }
  }
}

// The input file cut short while the records are walked (the run held by
// its own dots), for blocks that lie apart and for blocks that overlap: the
// run ends cleanly, never by a signal, with the RAW file of what the file
// held when it was read, or with the failed write and no RAW file.
TEST(Durnel, InputCutWhileConverting) {
  if (UnderWine())
    GTEST_SKIP() << "the console pipe is held up by the Linux build only";
  for (uint32_t Stride : {512, 128}) {
    std::vector<SswBlock> Blocks;
    for (uint32_t I = 0; I < 20000; ++I)
      Blocks.push_back({0x1000 + Stride * I, Fill(256, static_cast<uint8_t>(I))});
    const std::string Bytes = SswBuilder::Uncounted(Blocks).Build();
    for (off_t Cut : {900, 2000000, 4000003}) {
      SCOPED_TRACE("stride " + std::to_string(Stride) + ", cut at " + std::to_string(Cut));
      TempDir Dir;
      WriteFile(Dir / "fw.ssw", Bytes);
      const RunResult R = RunHeld(Dir, 0, [&] {
        EXPECT_EQ(0, ::truncate((Dir / "fw.ssw").c_str(), Cut));
      });
      ExpectRawOfTheRead(Dir, Bytes, R.Out, R.ExitStatus);
    }
  }
}

struct TEarlyEndCase {
  const char* Name;
  std::function<void(const TempDir&)> Setup;
  std::vector<std::string> Args;
  std::vector<std::string> Lines;  // after the banner
  int Status;
  std::string Err = "";  // the cause on standard error, if any
};

TEST(Durnel, EarlyEnds) {
  auto File = [](const std::string& Name, const std::string& Bytes) {
    return [=](const TempDir& D) { WriteFile(D / Name, Bytes); };
  };
  auto None = [](const TempDir&) {};
  const std::string Head0 = "Loading fw.ssw header as 2010...";
  const std::vector<TEarlyEndCase> Cases = {
      {"no argument", None, {}, {Str(conv::UsageText)}, 0},
      {"version 1", File("fw.ssw", SswBuilder(1, 0, 0, {{0x1000, "abc"}}).Build()), {"fw.ssw"},
       {Head0 + "OK!", Str(conv::UnknownTypeText)}, 0,
       "durnel: fw.ssw: the SSW version (byte 3) is 1: durnel converts versions 2, 3 and 4\n"},
      {"version 5", File("fw.ssw", SswBuilder(5, 0, 0, {{0x1000, "abc"}}).Build()), {"fw.ssw"},
       {Head0 + "OK!", Str(conv::UnknownTypeText)}, 0,
       "durnel: fw.ssw: the SSW version (byte 3) is 5: durnel converts versions 2, 3 and 4\n"},
      {"file of 3 bytes", File("fw.ssw", std::string("\xBA\xBE\x00", 3)), {"fw.ssw"},
       {Head0 + "OK!", Str(conv::UnknownTypeText)}, 0,
       "durnel: fw.ssw: the file is 3 bytes long: it is no SSW (BABE) file\n"},
      {"a text file", File("fw.ssw", "hello, world\n"), {"fw.ssw"},
       {Head0 + "OK!", Str(conv::UnknownTypeText)}, 0,
       "durnel: fw.ssw: it is no SSW (BABE) file: it begins with 68 65, not BA BE\n"},
      {"missing file", None, {"fw.ssw"}, {Head0 + Str(convos::FileNotFoundText)}, 1},
      {"missing folder", None, {"nodir/fw.ssw"},
       {"Loading nodir/fw.ssw header as 2010..." + Str(convos::InvalidFilenameText)}, 1},
      {"a file where a folder is expected", File("fw.ssw", "x"), {"fw.ssw/fw.ssw"},
       {"Loading fw.ssw/fw.ssw header as 2010..." + Str(convos::InvalidFilenameText)}, 1},
      {"a folder as input", [](const TempDir& D) { ::mkdir((D / "fw.ssw").c_str(), 0755); },
       {"fw.ssw"}, {Head0 + Str(convos::AccessDeniedText)}, 1},
      {"a FIFO as input", [](const TempDir& D) { ::mkfifo((D / "fw.ssw").c_str(), 0644); },
       {"fw.ssw"}, {Head0 + Str(convos::AccessDeniedText)}, 1},
      {"header only: no block record",
       File("fw.ssw", SswBuilder::Uncounted({}).Build()), {"fw.ssw"},
       {Head0 + "OK!", "SSW uses dinamic hash len: 0", "Skiping hash section...0000OK!",
        "Loading entry file fw.ssw to memory..." + Str(conv::NoBlockRecordText)},
       1},
      {"7 bytes after the hash section",
       File("fw.ssw", SswBuilder::Uncounted({}).Build() + "1234567"), {"fw.ssw"},
       {Head0 + "OK!", "SSW uses dinamic hash len: 0", "Skiping hash section...0000OK!",
        "Loading entry file fw.ssw to memory..." + Str(conv::NoBlockRecordText)},
       1},
      {"file ends inside the hash section",
       File("fw.ssw", SswBuilder(4, 10, 4, {}).Build()), {"fw.ssw"},
       {Head0 + "OK!", "SSW uses dinamic hash len: 200", "Skiping hash section...00C8OK!",
        "Loading entry file fw.ssw to memory..." + Str(conv::NoBlockRecordText)},
       1},
  };
  for (const TEarlyEndCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    C.Setup(Dir);
    RunResult R = Durnel(Dir, C.Args);
    EXPECT_EQ(C.Status, R.ExitStatus);
    std::vector<std::string> L = {Str(conv::BannerLine1), Str(conv::BannerLine2),
                                  Str(conv::BannerLine3), ""};
    L.insert(L.end(), C.Lines.begin(), C.Lines.end());
    EXPECT_TRANSCRIPT(Lines(L), R.Out);
    if (!C.Err.empty()) {
      EXPECT_EQ(PlatformText(C.Err), R.Err);
    }
    EXPECT_FALSE(FileExists(Dir / "fw.raw"));
  }
}

struct TRefusedCase {
  const char* Name;
  std::string Input;
  std::function<void(const TempDir&)> Setup;  // after the input is written
  // What the RAW name leads to afterwards; nothing when it is empty.
  std::function<void(const TempDir&)> CheckLeft;
  long FileSizeLimit = -1;
  bool DefaultFileSizeSignal = false;
};

// The RAW file cannot be written in full: the guarded step's failure,
// status 0, and the input untouched whatever name leads to it. The RAW name
// stays as it was: no file where there was none, an existing file or link
// (and the file it leads to) unchanged, a name it refused as it was; and
// the run's own file is gone.
TEST(Durnel, RefusedRawFiles) {
  auto Nothing = [](const TempDir& D) { EXPECT_FALSE(FileExists(D / "fw.raw")); };
  auto LinkToInput = [](const TempDir& D) {
    std::error_code Ec;
    EXPECT_EQ("fw.ssw", std::filesystem::read_symlink(D / "fw.raw", Ec).string());
  };
  auto SameAsInput = [](const TempDir& D) {
    EXPECT_TRUE(std::filesystem::equivalent(D / "fw.raw", D / "fw.ssw"));
  };
  const std::string Other = Fill(3000, 'o');
  auto LinkToOther = [&Other](const TempDir& D) {
    WriteFile(D / "other.bin", Other);
    ASSERT_EQ(0, ::symlink("other.bin", (D / "fw.raw").c_str()));
  };
  auto OtherUntouched = [&Other](const TempDir& D) {
    std::error_code Ec;
    EXPECT_EQ("other.bin", std::filesystem::read_symlink(D / "fw.raw", Ec).string());
    EXPECT_IMAGE(Other, ReadFile(D / "other.bin"));
  };
  const std::vector<TRefusedCase> Cases = {
      {"a folder in the way", "fw.ssw",
       [](const TempDir& D) { ::mkdir((D / "fw.raw").c_str(), 0755); },
       [](const TempDir& D) { EXPECT_TRUE(std::filesystem::is_directory(D / "fw.raw")); }},
      {"the input is named fw.raw", "fw.raw", [](const TempDir&) {}, [](const TempDir&) {}},
      {"the RAW name is a link to the input", "fw.ssw",
       [](const TempDir& D) { ASSERT_EQ(0, ::symlink("fw.ssw", (D / "fw.raw").c_str())); },
       LinkToInput},
      {"the RAW name is a hard link to the input", "fw.ssw",
       [](const TempDir& D) { ASSERT_EQ(0, ::link((D / "fw.ssw").c_str(), (D / "fw.raw").c_str())); },
       SameAsInput},
      {"a file size limit below the image", "fw.ssw", [](const TempDir&) {}, Nothing, 2048},
      {"a file size limit, its signal at the system's default", "fw.ssw", [](const TempDir&) {},
       Nothing, 2048, true},
      {"an existing RAW file, then the write fails", "fw.ssw",
       [](const TempDir& D) { WriteFile(D / "fw.raw", Fill(1000, 'z')); },
       [](const TempDir& D) { EXPECT_IMAGE(Fill(1000, 'z'), ReadFile(D / "fw.raw")); }, 2048, true},
      {"the RAW name is a link to another file, then the write fails", "fw.ssw", LinkToOther,
       OtherUntouched, 2048, true},
      {"the RAW name is a link to another file, then a write over the limit fails", "fw.ssw",
       LinkToOther, OtherUntouched, 2048, false},
  };
  const std::string Bytes = SswBuilder::Uncounted({{0x1000, Ramp(4096)}}).Build();
  for (const TRefusedCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.DefaultFileSizeSignal && UnderWine())
      continue;  // wine's own handling of the signal is not durnel's
    TempDir Dir;
    WriteFile(Dir / C.Input, Bytes);
    C.Setup(Dir);
    RunOptions Options;
    Options.FileSizeLimit = C.FileSizeLimit;
    Options.DefaultFileSizeSignal = C.DefaultFileSizeSignal;
    RunResult R = Durnel(Dir, {C.Input}, Options);
    TRun Expect{.Input = C.Input, .Loaded = 4104, .Base = 0x1000, .Placed = 1,
                .LastAddress = 0x1000, .LastSize = 4096};
    EXPECT_EQ(0, R.Signal);
    EXPECT_EQ(0, R.ExitStatus);
    EXPECT_TRANSCRIPT(UpToWrite(Expect) + Str(conv::WriteFailedText) + "\r\n", R.Out);
    EXPECT_IMAGE(Bytes, ReadFile(Dir / C.Input));
    C.CheckLeft(Dir);
    EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir.Path()));
  }
}

// A RAW name that leads to the SSW file is refused with its cause on
// standard error and in the JSON report (the progress line alone says
// "Check filename and disk space", which does not tell it).
TEST(Durnel, ARawNameLeadingToTheInputTellsWhy) {
  struct TCase {
    const char* Name;
    const char* Input;
    std::function<void(const TempDir&)> Setup;
  };
  const TCase Cases[] = {
      {"the input is named fw.raw", "fw.raw", [](const TempDir&) {}},
      {"the RAW name is a link to the input", "fw.ssw",
       [](const TempDir& D) { ASSERT_EQ(0, ::symlink("fw.ssw", (D / "fw.raw").c_str())); }},
      {"the RAW name is a hard link to the input", "fw.ssw",
       [](const TempDir& D) { ASSERT_EQ(0, ::link((D / "fw.ssw").c_str(), (D / "fw.raw").c_str())); }},
  };
  const std::string Bytes = SswBuilder::Uncounted({{0x1000, Ramp(4096)}}).Build();
  const std::string Cause = "cannot write fw.raw: " + Str(conv::InputItselfText);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    WriteFile(Dir / C.Input, Bytes);
    C.Setup(Dir);
    RunResult R = Durnel(Dir, {C.Input});
    EXPECT_EQ(PlatformText("durnel: " + Cause + "\n"), R.Err);
    EXPECT_EQ(0, R.ExitStatus);
    RunResult J = Durnel(Dir, {"--json", C.Input});
    EXPECT_NE(std::string::npos, J.Out.find("\"cause\":\"" + Cause + "\"")) << J.Out;
    EXPECT_EQ(2, J.ExitStatus);
    EXPECT_IMAGE(Bytes, ReadFile(Dir / C.Input));
  }
}

// Another program at work on the RAW name, at each call durnel makes on it
// (the run held there by the pause shim): a symbolic link swapped in for
// what stands there is replaced, never followed, and the run ends with the
// complete image; a file moved under the name before a write that fails
// stays as it is. No file of the run's own is left.
TEST(Durnel, RacesOnTheRawName) {
  if (UnderWine())
    GTEST_SKIP() << "the pause shim holds the Linux build only";
  struct TRace {
    const char* Name;
    std::function<void(const TempDir&)> Setup;
    std::function<void(const TempDir&)> Change;
    long FileSizeLimit;
    bool Fails;
  };
  const std::string Precious = Fill(3000, 'p');
  auto SwapInLink = [](const TempDir& D) {
    ASSERT_EQ(0, ::symlink("precious.bin", (D / "swap.lnk").c_str()));
    ASSERT_EQ(0, ::rename((D / "swap.lnk").c_str(), (D / "fw.raw").c_str()));
  };
  auto MoveIn = [](const TempDir& D) {
    ASSERT_EQ(0, ::rename((D / "precious.bin").c_str(), (D / "fw.raw").c_str()));
  };
  const TRace Races[] = {
      {"a link swapped in for nothing", [](const TempDir&) {}, SwapInLink, -1, false},
      {"a link swapped in for an old RAW file",
       [](const TempDir& D) { WriteFile(D / "fw.raw", Fill(100, 'z')); }, SwapInLink, -1, false},
      {"a link swapped in for a link to a device",
       [](const TempDir& D) { ASSERT_EQ(0, ::symlink("/dev/null", (D / "fw.raw").c_str())); },
       SwapInLink, -1, false},
      {"a file moved in, then the write fails", [](const TempDir&) {}, MoveIn, 2048, true},
  };
  const std::string Bytes = SswBuilder::Uncounted({{0x1000, Ramp(4096)}}).Build();
  const TRun Expect{.Loaded = 4104, .Base = 0x1000, .Placed = 1, .LastAddress = 0x1000,
                    .LastSize = 4096};
  for (const TRace& C : Races) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<TempDir> Dir;
    auto Prepare = [&] {
      Dir = std::make_unique<TempDir>();
      WriteFile(*Dir / "fw.ssw", Bytes);
      WriteFile(*Dir / "precious.bin", Precious);
      C.Setup(*Dir);
      RunOptions Options = InDir(*Dir);
      Options.FileSizeLimit = C.FileSizeLimit;
      return Options;
    };
    const int Calls = ForEachCall(
        DURNEL_EXE, {"fw.ssw"}, Prepare, "fw.raw", [&] { C.Change(*Dir); },
        [&](const PausedResult& R) {
          EXPECT_TRANSCRIPT(C.Fails ? UpToWrite(Expect) + Str(conv::WriteFailedText) + "\r\n"
                                    : Complete(Expect, 4096),
                            R.Run.Out);
          const std::string Kept = C.Fails ? "fw.raw" : "precious.bin";
          ASSERT_TRUE(FileExists(*Dir / Kept));
          EXPECT_IMAGE(Precious, ReadFile(*Dir / Kept));
          struct stat St;
          if (!C.Fails && ::lstat((*Dir / "fw.raw").c_str(), &St) == 0 && S_ISREG(St.st_mode)) {
            EXPECT_IMAGE(Ramp(4096), ReadFile(*Dir / "fw.raw"));
          }
          EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir->Path()));
        });
    EXPECT_LE(1, Calls);
  }
}

// A fatal end of the run while the RAW file is being written (a console
// write that fails, here from the check made before the new file takes its
// name) and an exception that ends the write (memory exhausted): the new
// file goes with them, and nothing else does, neither what stands under the
// RAW name nor another file of the same form beside it.
TEST(Durnel, AFatalEndRemovesTheUnfinishedRawFile) {
  TempDir Dir;
  WriteFile(Dir / "fw.raw", "old image");
  const std::string Other = ".durnel-000000000000";
  WriteFile(Dir / Other, "another run's");
  const std::string Data = "new image";
  const convos::TSlice Slice{reinterpret_cast<const uint8_t*>(Data.data()), Data.size()};
  auto Unchanged = [&] {
    EXPECT_EQ("old image", ReadFile(Dir / "fw.raw"));
    EXPECT_EQ("another run's", ReadFile(Dir / Other));
    EXPECT_EQ(std::vector<std::string>{Other}, DotEntries(Dir.Path()));
  };
  EXPECT_EXIT(
      {
        ::dup2(::open("/dev/full", O_WRONLY), 1);
        std::string Cause;
        convos::WriteNewFile(Dir / "fw.raw", {}, &Slice, 1, Cause, [] {
          convos::WriteLine("held");
          return true;
        });
        std::exit(0);
      },
      testing::ExitedWithCode(1), "durnel: cannot write to standard output: No space left on device");
  Unchanged();
  std::string Cause;
  EXPECT_THROW(
      convos::WriteNewFile(Dir / "fw.raw", {}, &Slice, 1, Cause, []() -> bool { throw std::bad_alloc(); }),
      std::bad_alloc);
  Unchanged();
}

// A standard input that is closed or cannot be read ends the wait for
// ENTER as its end does: the run is complete, status 0.
TEST(Durnel, UnreadableStandardInput) {
  const std::pair<const char*, const char*> Cases[] = {
      {"closed", "exec \"$0\" \"$@\" <&-"},
      {"open for writing only", "exec \"$0\" \"$@\" 0>stdin.txt"},
      {"a folder", "exec \"$0\" \"$@\" </"},
  };
  for (const auto& [Name, Script] : Cases) {
    SCOPED_TRACE(Name);
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{}, std::vector<std::string>{"fw.ssw"}}) {
      TempDir Dir;
      WriteFile(Dir / "fw.ssw", SswBuilder::Uncounted({{0x1000, "abc"}}).Build());
      RunOptions Options;
      Options.WorkDir = Dir.Path();
      Options.Native = true;
      std::vector<std::string> ShellArgs = {"-c", Script, DURNEL_EXE};
      ShellArgs.insert(ShellArgs.end(), Args.begin(), Args.end());
      RunResult R = testsupport::Run("/bin/sh", ShellArgs, Options);
      EXPECT_EQ(0, R.ExitStatus);
      const std::string Last = Str(Args.empty() ? conv::UsageText : conv::FinalPromptText) + "\r\n";
      EXPECT_TRUE(R.Out.ends_with(Last)) << R.Out;
      if (!Args.empty()) {
        EXPECT_IMAGE("abc", ReadFile(Dir / "fw.raw"));
      }
    }
  }
}

// The input is closed once its data is in memory: with room for one file
// beside the three standard streams, the RAW file can still be made.
TEST(Durnel, OneFileOpenAtATime) {
  TempDir Dir;
  const std::string Bytes = SswBuilder::Uncounted({{0x1000, Ramp(300)}, {0x1200, "end"}}).Build();
  WriteFile(Dir / "fw.ssw", Bytes);
  RunOptions Options;
  Options.WorkDir = Dir.Path();
  Options.Native = true;
  // Descriptors the test runner may have left open are closed first.
  const std::string Script =
      "i=3; while [ $i -lt 256 ]; do eval \"exec $i>&-\"; i=$((i+1)); done; "
      "ulimit -n 4 && exec \"$0\" fw.ssw";
  RunResult R = testsupport::Run("/bin/bash", {"-c", Script, DURNEL_EXE}, Options);
  const TReference Want = Reference(Bytes.substr(896));
  TRun Expect{.Loaded = static_cast<uint32_t>(Bytes.size() - 896), .Base = Want.Base,
              .Placed = Want.Placed, .LastAddress = Want.LastAddress, .LastSize = Want.LastSize};
  EXPECT_EQ(0, R.ExitStatus) << R.Err;
  EXPECT_TRANSCRIPT(Complete(Expect, Want.Raw.size()), R.Out);
  EXPECT_IMAGE(Want.Raw, ReadFile(Dir / "fw.raw"));
}

// A file of 4 GiB or more (sparse here) holds more than the 32-bit sizes
// of the format reach: it is refused before anything is read, whatever the
// hash section leaves of it.
TEST(Durnel, InputOf4GiBIsRefused) {
  const std::string Head = Lines({Str(conv::BannerLine1), Str(conv::BannerLine2),
                                  Str(conv::BannerLine3), "",
                                  "Loading fw.ssw header as 2010...OK!"});
  const std::pair<std::string, off_t> Cases[] = {
      {"SSW uses dinamic hash len: 0\r\nSkiping hash section...0000OK!\r\n", off_t{1} << 32},
      {"SSW uses dinamic hash len: 20000\r\nSkiping hash section...4E20OK!\r\n",
       (off_t{1} << 32) + 7},
  };
  for (const auto& [HashLines, Size] : Cases) {
    SCOPED_TRACE(Size);
    TempDir Dir;
    const bool Hashed = HashLines.find("20000") != std::string::npos;
    WriteFile(Dir / "fw.ssw",
              SswBuilder(Hashed ? 4 : 3, Hashed ? 1000 : 0, 0, {{0x1000, "abc"}}).Build());
    ASSERT_EQ(0, ::truncate((Dir / "fw.ssw").c_str(), Size));
    RunResult R = Durnel(Dir, {"fw.ssw"});
    EXPECT_EQ(1, R.ExitStatus);
    EXPECT_TRANSCRIPT(Head + HashLines + "Loading entry file fw.ssw to memory..." +
                          Str(convos::OutOfMemoryText) + "\r\n",
                      R.Out);
    EXPECT_FALSE(FileExists(Dir / "fw.raw"));
  }
}

// A console that cannot be written ends the run with status 1.
TEST(Durnel, FailedConsole) {
  RunOptions Full;
  Full.StdoutPath = "/dev/full";
  RunOptions Closed;
  Closed.CloseStdout = true;
  for (const RunOptions& Options : {Full, Closed}) {
    SCOPED_TRACE(Options.CloseStdout ? "closed" : "/dev/full");
    TempDir Dir;
    WriteFile(Dir / "fw.ssw", SswBuilder::Uncounted({{0x1000, "abc"}}).Build());
    RunResult R = Durnel(Dir, {"fw.ssw"}, Options);
    EXPECT_EQ(1, R.ExitStatus);
    EXPECT_FALSE(FileExists(Dir / "fw.raw"));
    // The run does not end in silence: the cause goes to standard error.
    EXPECT_TRUE(R.Err.starts_with("durnel: cannot write to standard output: ")) << R.Err;
    if (!UnderWine() && !Options.CloseStdout) {
      EXPECT_EQ("durnel: cannot write to standard output: No space left on device\n", R.Err);
    }
  }
}

// What the progress lines cannot tell goes beside them: a warning about the
// data (a file cut short, a block not in the RAW file) on standard error and
// as a warning object, which makes --json exit 1; a note (a header type
// read as 32 MiB, a RAW file replaced) on standard error alone. The
// progress lines are as they were, and --json=- is --json.
TEST(Durnel, WarningsAndNotesBesideTheProgressLines) {
  const std::string Incomplete =
      ": the firmware is incomplete; do not flash an image made from it";
  // Three blocks, the file cut 0x1000 bytes into the second one's data.
  const std::string Whole = SswBuilder(3, 3, 3, {{0x44140000, Ramp(0x4000)},
                                                 {0x44144000, Ramp(0x4000, 7)},
                                                 {0x44150000, Ramp(0x100)}}).Build();
  const std::string Cut = Whole.substr(0, 899 + 8 + 0x4000 + 8 + 0x1000);
  const std::string Past =
      SswBuilder::Uncounted({{0x44140000, "abc"}, {0x46150000, "xy"}}).Build();
  const std::string Plain = SswBuilder::Uncounted({{0x44140000, "abc"}}).Build();
  struct TCase {
    const char* Name;
    std::string Input;
    std::string Bytes;
    std::vector<std::string> Args;
    bool RawThere;  // a RAW file stands under the name before the run
    TRun Expect;
    std::string Raw;
    std::string Err;       // standard error of the console run
    std::string Warnings;  // the warning objects of the report
  };
  const TCase Cases[] = {
      {"a file that ends inside block 2 of 3", "cut.ssw", Cut, {"cut.ssw"}, false,
       {.Input = "cut.ssw", .HashLine = "SSW uses dinamic hash len: 3", .HashHex = "0003",
        .Base = 0x44140000, .Placed = 2, .LastAddress = 0x44144000, .LastSize = 0x4000,
        .Output = "cut.raw"},
       Ramp(0x4000) + Ramp(0x1000, 7) + Fill(0x3000, 0xFF),
       "durnel: warning: cut.ssw: the file ends inside block 2 of 3 (at least 12296 bytes "
       "missing)" + Incomplete + "\n",
       "{\"type\":\"warning\",\"code\":\"firmware-cut\",\"path\":\"cut.ssw\",\"block\":2,"
       "\"message\":\"cut.ssw: the file ends inside block 2 of 3 (at least 12296 bytes missing)" +
           Incomplete + "\"}\n"},
      {"a block past the 32 MiB image", "fw.ssw", Past, {"fw.ssw"}, false,
       {.Base = 0x44140000, .Placed = 1, .LastAddress = 0x44140000, .LastSize = 3}, "abc",
       "durnel: warning: fw.ssw: block 2 at 46150000 (size 00000002) lies past the end of the "
       "32 MiB image (44140000 to 4613FFFF): it is not in the RAW file; header type 512 makes a "
       "512 MiB image, which holds it\n",
       "{\"type\":\"warning\",\"code\":\"block-outside-image\",\"path\":\"fw.ssw\",\"block\":2,"
       "\"message\":\"fw.ssw: block 2 at 46150000 (size 00000002) lies past the end of the "
       "32 MiB image (44140000 to 4613FFFF): it is not in the RAW file; header type 512 makes a "
       "512 MiB image, which holds it\"}\n"},
      {"header type 512 holds that block", "fw.ssw", Past, {"fw.ssw", "512"}, false,
       {.Type = "512", .Alloc = "$20000000 (512Mb)", .Base = 0x44140000, .Placed = 2,
        .LastAddress = 0x46150000, .LastSize = 2},
       "abc" + Fill(0x2010000 - 3, 0xFF) + "xy", "", ""},
      {"a header type that is none of the known ones", "fw.ssw", Plain, {"fw.ssw", "521"}, false,
       {.Type = "521", .Base = 0x44140000, .Placed = 1, .LastAddress = 0x44140000, .LastSize = 3},
       "abc",
       "durnel: header type \"521\" is none of 512, 2000, 2010 and 2020: it gives the 32 MiB "
       "image (512 gives 512 MiB)\n",
       ""},
      {"a RAW file replaced", "fw.v3.ssw", Plain, {"fw.v3.ssw"}, true,
       {.Input = "fw.v3.ssw", .Base = 0x44140000, .Placed = 1, .LastAddress = 0x44140000,
        .LastSize = 3},
       "abc", "durnel: fw.raw: replaced the file that was there before\n", ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (const char* Json : {"", "--json", "--json=-"}) {
      SCOPED_TRACE(Json);
      TempDir Dir;
      WriteFile(Dir / C.Input, C.Bytes);
      if (C.RawThere)
        WriteFile(Dir / "fw.raw", "an image of fw.v2.ssw");
      std::vector<std::string> Args = C.Args;
      if (*Json)
        Args.insert(Args.begin(), Json);
      RunResult R = Durnel(Dir, Args);
      EXPECT_EQ(PlatformText(C.Err), R.Err);
      EXPECT_IMAGE(C.Raw, ReadFile(Dir / C.Expect.Output));
      if (!*Json) {
        EXPECT_EQ(0, R.ExitStatus);
        TRun Expect = C.Expect;
        Expect.Loaded = static_cast<uint32_t>(C.Bytes.size() - 896 - (C.Expect.HashHex == "0003" ? 3 : 0));
        EXPECT_TRANSCRIPT(Complete(Expect, C.Raw.size()), R.Out);
        continue;
      }
      EXPECT_EQ(C.Warnings.empty() ? 0 : 1, R.ExitStatus);
      EXPECT_EQ(C.Warnings, JsonWarningLines(R.Out));
      // The warnings stand before the raw object, which ends the report.
      EXPECT_NE(std::string::npos, R.Out.find(C.Warnings + "{\"type\":\"raw\","));
      KeepForSchemaTest(R.Out);
    }
  }
}

// A failure with an operating-system cause gets one line on standard error
// that names the file and the cause; standard output is as it was.
TEST(Durnel, CausesOnStandardError) {
  TempDir Dir;
  const std::string Fw = SswBuilder::Uncounted({{0x1000, "abc"}}).Build();
  WriteFile(Dir / "fw.ssw", Fw);
  WriteFile(Dir / "out.ssw", Fw);
  ::mkdir((Dir / "out.raw").c_str(), 0755);
  ::mkdir((Dir / "folder.ssw").c_str(), 0755);
  ::mkfifo((Dir / "fifo.ssw").c_str(), 0644);
  WriteFile(Dir / "locked.ssw", Fw);
  ::chmod((Dir / "locked.ssw").c_str(), 0);
  const bool Root = ::geteuid() == 0;  // reads every file whatever its mode
  struct Case {
    std::string Input, Out, Err;
    bool Native;  // the texts of the Linux build
  } Cases[] = {
      {"sub/nosuch.ssw", Str(convos::InvalidFilenameText),
       "durnel: sub/nosuch.ssw: No such file or directory", false},
      {"nosuch.ssw", Str(convos::FileNotFoundText), "durnel: nosuch.ssw: No such file or directory",
       false},
      {"folder.ssw", Str(convos::AccessDeniedText), "durnel: folder.ssw: Is a directory", true},
      {"fifo.ssw", Str(convos::AccessDeniedText), "durnel: fifo.ssw: Not a regular file", true},
      {"locked.ssw", Root ? "" : Str(convos::AccessDeniedText),
       Root ? "" : "durnel: locked.ssw: Permission denied", true},
      {"out.ssw", Str(conv::WriteFailedText), "durnel: cannot write out.raw: Is a directory", false},
  };
  for (const Case& C : Cases) {
    if (C.Out.empty())
      continue;
    SCOPED_TRACE(C.Input);
    RunOptions O;
    O.Native = C.Native;
    RunResult R = Durnel(Dir, {C.Input}, O);
    EXPECT_TRUE(R.Out.ends_with(C.Out + "\r\n")) << R.Out;
    EXPECT_TRANSCRIPT(PlatformText(C.Err + "\n", C.Native), R.Err);
  }
  EXPECT_IMAGE(Fw, ReadFile(Dir / "out.ssw"));
}

}  // namespace

namespace {

// A realistic file cut at every length of the record area and at a spread
// of lengths in the header and hash section: each run ends cleanly, by the
// part of the file that is left, and the input is left as it was. Records
// begin at 896 + 40; the first record head ends at 944.
TEST(Durnel, TruncatedFiles) {
  const std::string Full =
      SswBuilder(4, 2, 40,
                 {{0x44140000, Ramp(12)}, {0x44140008, "ovlp"}, {0x44140020, Ramp(6, 0x80)}})
          .Build();
  std::vector<size_t> Cuts;
  for (size_t Cut = 0; Cut < 936; Cut += 37)
    Cuts.push_back(Cut);
  for (size_t Cut : {3u, 4u, 744u, 745u, 746u, 895u, 896u})
    Cuts.push_back(Cut);
  for (size_t Cut = 936; Cut < Full.size(); ++Cut)
    Cuts.push_back(Cut);
  TempDir Dir;
  for (size_t Cut : Cuts) {
    SCOPED_TRACE("cut at " + std::to_string(Cut));
    const std::string Bytes = Full.substr(0, Cut);
    WriteFile(Dir / "fw.ssw", Bytes);
    RunResult R = Durnel(Dir, {"fw.ssw"});
    EXPECT_FALSE(R.TimedOut);
    EXPECT_EQ(0, R.Signal);
    const std::string_view Last = Cut < 4     ? conv::UnknownTypeText
                                  : Cut < 944 ? conv::NoBlockRecordText
                                              : conv::FinalPromptText;
    EXPECT_EQ(Cut < 4 || Cut >= 944 ? 0 : 1, R.ExitStatus) << R.Err << R.Out;
    EXPECT_TRUE(R.Out.ends_with(Str(Last) + "\r\n")) << R.Out;
    EXPECT_IMAGE(Bytes, ReadFile(Dir / "fw.ssw"));
  }
}

}  // namespace

// The look at the report's file before the run writes nothing under its
// name: a report file in a folder that allows no new file (so written in
// place at the end) keeps its bytes until then, and in an open folder the
// new file made beside the name is taken away again.
TEST(DurnelReport, TheLookBeforeTheRunLeavesTheReportFileAsItIs) {
  TempDir Dir;
  const std::string In = Dir / "d";
  ASSERT_EQ(0, ::mkdir(In.c_str(), 0755));
  const std::string Report = In + "/r.json";
  WriteFile(Report, "old report");
  const bool Root = ::geteuid() == 0;
  if (Root ? !SetImmutable(In, true) : ::chmod(In.c_str(), 0555) != 0)
    GTEST_SKIP() << "the folder cannot be closed here";
  std::string InPlaceCause = "none yet", NoNewFileCause;
  const bool InPlace = convos::CanWriteNewFile(Report, convos::TFileId(), InPlaceCause);
  const bool NoNewFile = convos::CanWriteNewFile(In + "/other.json", convos::TFileId(), NoNewFileCause);
  const std::string After = ReadFile(Report);
  if (Root)
    SetImmutable(In, false);
  else
    ::chmod(In.c_str(), 0755);
  EXPECT_TRUE(InPlace);
  EXPECT_EQ("", InPlaceCause);
  EXPECT_FALSE(NoNewFile);
  EXPECT_EQ(Root ? "Operation not permitted" : "Permission denied", NoNewFileCause);
  EXPECT_EQ("old report", After);

  // The cause is the call's own: a look that succeeds gives none.
  EXPECT_TRUE(convos::CanWriteNewFile(Dir / "new.json", convos::TFileId(), NoNewFileCause));
  EXPECT_EQ("", NoNewFileCause);
  size_t Entries = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
    Entries += Entry.path().filename() != "d";
  EXPECT_EQ(0u, Entries);
}
