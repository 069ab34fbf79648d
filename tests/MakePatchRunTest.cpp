// tervik --make-patch=OUT.vkp through the built program: round trips on
// random pairs of firmware (the patch made is not set on the original, set
// on the modified, applied to the original gives the modified image at every
// compared address, made again gives the same bytes, lints clean), and the
// transcripts of a patch made and of each refusal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PausedRun.h"
#include "Sha256.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

constexpr uint32_t Base = 0x44140000;
const std::string Prompt(TervikPrompt);
const std::string Head = std::string(TervikBanner) + Lines({"TASK: making a patch...", ""});

RunResult RunIn(const TempDir& Dir, const std::vector<std::string>& Args) {
  return Run(TERVIK_EXE, Args, InDir(Dir));
}

std::string Sha256Of(const std::string& Bytes) {
  TSha256 Sha;
  Sha.Update(Bytes.data(), Bytes.size());
  return TSha256::Hex(Sha.Finish());
}

std::string Hex(uint32_t Value) {
  char Text[9];
  std::snprintf(Text, sizeof Text, "%08X", Value);
  return Text;
}

// One random case: the original's blocks (offsets from Base, maybe with gaps
// and an overlap), written as SSW or RAW; the modified image is the
// original's -c image with runs changed inside the blocks, written as RAW or
// as SSW with the original's blocks.
struct TCase {
  std::vector<std::pair<uint32_t, std::string>> Blocks;
  bool OriginalSsw = false;
  bool ModifiedSsw = false;
  bool ModifiedBaseGiven = false;
};

TCase RandomCase(std::mt19937& Random, bool Agree) {
  auto Below = [&Random](uint32_t N) { return uint32_t(Random() % N); };
  TCase C;
  C.OriginalSsw = Below(2);
  C.ModifiedSsw = Below(2);
  C.ModifiedBaseGiven = Below(2);
  auto Bytes = [&](uint32_t N) {
    std::string S(N, '\0');
    for (char& Ch : S)
      Ch = char(Below(4) ? Below(256) : 0xFF);
    return S;
  };
  if (!C.OriginalSsw) {
    C.Blocks.push_back({0, Bytes(256 + Below(4096))});
    return C;
  }
  uint32_t At = 0;
  const uint32_t Count = 1 + Below(4);
  for (uint32_t I = 0; I < Count; ++I) {
    C.Blocks.push_back({At, Bytes(16 + Below(1500))});
    const uint32_t Size = uint32_t(C.Blocks.back().second.size());
    // Adjacent, after a gap, or overlapping the block before.
    const uint32_t Way = Below(3);
    At += Way == 0 ? Size : Way == 1 ? Size + 1 + Below(600) : 1 + Below(Size);
  }
  // Overlapping blocks that agree where they overlap: the check and the
  // image read the same bytes (where they do not, see the refusal below).
  if (!Agree)
    return C;
  std::string Image;
  for (const auto& [Offset, Data] : C.Blocks) {
    if (Image.size() < Offset + Data.size())
      Image.resize(Offset + Data.size(), char(0xFF));
    Image.replace(Offset, Data.size(), Data);
  }
  for (auto& [Offset, Data] : C.Blocks)
    Data = Image.substr(Offset, Data.size());
  return C;
}

std::string RawOf(const TCase& C, const std::string& CImage, bool Ssw) {
  if (!Ssw)
    return CImage;
  SswBuilder B;
  for (const auto& [Offset, Data] : C.Blocks)
    B.Add(Base + Offset, CImage.substr(Offset, Data.size()));
  return B.BuildHashed();
}

// A modified SSW of blocks of its own: Image cut into one to three blocks,
// with a copy of a stretch of it as a block that overlaps them (the same
// bytes), the blocks in a random order.
std::string OwnBlocks(const std::string& Image, std::mt19937& Random) {
  std::vector<std::pair<uint32_t, std::string>> Blocks;
  uint32_t At = 0;
  const uint32_t Cuts = uint32_t(Random() % 3);
  for (uint32_t K = 0; K < Cuts && At + 2 < Image.size(); ++K) {
    const uint32_t Next = At + 1 + uint32_t(Random() % (Image.size() - At - 1));
    Blocks.push_back({At, Image.substr(At, Next - At)});
    At = Next;
  }
  Blocks.push_back({At, Image.substr(At)});
  const uint32_t From = uint32_t(Random() % Image.size());
  Blocks.push_back({From, Image.substr(From, 1 + Random() % (Image.size() - From))});
  std::shuffle(Blocks.begin(), Blocks.end(), Random);
  SswBuilder B;
  for (const auto& [Offset, Data] : Blocks)
    B.Add(Base + Offset, Data);
  return B.BuildHashed();
}

