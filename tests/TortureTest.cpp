// Damaged input for both programs: firmware cut at many lengths, and headers,
// records and patch lines that declare huge sizes. Every run must end on its
// own, quickly, with status 0 or 1, within bounded memory, and leave the
// input file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "TestSupport.h"

using namespace testsupport;

namespace {

// Several blocks with an overlap, a gap and a zero-size block; one hash byte
// per block, which both programs take as the hash section for this header
// (CID 49 gives one byte per block to the checker, version 3 one byte per
// count to the converter).
std::string SampleFirmware() {
  SswBuilder Fw;
  Fw.Add(0x44140000, Ramp(16, 1))
      .Add(0x44140010, Ramp(32, 0x40))
      .Add(0x44140020, Ramp(0x200, 0x80))   // overlaps the block before
      .Add(0x44141000, "")                  // zero size
      .Add(0x44150000, Ramp(0x400, 3));     // after a gap
  return Fw.BuildHashed();
}

const char* Patch = "+44140000\r\n0000: 01020304 AABBCCDD\r\n0018: 5859 0000\r\n";

struct TRunCase {
  const char* Name;
  std::string Program;
  std::vector<std::string> Args;
};

std::vector<TRunCase> Runs() {
  return {
      {"check", TERVIK_EXE, {"-f", "fw.ssw", "p.vkp"}},
      {"convert", TERVIK_EXE, {"-cf", "fw.ssw"}},
      {"durnel", DURNEL_EXE, {"fw.ssw"}},
  };
}

// The lines of standard error that a damaged firmware may give: warnings
// and causes that name the file, and the note of the RAW file written,
// never anything else (a sanitizer's report, a fatal error). Empty when all
// are such; else the first other.
std::string UnknownDiagnostic(const std::string& Program, const std::string& Err) {
  const std::string Name = Program == DURNEL_EXE ? "durnel: " : "tervik: ";
  size_t At = 0;
  while (At < Err.size()) {
    const size_t End = Err.find('\n', At);
    const std::string Line = Err.substr(At, End == std::string::npos ? End : End - At + 1);
    if (!Line.starts_with(Name + "warning: fw.ssw: ") && !Line.starts_with(Name + "fw.ssw: ") &&
        !Line.starts_with(Name + "fw.ssw is read as a RAW image ") &&
        !Line.starts_with(Name + "warning: p.vkp: ") && !Line.starts_with(Name + "wrote fw.raw, "))
      return Line.substr(0, 200);
    At = End == std::string::npos ? Err.size() : End + 1;
  }
  return "";
}

// Runs every program on Firmware in Dir and checks how each run ends. Cut
// tells that Firmware ends before its blocks do: a conversion that runs to
// its end then warns of it.
void RunAll(const TempDir& Dir, const std::string& Firmware, long MaxRssKiB, bool Cut = false) {
  WriteFile(Dir / "fw.ssw", Firmware);
  WriteFile(Dir / "p.vkp", Patch);
  for (const TRunCase& C : Runs()) {
    SCOPED_TRACE(C.Name);
    std::remove((Dir / "fw.raw").c_str());
    RunResult R = testsupport::Run(C.Program, C.Args, InDir(Dir));
    EXPECT_FALSE(R.TimedOut);
    EXPECT_EQ(0, R.Signal);
    EXPECT_TRUE(R.ExitStatus == 0 || R.ExitStatus == 1) << R.ExitStatus << "\n" << R.Err;
    EXPECT_EQ("", UnknownDiagnostic(C.Program, R.Err));
    const bool Ended = R.Out.find(C.Program == DURNEL_EXE ? "Task finished!" : "TASK DONE.") !=
                       std::string::npos;
    if (Cut && Ended) {
      EXPECT_NE(std::string::npos, R.Err.find(": warning: fw.ssw: the file ends ")) << R.Err;
    }
    if (MaxRssKiB > 0) {
      EXPECT_LT(R.PeakRssKiB, MaxRssKiB);
    }
    ASSERT_IMAGE(Firmware, ReadFile(Dir / "fw.ssw"));
  }
}

#ifdef VKPTOOLS_SANITIZED
// The sanitizers' own bookkeeping makes resident memory meaningless.
constexpr long RssBoundKiB = 0;
#else
// The converter's 32 MiB image and input, and some room: far below what a
// declared size of a GiB or a block count of 2^32 would take if believed.
constexpr long RssBoundKiB = 96 * 1024;
#endif

}  // namespace