// Runs of changed bytes inside the blocks: of 1 to 300 bytes, some a few
// bytes apart, the first and last byte of a block.
std::string Modify(const TCase& C, std::string Image, std::mt19937& Random) {
  auto Below = [&Random](uint32_t N) { return uint32_t(Random() % N); };
  auto Change = [&Image, &Below](size_t At) { Image[At] = char(uint8_t(Image[At]) ^ (1 + Below(255))); };
  const uint32_t Runs = 1 + Below(6);
  for (uint32_t R = 0; R < Runs; ++R) {
    const auto& [Offset, Data] = C.Blocks[Below(uint32_t(C.Blocks.size()))];
    const uint32_t Length = 1 + Below(std::min<uint32_t>(300, uint32_t(Data.size())));
    const uint32_t Start = Offset + Below(uint32_t(Data.size()) - Length + 1);
    for (uint32_t K = 0; K < Length; ++K)
      if (Below(8))
        Change(Start + K);
    if (Start + Length + 6 < Offset + Data.size())
      Change(Start + Length + 1 + Below(5));
  }
  const auto& [Offset, Data] = C.Blocks[Below(uint32_t(C.Blocks.size()))];
  Change(Offset);
  Change(Offset + Data.size() - 1);
  return Image;
}

// One round trip on a random case: made (0), or with Agree false refused
// (2) with nothing written; true when it was made.
bool RoundTrip(std::mt19937& Random, bool Agree) {
  {
    TCase C = RandomCase(Random, Agree);
    TempDir Dir;
    std::vector<std::string> Original;
    if (C.OriginalSsw) {
      SswBuilder B;
      for (const auto& [Offset, Data] : C.Blocks)
        B.Add(Base + Offset, Data);
      WriteFile(Dir / "orig.ssw", B.BuildHashed());
      Original = {"orig.ssw"};
    } else {
      WriteFile(Dir / "orig.raw", C.Blocks[0].second);
      Original = {"orig.raw", Hex(Base)};
    }
    std::string CImage = C.Blocks[0].second;
    if (C.OriginalSsw) {
      EXPECT_EQ(0, RunIn(Dir, {"-c", "orig.ssw"}).ExitStatus);
      CImage = ReadFile(Dir / "orig.raw");
    }
    const std::string Changed = Modify(C, CImage, Random);
    const std::string ModName = C.ModifiedSsw ? "mod.ssw" : "mod.raw";
    std::mt19937 Own(Random());
    WriteFile(Dir / ModName, C.ModifiedSsw && Own() % 2 ? OwnBlocks(Changed, Own) : RawOf(C, Changed, C.ModifiedSsw));
    std::vector<std::string> Modified{ModName};
    if (!C.ModifiedSsw && C.ModifiedBaseGiven)
      Modified.push_back(Hex(Base));

    auto Make = [&](const std::string& Out) {
      std::vector<std::string> Args{"--make-patch=" + Out, "--description=made"};
      Args.insert(Args.end(), Original.begin(), Original.end());
      Args.insert(Args.end(), Modified.begin(), Modified.end());
      return RunIn(Dir, Args);
    };
    RunResult Made = Make("p.vkp");
    if (!Agree && Made.ExitStatus == 2) {
      EXPECT_NE(std::string::npos, Made.Err.find("overlapping blocks")) << Made.Err;
      EXPECT_FALSE(std::filesystem::exists(Dir / "p.vkp"));
      EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir.Path()));
      return false;
    }
    EXPECT_EQ(0, Made.ExitStatus) << Made.Out << Made.Err;
    if (Made.ExitStatus != 0)
      return false;
    EXPECT_EQ("", Made.Err);
    const std::string Patch = ReadFile(Dir / "p.vkp");
    EXPECT_EQ(0, Make("again.vkp").ExitStatus);
    EXPECT_EQ(Patch, ReadFile(Dir / "again.vkp")) << "the same inputs give the same bytes";

    auto Check = [&](std::vector<std::string> Firmware) {
      Firmware.push_back("p.vkp");
      return RunIn(Dir, Firmware);
    };
    const RunResult OnOriginal = Check(Original);
    EXPECT_NE(std::string::npos, OnOriginal.Out.find("\r\n[ -] p.vkp\r\n"))
        << "exit " << OnOriginal.ExitStatus << "\n" << OnOriginal.Out << OnOriginal.Err;
    const RunResult OnModified = Check(C.ModifiedSsw ? Modified : std::vector<std::string>{ModName, Hex(Base)});
    EXPECT_NE(std::string::npos, OnModified.Out.find("\r\n[ +] p.vkp\r\n"))
        << "exit " << OnModified.ExitStatus << "\n" << OnModified.Out << OnModified.Err;
    RunResult Lint = RunIn(Dir, {"--lint", "p.vkp"});
    EXPECT_EQ(0, Lint.ExitStatus) << Lint.Out;

    std::vector<std::string> Apply{"--apply=applied.raw"};
    Apply.insert(Apply.end(), Original.begin(), Original.end());
    Apply.push_back("p.vkp");
    RunResult Applied = RunIn(Dir, Apply);
    EXPECT_EQ(0, Applied.ExitStatus) << Applied.Out << Applied.Err;
    const std::string Image = Applied.ExitStatus == 0 ? ReadFile(Dir / "applied.raw") : "";
    EXPECT_EQ(Changed.size(), Image.size());
    if (Changed.size() == Image.size()) {
      for (const auto& [Offset, Data] : C.Blocks)
        EXPECT_IMAGE(Changed.substr(Offset, Data.size()), Image.substr(Offset, Data.size()));
    }
  }
  return true;
}

TEST(MakePatchRun, RoundTripsOnRandomPairs) {
  std::mt19937 Random(3201);
  // Under wine too: the suite affords them (some 12 s there).
  const int Cases = 24;
  for (int N = 0; N < Cases; ++N) {
    SCOPED_TRACE("case " + std::to_string(N));
    EXPECT_TRUE(RoundTrip(Random, true));
  }
}

// Overlapping blocks of the original that do not agree: where the check
// reads from a record's start what the image does not hold there, the
// patch could not be applied, and it is refused; else it round trips.
TEST(MakePatchRun, OverlappingBlocksThatDisagreeRoundTripOrAreRefused) {
  std::mt19937 Random(3202);
  // 40 cases of this seed include refused ones; all of them under wine too
  // (some 20 s there).
  constexpr int AllCases = 40;
  const int Cases = AllCases;
  int Refused = 0;
  for (int N = 0; N < Cases; ++N) {
    SCOPED_TRACE("case " + std::to_string(N));
    Refused += !RoundTrip(Random, false);
  }
  if (Cases == AllCases) {
    EXPECT_GT(Refused, 0) << "no case made the check and the image disagree";
  }
}

// An SSW original of two blocks with a gap (44140000-4414000F and
// 44140020-4414002F) and RAW images of its -c image's size.
struct TGapFolder {
  TempDir Dir;
  std::string Image;
  TGapFolder() {
    SswBuilder B;
    B.Add(Base, Ramp(16)).Add(Base + 0x20, Ramp(16, 0x20));
    WriteFile(Dir / "fw.ssw", B.BuildHashed());
    Image = Ramp(16) + Fill(16, 0xFF) + Ramp(16, 0x20);
  }
  RunResult Run(const std::vector<std::string>& Args) const { return RunIn(Dir, Args); }
};

std::string OriginalLines(const TGapFolder& F) {
  const std::string Size = std::to_string(ReadFile(F.Dir / "fw.ssw").size());
  return Lines({"File size:       " + Size, "Firmware format: SSW (BABE)", "BABE version:    3",
                "FS version:      DB2010", "Color:           BLUE", "CID:             49",
                "Block count:     2", "",
                "First block in address space: N 1, address: 44140000, size: 00000010",
                "Last block in address space:  N 2, address: 44140020, size: 00000010"});
}

TEST(MakePatchRun, ATranscriptOfAPatchMade) {
  TGapFolder F;
  std::string Modified = F.Image;
  for (size_t At : {0x00, 0x02, 0x03, 0x07, 0x20, 0x2F})
    Modified[At] = char(0xA0 + At);
  WriteFile(F.Dir / "mod.raw", Modified);
  ASSERT_EQ(0, ::mkdir((F.Dir / "out").c_str(), 0755));
  RunResult R = F.Run({"--make-patch=out/My patch.vkp", "--description=Bigger font\nsecond line", "fw.ssw",
             "mod.raw"});
  EXPECT_TRANSCRIPT(Head + OriginalLines(F) + Lines({""}) + RawReportHead(48, Base) +
                        Lines({"", "Compared:        44140000..4414002F, 32 bytes",
                               "Changed bytes:   6", "Records:         3",
                               "Proof, original: [ -] not set", "Proof, modified: [ +] set",
                               "Patch written:   out/My patch.vkp", "", "TASK DONE."}) +
                        Prompt,
                    R.Out);
  EXPECT_EQ("", R.Err);
  EXPECT_EQ(0, R.ExitStatus);
  EXPECT_EQ(Lines({"; Bigger font", "; second line", "; Original: fw.ssw",
                   "; Modified: mod.raw (RAW, base address 44140000)", "; 6 bytes changed in 3 records",
                   "44140000: 0001020304050607 A001A2A3040506A7", "44140020: 20 C0", "4414002F: 2F CF"}),
            ReadFile(F.Dir / "out/My patch.vkp"));
  EXPECT_EQ(std::vector<std::string>{}, DotEntries(F.Dir / "out"));
}