TEST(Truncation, EveryCutOfAFirmwareEndsCleanly) {
  const std::string Full = SampleFirmware();
  std::vector<size_t> Lengths;
  // Every length through the magic and version, around the block count,
  // and through the hash section and the first block records.
  for (size_t L = 0; L <= 6; ++L)
    Lengths.push_back(L);
  for (size_t L = 740; L <= 750; ++L)
    Lengths.push_back(L);
  for (size_t L = 892; L <= 896 + 5 + 3 * 8 + 16 + 32 + 8; ++L)
    Lengths.push_back(L);
  // Then a spread up to the full size.
  for (size_t L = 1000; L < Full.size(); L += 97)
    Lengths.push_back(L);
  Lengths.push_back(Full.size());
  TempDir Dir;
  for (size_t L : Lengths) {
    SCOPED_TRACE("cut at " + std::to_string(L));
    RunAll(Dir, Full.substr(0, L), 0, L < Full.size());
    if (::testing::Test::HasFatalFailure())
      return;
  }
}

TEST(HugeDeclaredSizes, EndQuicklyInBoundedMemory) {
  std::vector<std::pair<std::string, std::string>> Cases;
  for (uint32_t Count : {0xFFFFFFFFu, 0x10000000u, 65536u, 65535u}) {
    SswBuilder Fw;
    Fw.BlockCount = Count;
    Fw.Add(0x1000, Ramp(64)).Add(0x2000, Ramp(64));
    Cases.push_back({"block count " + std::to_string(Count), Fw.Build()});
  }
  for (uint32_t Size : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x40000000u}) {
    // A first block that declares the size, and the same as a later block.
    SswBuilder First;
    First.Blocks.push_back({0x1000, Ramp(256), Size});
    First.Add(0x2000, Ramp(64));
    Cases.push_back({"first block size " + std::to_string(Size), First.Build()});
    SswBuilder Later;
    Later.Add(0x1000, Ramp(64));
    Later.Blocks.push_back({0x2000, Ramp(256), Size});
    Cases.push_back({"later block size " + std::to_string(Size), Later.Build()});
  }
  TempDir Dir;
  for (const auto& [Name, Bytes] : Cases) {
    SCOPED_TRACE(Name);
    RunAll(Dir, Bytes, RssBoundKiB);
  }
}

TEST(HugeDeclaredSizes, LongPatchFieldsAreReadInBoundedMemory) {
  TempDir Dir;
  SswBuilder Fw;
  Fw.Add(0x1000, Ramp(0x100));
  WriteFile(Dir / "fw.ssw", Fw.Build());
  std::string Digits(100000, 'A');
  const std::string Texts[] = {
      "1000: " + Digits + " " + Digits + "\r\n",       // 50,000-byte record
      Digits + ": 00 01\r\n",                           // long address text
      "+" + Digits + "\r\n1000: 00 01\r\n",             // long base offset
      "1000: " + Digits + "\r\n" + Digits + "B\r\n",    // joined, unequal
  };
  for (const std::string& Text : Texts) {
    SCOPED_TRACE(Text.substr(0, 20));
    WriteFile(Dir / "p.vkp", Text);
    for (const char* Full : {"-x", "-f"}) {
      RunResult R = testsupport::Run(TERVIK_EXE, {Full, "fw.ssw", "p.vkp"}, InDir(Dir));
      EXPECT_FALSE(R.TimedOut);
      EXPECT_EQ(0, R.ExitStatus);
      EXPECT_NE(std::string::npos, R.Out.find("TASK DONE."));
      if (RssBoundKiB > 0) {
        EXPECT_LT(R.PeakRssKiB, 64 * 1024);
      }
    }
  }
}

TEST(HostilePatches, RecordsPiledOnOneAddressEndQuickly) {
  // Records of one patch are never compared with each other, and a pair of
  // patches is done at its first overlap: 40,000 records on one address in
  // each of two patches make one conflict, not 1.6 billion comparisons.
  TempDir Dir;
  CopyExecutable(TERVIK_EXE, Dir / "tervik");
  WriteFile(Dir / "fw.ssw", SswBuilder().Add(0x1000, Ramp(0x100)).BuildHashed());
  std::string Pile;
  for (int I = 0; I < 40000; ++I)
    Pile += "1010: 10 EE\r\n";
  WriteFile(Dir / "a.vkp", Pile);
  WriteFile(Dir / "b.vkp", Pile);
  RunResult R = testsupport::Run(Dir / "tervik", {"fw.ssw"}, InDir(Dir));
  EXPECT_FALSE(R.TimedOut);
  EXPECT_EQ(0, R.ExitStatus);
  EXPECT_NE(std::string::npos, R.Out.find("Patch conflicts:\r\n-----\r\n"));
  EXPECT_NE(std::string::npos, R.Out.find("Patches: 2\r\n"));
  // Alone, with the full report, the pile has nothing to be compared with.
  R = testsupport::Run(Dir / "tervik", {"-f", "fw.ssw", "a.vkp"}, InDir(Dir));
  EXPECT_FALSE(R.TimedOut);
  EXPECT_NE(std::string::npos, R.Out.find("Patch conflicts: NOT FOUND.\r\n"));
}