// After the report: no difference (1), nothing compared for a base address
// beside the original's (1), bytes left out (1, the file is written), a RAW
// modified firmware of another size without its base (2).
TEST(MakePatchRun, TranscriptsOfTheRefusalsAfterTheReport) {
  TGapFolder F;
  WriteFile(F.Dir / "same.raw", F.Image);
  std::string Gap = F.Image;
  Gap[0x05] = char(0x55);
  Gap[0x18] = char(0x00);
  Gap[0x19] = char(0x01);
  WriteFile(F.Dir / "gap.raw", Gap);
  WriteFile(F.Dir / "long.raw", F.Image + "x");
  const std::string Firmware = Head + OriginalLines(F) + Lines({""});
  struct TRow {
    const char* Name;
    std::vector<std::string> Args;
    std::string Out;
    std::string Err;
    int Status;
    bool Written;
  } Rows[] = {
      {"no difference",
       {"--make-patch=p.vkp", "fw.ssw", "same.raw"},
       Firmware + RawReportHead(48, Base) +
           Lines({"", "Compared:        44140000..4414002F, 32 bytes", "Changed bytes:   0", "",
                  "No difference over the compared range, nothing written."}),
       "tervik: cannot make a patch: the two firmwares do not differ where they are compared\n", 1,
       false},
      {"a base address where the original has nothing",
       {"--make-patch=p.vkp", "fw.ssw", "same.raw", "10000000"},
       Firmware + RawReportHead(48, 0x10000000) +
           Lines({"", "Compared:        nothing: the two firmwares share no address",
                  "Not compared:    48 bytes, the first at 10000000 (outside the original's image)",
                  "Changed bytes:   0", "", "No difference over the compared range, nothing written."}),
       "tervik: cannot make a patch: the two firmwares share no address, so nothing was compared; check "
       "the base address\n",
       1, false},
      {"bytes left out",
       {"--make-patch=p.vkp", "fw.ssw", "gap.raw", "44140000"},
       Firmware + RawReportHead(48, Base) +
           Lines({"", "Compared:        44140000..4414002F, 32 bytes",
                  "Left out:        2 bytes, the first at 44140018 (in no block of the original)",
                  "Changed bytes:   1", "Records:         1", "Proof, original: [ -] not set",
                  "Proof, modified: [ +] set", "Patch written:   p.vkp", "", "TASK DONE."}),
       "tervik: warning: gap.raw holds 2 bytes other than FF where the original has no block (the "
       "first at 44140018): no patch can put them there, and they are left out\n",
       1, true},
      {"RAW of another size without a base",
       {"--make-patch=p.vkp", "fw.ssw", "long.raw"},
       Firmware,
       "tervik: the modified firmware long.raw is a RAW file of another size than the original's "
       "image: give its base address (tervik --make-patch=OUT.vkp <original> <modified.raw> "
       "<base>)\n",
       2, false},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    RunResult R = F.Run(Row.Args);
    EXPECT_TRANSCRIPT(Row.Out + Prompt, R.Out);
    EXPECT_EQ(PlatformText(Row.Err), R.Err);
    EXPECT_EQ(Row.Status, R.ExitStatus);
    EXPECT_EQ(Row.Written, std::filesystem::exists(F.Dir / "p.vkp"));
    EXPECT_EQ(std::vector<std::string>{}, DotEntries(F.Dir.Path()));
    std::remove((F.Dir / "p.vkp").c_str());
  }
}

// More than 64 KiB and more than 1/16 of the compared bytes differ: another
// firmware, or a wrong base address.
TEST(MakePatchRun, ADifferenceTooLargeIsRefused) {
  TempDir Dir;
  const std::string Image = Ramp(0x200000);
  WriteFile(Dir / "fw.raw", Image);
  WriteFile(Dir / "other.raw", Ramp(0x200000, 1));
  RunResult R = RunIn(Dir, {"--make-patch=p.vkp", "fw.raw", "44140000", "other.raw"});
  EXPECT_TRANSCRIPT(Head + RawReportHead(0x200000, Base) + Lines({""}) + RawReportHead(0x200000, Base) +
                        Lines({"", "Compared:        44140000..4433FFFF, 2097152 bytes",
                               "Changed bytes:   at least 262144", "",
                               "Too large to be a patch, nothing written."}) +
                        Prompt,
                    R.Out);
  EXPECT_EQ(PlatformText("tervik: cannot make a patch: at least 262144 of 2097152 compared bytes "
                         "differ; check the base address, or whether the two are one firmware "
                         "version\n"),
            R.Err);
  EXPECT_EQ(1, R.ExitStatus);
  EXPECT_EQ((std::vector<std::string>{"fw.raw", "other.raw"}), EntryNames(Dir.Path()));
}

// Refused before anything runs (2, no banner, nothing made).
TEST(MakePatchRun, CommandLinesRefusedBeforeTheRun) {
  TGapFolder F;
  WriteFile(F.Dir / "mod.raw", F.Image);
  const std::string Help = "tervik: try 'tervik --help' for the command line\n";
  const std::string Usage =
      "tervik: option --make-patch needs an original and a modified firmware (tervik "
      "--make-patch=OUT.vkp <original> [<base>] <modified> [<base>])\n";
  struct TRow {
    std::vector<std::string> Args;
    std::string Err;
  } Rows[] = {
      {{"--make-patch=", "fw.ssw", "mod.raw"}, "tervik: option --make-patch= needs a file name\n"},
      {{"--make-patch=p.vkp", "-c", "fw.ssw", "mod.raw"},
       "tervik: option --make-patch cannot go with -c (convert)\n"},
      {{"--make-patch=p.vkp", "--apply=x.raw", "fw.ssw", "mod.raw"},
       "tervik: option --make-patch cannot go with --apply\n"},
      {{"--make-patch=p.vkp", "--undo=x.raw", "fw.ssw", "mod.raw"},
       "tervik: option --make-patch cannot go with --undo\n"},
      {{"--make-patch=p.vkp", "--lint", "fw.ssw", "mod.raw"},
       "tervik: option --make-patch cannot go with --lint\n"},
      {{"--make-patch=p.vkp", "fw.ssw"}, Usage},
      {{"--make-patch=p.vkp", "fw.ssw", "44140000"},
       "tervik: an SSW firmware takes no base address: 44140000 names no file\n"},
      {{"--make-patch=p.vkp", "mod.raw", "44140000"}, Usage},
      {{"--make-patch=p.vkp", "fw.ssw", "mod.raw", "44140000", "more"},
       "tervik: too many arguments for --make-patch: more\n"},
      {{"--make-patch=p.vkp", "fw.ssw", "mod.raw", "extra"},
       "tervik: too many arguments for --make-patch: extra\n"},
      {{"--make-patch=fw.ssw", "fw.ssw", "mod.raw"},
       "tervik: the patch file fw.ssw is the original firmware\n"},
      {{"--make-patch=./mod.raw", "fw.ssw", "mod.raw"},
       "tervik: the patch file ./mod.raw is the modified firmware\n"},
      {{"--make-patch=p.vkp", "--json=p.vkp", "fw.ssw", "mod.raw"},
       "tervik: the patch file p.vkp is the JSON report file of this run\n"},
      {{"--make-patch=p.vkp", "--json=fw.ssw", "fw.ssw", "mod.raw"},
       "tervik: the JSON report file fw.ssw is the original firmware\n"},
      {{"--make-patch=p.vkp", "--json=./mod.raw", "fw.ssw", "mod.raw"},
       "tervik: the JSON report file ./mod.raw is the modified firmware\n"},
  };
  const std::vector<std::string> Before = EntryNames(F.Dir.Path());
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Args[0] + " " + Row.Err);
    RunResult R = F.Run(Row.Args);
    EXPECT_EQ("", R.Out);
    EXPECT_EQ(PlatformText(Row.Err + Help), R.Err);
    EXPECT_EQ(2, R.ExitStatus);
    EXPECT_EQ(Before, EntryNames(F.Dir.Path()));
  }
  // Names kept for devices on Windows, and the file the console output goes
  // to, which is never replaced.
  const std::vector<std::string> Devices =
      UnderWine() ? std::vector<std::string>{"con", "Lpt1.vkp", "CONOUT$"} : std::vector<std::string>{"/dev/null"};
  for (const std::string& Device : Devices) {
    SCOPED_TRACE(Device);
    RunResult R = F.Run({"--make-patch=" + Device, "fw.ssw", "mod.raw"});
    EXPECT_EQ("", R.Out);
    EXPECT_EQ(PlatformText("tervik: cannot create the patch file " + Device + ": Not a regular file\n" + Help), R.Err);
    EXPECT_EQ(2, R.ExitStatus);
    EXPECT_EQ(Before, EntryNames(F.Dir.Path()));
  }
  WriteFile(F.Dir / "o.txt", "");
  RunOptions ToFile = InDir(F.Dir);
  ToFile.StdoutPath = F.Dir / "o.txt";
  RunResult R = testsupport::Run(TERVIK_EXE, {"--make-patch=o.txt", "fw.ssw", "mod.raw"}, ToFile);
  EXPECT_EQ(PlatformText("tervik: the patch file o.txt is the console output\n" + Help), R.Err);
  EXPECT_EQ(2, R.ExitStatus);
  EXPECT_EQ("", ReadFile(F.Dir / "o.txt"));
}

// The JSON objects of an SSW original of TGapFolder, then a RAW modified
// firmware of its image's size at its base.
std::string FirmwareObjects(const TGapFolder& F, const std::string& Modified) {
  const std::string Size = std::to_string(ReadFile(F.Dir / "fw.ssw").size());
  return "{\"type\":\"firmware\",\"path\":\"fw.ssw\",\"format\":\"SSW\",\"file_size\":" + Size +
         ",\"version\":3,\"platform\":\"DB2010\",\"color\":\"BLUE\",\"cid\":49,\"block_count\":2,"
         "\"first_block\":{\"number\":1,\"address\":1142161408,\"address_hex\":\"44140000\",\"size\":16,"
         "\"size_hex\":\"00000010\"},\"last_block\":{\"number\":2,\"address\":1142161440,\"address_hex\":"
         "\"44140020\",\"size\":16,\"size_hex\":\"00000010\"}}\n"
         "{\"type\":\"firmware\",\"path\":\"" + Modified + "\",\"format\":\"RAW\",\"file_size\":48,"
         "\"base_address\":1142161408,\"base_address_hex\":\"44140000\",\"first_block\":{\"number\":1,"
         "\"address\":1142161408,\"address_hex\":\"44140000\",\"size\":48,\"size_hex\":\"00000030\"},"
         "\"last_block\":{\"number\":1,\"address\":1142161408,\"address_hex\":\"44140000\",\"size\":48,"
         "\"size_hex\":\"00000030\"}}\n";
}

std::string RunObject(const std::vector<std::string>& Args) {
  std::string Line = "{\"type\":\"run\",\"tool\":\"tervik\",\"version\":\"" + std::string(VKPTOOLS_VERSION) +
                     "\",\"format\":2,\"task\":\"make-patch\",\"full\":false,\"arguments\":[";
  for (size_t I = 0; I < Args.size(); ++I)
    Line += (I ? ",\"" : "\"") + Args[I] + "\"";
  return Line + "]}\n";
}

// The proof objects of a patch p.vkp of Records records.
std::string ProofObjects(const std::string& Description, int Records) {
  std::string Out;
  for (const char* Side : {"0,", "1,"}) {
    Out += std::string("{\"type\":\"patch\",\"index\":") + Side + "\"name\":\"p.vkp\",\"path\":\"p.vkp\"," +
           "\"status\":\"" + (Side[0] == '0' ? "not-set" : "set") + "\",\"outside\":false,\"record_count\":" +
           std::to_string(Records) + ",\"description\":\"" + Description + "\",\"errors\":[]}\n";
  }
  return Out;
}

// --json: the report on standard output in place of the console's, with
// the same exit status; --json=FILE: the report in the file, beside it.
TEST(MakePatchRun, JsonReportsOfAPatchMadeAndOfEachRefusal) {
  TGapFolder F;
  std::string Modified = F.Image;
  Modified[0x00] = char(0xA0);
  Modified[0x2F] = char(0xCF);
  WriteFile(F.Dir / "mod.raw", Modified);
  WriteFile(F.Dir / "same.raw", F.Image);
  std::string Gap = F.Image;
  Gap[0x05] = char(0x55);
  Gap[0x18] = char(0x00);
  WriteFile(F.Dir / "gap.raw", Gap);
  WriteFile(F.Dir / "long.raw", F.Image + "x");
  const std::string Described = "p\\u000AOriginal: fw.ssw\\u000AModified: ";
  const std::string LeftOut = "gap.raw holds 1 byte other than FF where the original has no block (the "
                              "first at 44140018): no patch can put them there, and they are left out";
  const std::string Longer = "the modified firmware long.raw is a RAW file of another size than the "
                             "original's image: give its base address (tervik --make-patch=OUT.vkp "
                             "<original> <modified.raw> <base>)";
  struct TRow {
    const char* Name;
    std::vector<std::string> Args;
    std::string Json;  // after the run object
    std::string Err;
    int Status;
  } Rows[] = {
      {"a patch made",
       {"--make-patch=p.vkp", "--json", "fw.ssw", "mod.raw"},
       FirmwareObjects(F, "mod.raw") +
           ProofObjects(Described + "mod.raw (RAW, base address 44140000)\\u000A2 bytes changed in 2 records", 2) +
           "{\"type\":\"made\",\"path\":\"p.vkp\",\"size\":" + "SIZE" + ",\"sha256\":\"SHA\",\"records\":2,"
           "\"changed_bytes\":2,\"compared\":{\"first\":1142161408,\"first_hex\":\"44140000\",\"last\":"
           "1142161455,\"last_hex\":\"4414002F\",\"bytes\":32},\"not_compared\":{\"bytes\":0},"
           "\"not_read\":{\"bytes\":0},\"left_out\":{\"bytes\":0}}\n"
           "{\"type\":\"summary\",\"written\":true,\"warnings\":0}\n",
       "", 0},
      {"bytes left out",
       {"--make-patch=p.vkp", "--json", "fw.ssw", "gap.raw"},
       FirmwareObjects(F, "gap.raw") +
           "{\"type\":\"warning\",\"code\":\"left-out\",\"path\":\"gap.raw\",\"message\":\"" + LeftOut + "\"}\n" +
           ProofObjects(Described + "gap.raw (RAW, base address 44140000)\\u000A1 byte changed in 1 record", 1) +
           "{\"type\":\"made\",\"path\":\"p.vkp\",\"size\":SIZE,\"sha256\":\"SHA\",\"records\":1,"
           "\"changed_bytes\":1,\"compared\":{\"first\":1142161408,\"first_hex\":\"44140000\",\"last\":"
           "1142161455,\"last_hex\":\"4414002F\",\"bytes\":32},\"not_compared\":{\"bytes\":0},"
           "\"not_read\":{\"bytes\":0},\"left_out\":{\"bytes\":1,\"first\":1142161432,\"first_hex\":"
           "\"44140018\"}}\n"
           "{\"type\":\"summary\",\"written\":true,\"warnings\":1}\n",
       "tervik: warning: " + LeftOut + "\n", 1},
      {"no difference",
       {"--make-patch=p.vkp", "--json", "fw.ssw", "same.raw"},
       FirmwareObjects(F, "same.raw") +
           "{\"type\":\"refusal\",\"mode\":\"make-patch\",\"reasons\":[{\"code\":\"no-difference\","
           "\"message\":\"the two firmwares do not differ where they are compared\"}]}\n",
       "tervik: cannot make a patch: the two firmwares do not differ where they are compared\n", 1},
      {"RAW of another size without a base",
       {"--make-patch=p.vkp", "--json", "fw.ssw", "long.raw"},
       FirmwareObjects(F, "").substr(0, FirmwareObjects(F, "").find('\n') + 1) +
           "{\"type\":\"error\",\"message\":\"" + Longer + "\",\"cause\":null}\n",
       "tervik: " + Longer + "\n", 2},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    RunResult R = F.Run(Row.Args);
    std::string Expected = RunObject(Row.Args) + Row.Json;
    if (std::filesystem::exists(F.Dir / "p.vkp")) {
      const std::string Patch = ReadFile(F.Dir / "p.vkp");
      Expected.replace(Expected.find("SIZE"), 4, std::to_string(Patch.size()));
      Expected.replace(Expected.find("SHA"), 3, Sha256Of(Patch));
    }
    EXPECT_EQ(Expected, R.Out);
    EXPECT_EQ(PlatformText(Row.Err), R.Err);
    EXPECT_EQ(Row.Status, R.ExitStatus);
    EXPECT_EQ(Row.Status < 2 && Row.Json.find("\"made\"") != std::string::npos,
              std::filesystem::exists(F.Dir / "p.vkp"));
    KeepForSchemaTest(R.Out);
    // --json=FILE: the console report as without --json, the same objects
    // in the file.
    std::remove((F.Dir / "p.vkp").c_str());
    std::vector<std::string> ToFile = Row.Args;
    ToFile[1] = "--json=r.jsonl";
    std::vector<std::string> Plain = Row.Args;
    Plain.erase(Plain.begin() + 1);
    RunResult Console = F.Run(Plain);
    std::remove((F.Dir / "p.vkp").c_str());
    RunResult Both = F.Run(ToFile);
    EXPECT_EQ(Console.Out, Both.Out);
    EXPECT_EQ(Console.ExitStatus, Both.ExitStatus);
    std::string InFile = Expected;
    InFile.replace(0, InFile.find('\n') + 1, RunObject(ToFile));
    EXPECT_EQ(InFile, ReadFile(F.Dir / "r.jsonl"));
    std::remove((F.Dir / "p.vkp").c_str());
    std::remove((F.Dir / "r.jsonl").c_str());
    EXPECT_EQ(std::vector<std::string>{}, DotEntries(F.Dir.Path()));
  }
}

// A firmware file cut short: the check's warning, the bytes past its end
// not compared (never taken as FF), exit status 1.
TEST(MakePatchRun, ACutFirmwareIsWarnedOfAndItsMissingBytesAreNotCompared) {
  TGapFolder F;
  std::string Cut = ReadFile(F.Dir / "fw.ssw");
  Cut.resize(Cut.size() - 4);
  WriteFile(F.Dir / "cut.ssw", Cut);
  std::string Modified = F.Image;
  Modified[0x01] = char(0x77);
  Modified[0x2E] = char(0x66);  // in the cut part of the original's block
  WriteFile(F.Dir / "mod.raw", Modified);
  RunResult R = F.Run({"--make-patch=p.vkp", "cut.ssw", "mod.raw"});
  EXPECT_EQ(1, R.ExitStatus);
  const std::string Warning = "cut.ssw: the file ends inside block 2 of 2 (at least 4 bytes missing): the "
                              "firmware is incomplete; do not flash an image made from it";
  EXPECT_EQ(PlatformText("tervik: warning: " + Warning + "\n"), R.Err);
  EXPECT_NE(std::string::npos,
            R.Out.find(Lines({"Compared:        44140000..4414002B, 28 bytes",
                              "Not read:        4 bytes, the first at 4414002C (past the end of a cut "
                              "firmware file)",
                              "Changed bytes:   1", "Records:         1"})))
      << R.Out;
  EXPECT_EQ(std::string::npos, ReadFile(F.Dir / "p.vkp").find("4414002E"));
  std::remove((F.Dir / "p.vkp").c_str());
  RunResult Json = F.Run({"--make-patch=p.vkp", "--json", "cut.ssw", "mod.raw"});
  EXPECT_EQ(1, Json.ExitStatus);
  EXPECT_EQ("{\"type\":\"warning\",\"code\":\"firmware-cut\",\"path\":\"cut.ssw\",\"block\":2,\"message\":\"" +
                Warning + "\"}\n",
            JsonWarningLines(Json.Out));
  EXPECT_NE(std::string::npos, Json.Out.find("\"not_read\":{\"bytes\":4,\"first\":1142161452,"));
  KeepForSchemaTest(Json.Out);
}

// An SSW original whose second argument reads as a hex address but names a
// file: that file is the modified firmware.
TEST(MakePatchRun, AFileNamedLikeAnAddressIsTheModifiedFirmware) {
  TGapFolder F;
  std::string Modified = F.Image;
  Modified[0] = char(0x99);
  WriteFile(F.Dir / "cafe", Modified);
  RunResult R = F.Run({"--make-patch=p.vkp", "fw.ssw", "cafe"});
  EXPECT_EQ(0, R.ExitStatus) << R.Err;
  EXPECT_NE(std::string::npos, ReadFile(F.Dir / "p.vkp").find("\r\n44140000: 00 99\r\n"));
}

// A write of OUT that fails (a full disk; here the file-size limit, which
// holds under wine too) leaves nothing: the old file under the name stays,
// no new file beside it.
TEST(MakePatchRun, AFailedWriteLeavesNoFile) {
  TempDir Dir;
  const std::string Image = Ramp(0x2000);
  std::string Modified = Image;
  for (size_t At = 0; At < Modified.size(); At += 8)
    Modified[At] = char(~Modified[At]);
  WriteFile(Dir / "fw.raw", Image);
  WriteFile(Dir / "mod.raw", Modified);
  WriteFile(Dir / "p.vkp", "old patch\r\n");
  RunOptions Options = InDir(Dir);
  // Below the patch's 20 KB, above what else the run writes.
  Options.FileSizeLimit = 0x2000;
  RunResult R = testsupport::Run(TERVIK_EXE, {"--make-patch=p.vkp", "fw.raw", "44140000", "mod.raw"}, Options);
  EXPECT_EQ(2, R.ExitStatus);
  EXPECT_TRUE(R.Out.ends_with(Lines({"Records:         1024", "", "Error while writing the patch file!"}) +
                              Prompt))
      << R.Out;
  // Under wine the limit's error reaches the program as another one.
  EXPECT_EQ(PlatformText(UnderWine() ? "tervik: cannot write p.vkp: system error 31\n"
                                     : "tervik: cannot write p.vkp: File too large\n"),
            R.Err);
  EXPECT_EQ("old patch\r\n", ReadFile(Dir / "p.vkp"));
  EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir.Path()));
}

// A standard output that cannot be written, with --json too (where the
// report is held until its end): a fatal error, exit 2, and nothing under
// the patch's name, an old file there as it was.
TEST(MakePatchRun, AnOutputThatCannotBeWrittenLeavesNoFile) {
  if (UnderWine())
    GTEST_SKIP() << "the closed and full outputs are the Linux build's";
  TempDir Dir;
  const std::string Image = Ramp(0x200);
  std::string Modified = Image;
  Modified[0x21] = char(0x99);
  WriteFile(Dir / "fw.raw", Image);
  WriteFile(Dir / "mod.raw", Modified);
  for (bool Json : {false, true}) {
    for (int Mode = 0; Mode < 2; ++Mode) {
      SCOPED_TRACE(std::string(Json ? "--json" : "console") + (Mode ? " closed" : " full"));
      WriteFile(Dir / "p.vkp", "old patch\r\n");
      RunOptions Options = InDir(Dir);
      if (Mode == 0)
        Options.StdoutPath = "/dev/full";
      else
        Options.CloseStdout = true;
      std::vector<std::string> Args{"--make-patch=p.vkp", "fw.raw", "44140000", "mod.raw"};
      if (Json)
        Args.insert(Args.begin(), "--json");
      RunResult R = testsupport::Run(TERVIK_EXE, Args, Options);
      EXPECT_EQ(2, R.ExitStatus);
      EXPECT_NE(std::string::npos, R.Err.find("tervik: fatal error: cannot write to standard output")) << R.Err;
      EXPECT_EQ("old patch\r\n", ReadFile(Dir / "p.vkp"));
      EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir.Path()));
    }
  }
}

// A signal that ends the run (Ctrl-C, a kill) at any call on the patch's
// name or on the JSON report's: the run ends by that signal, no new file is
// left behind, and an old file of either name stays as it was, but for the
// patch once it was put under its name whole (before the report is).
TEST(MakePatchRun, ASignalEndingTheRunLeavesNoFile) {
  if (UnderWine())
    GTEST_SKIP() << "the pause shim holds the Linux build only";
  const std::string Made = Lines({"; p", "; Original: fw.ssw", "; Modified: mod.raw (RAW, base address 44140000)",
                                  "; 1 byte changed in 1 record", "44140021: 21 99"});
  for (const auto& [Name, Signal] : {std::pair{"p.vkp", SIGINT}, std::pair{"p.vkp", SIGTERM},
                                     std::pair{"r.jsonl", SIGINT}}) {
    SCOPED_TRACE(std::string(Name) + ", signal " + std::to_string(Signal));
    std::unique_ptr<TGapFolder> F;
    auto Prepare = [&] {
      F = std::make_unique<TGapFolder>();
      std::string Modified = F->Image;
      Modified[0x21] = char(0x99);
      WriteFile(F->Dir / "mod.raw", Modified);
      WriteFile(F->Dir / "p.vkp", "old patch\r\n");
      WriteFile(F->Dir / "r.jsonl", "old report\n");
      return InDir(F->Dir);
    };
    const int Calls = ForEachCall(
        TERVIK_EXE, {"--make-patch=p.vkp", "--json=r.jsonl", "fw.ssw", "mod.raw"}, Prepare, Name,
        [&] { ASSERT_EQ(0, ::kill(HeldRun(), Signal)); },
        [&](const PausedResult& R) {
          EXPECT_EQ(Signal, R.Run.Signal);
          const std::string Patch = ReadFile(F->Dir / "p.vkp");
          EXPECT_TRUE(Patch == "old patch\r\n" || (Name == std::string("r.jsonl") && Patch == Made)) << Patch;
          EXPECT_EQ("old report\n", ReadFile(F->Dir / "r.jsonl"));
          EXPECT_EQ(std::vector<std::string>{}, DotEntries(F->Dir.Path()));
        });
    // At least the checks of the name before the run and the rename at its end.
    EXPECT_LE(2, Calls);
  }
}

}  // namespace
