// Tests of the image of --apply and --undo on random firmware layouts:
// apply, then the result holds every patch set; undo of that gives the
// firmware's image back byte for byte; apply where every patch is set gives
// the image unchanged; and the check again catches a wrong byte.
#include "ApplyImage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "FwReaderSupport.h"
#include "OutputFile.h"
#include "StoreSupport.h"
#include "TestSupport.h"

namespace {

using namespace testsupport;

// The status of entry P against Reader, as the check gives it.
TPlanPatch StatusOf(TFwReader& Reader, const TPReader& Store, int P) {
  bool Old = true, New = true;
  bool Outside = false;
  for (int J = 0; J < Store.RecordCount(P); ++J) {
    std::vector<uint8_t> Fw(size_t(Store.DataSize(P, J))), O(Fw.size()), N(Fw.size());
    char M = ' ';
    Reader.ReadRange(Store.RecordAddress(P, J), uint32_t(Fw.size()), Fw.data(), M);
    Store.OldData(P, J, O.data());
    Store.NewData(P, J, N.data());
    Old = Old && Fw == O;
    New = New && Fw == N;
    Outside = Outside || M != ' ';
  }
  return TPlanPatch{P, Old ? TPatchStatus::NotSet : New ? TPatchStatus::Set : TPatchStatus::NotFound,
                    Outside, false};
}

TApplyPlan PlanOn(TFwReader& Reader, const TPReader& Store, TApplyMode Mode) {
  TPlanInput Input;
  Input.Mode = Mode;
  Input.Store = &Store;
  for (int P = 0; P < Store.PatchCount(); ++P)
    Input.Patches.push_back(StatusOf(Reader, Store, P));
  return PlanChange(Input);
}

// Writes the image of Plan to Path and checks it again; the file takes its
// name only when both went through.
bool WriteAndCheck(TFwReader& Reader, const TApplyPlan& Plan, const std::string& Path,
                   TImageWritten& Written, std::string& Why, TSha256::TDigest* Digest = nullptr) {
  os::TOutputFile Out;
  if (!os::CreateNewOutput(Path, os::NoFile, Out)) {
    Why = "cannot create";
    return false;
  }
  // Each piece is read back as it is written, as the tool does it; the
  // whole file checked again against a second pass must agree with that.
  TReadBack Back;
  Written = WriteChangedImage(Reader, Plan.Records, Out.File, &Back);
  TSha256::TDigest Again{};
  if (!Written.Done || !Written.Mismatched.empty() ||
      !RecheckImage(Reader, Plan.Records, Out.File, Written.Size, Why, &Again)) {
    os::DiscardOutput(Out);
    return false;
  }
  EXPECT_EQ("", Back.Why);
  EXPECT_EQ(TSha256::Hex(Again), TSha256::Hex(Back.Digest));
  if (Digest)
    *Digest = Again;
  return os::CommitOutput(Out, os::NoFile);
}

// A firmware of blocks with gaps and adjacent blocks, or with overlapping
// ones, or a RAW image.
struct TFirmware {
  std::string Bytes;
  uint32_t Base = NoAddress;  // RAW: its base address
};

TFirmware RandomLayout(std::mt19937& Rng, int Kind) {
  if (Kind == 0) {
    // Now and then at the top of the address space: its last byte is
    // 0xFFFFFFFF.
    const std::string Bytes = RandomBytes(Rng, 1 + Rng() % 5000);
    return {Bytes, Rng() % 4 == 0 ? uint32_t(0x100000000 - Bytes.size()) : 0x44140000};
  }
  if (Kind == 1)
    return {RandomFirmware(Rng, false), NoAddress};
  SswBuilder B;
  uint32_t At = 0xA0000000 + Rng() % 0x100;
  for (int I = 0, N = 1 + int(Rng() % 6); I < N; ++I) {
    B.Add(At, RandomBytes(Rng, 1 + Rng() % 0x300));
    At += uint32_t(B.Blocks.back().Data.size()) + (Rng() % 2 ? 0 : Rng() % 0x200);
  }
  return {B.BuildHashed(), NoAddress};
}

// Patches on bytes inside the blocks: adjacent records, 0-byte records, the
// image's last byte, old bytes as the firmware reads them and new bytes that
// differ. No two share a byte, but for records copied whole from another
// patch (Shared set then): the same bytes in two patches, which apply takes
// and undo refuses.
void RandomPatches(std::mt19937& Rng, TFwReader& Reader, const TRawLayout& Layout, TPReader& Store,
                   bool& Shared) {
  std::set<uint64_t> Used;
  std::vector<TStoreRecord> Made;
  const uint64_t Span = Layout.Highest - Layout.Lowest;
  for (int P = 0, Count = 1 + int(Rng() % 8); P < Count; ++P) {
    std::vector<TStoreRecord> Records;
    uint64_t Next = Layout.Lowest + Rng() % Span;
    for (int J = 0, N = 1 + int(Rng() % 4); J < N; ++J) {
      if (!Made.empty() && Rng() % 12 == 0) {
        Records.push_back(Made[Rng() % Made.size()]);
        Shared = Shared || !Records.back().Old.empty();
        continue;
      }
      uint64_t Start = Rng() % 3 == 0 ? Next : Layout.Lowest + Rng() % Span;
      if (Rng() % 10 == 0)
        Start = Layout.Highest - 1;
      uint64_t Size = std::min<uint64_t>(Rng() % 9, Layout.Highest - Start);
      std::vector<uint8_t> Fw(Size);
      char Mark = ' ';
      Reader.ReadRange(uint32_t(Start), uint32_t(Size), Fw.data(), Mark);
      bool Free = Mark == ' ';
      for (uint64_t X = Start; X < Start + Size; ++X)
        Free = Free && !Used.count(X);
      if (!Free)
        continue;
      for (uint64_t X = Start; X < Start + Size; ++X)
        Used.insert(X);
      std::string Old(Fw.begin(), Fw.end()), New = Old;
      for (char& C : New)
        if (Rng() % 2)
          C = char(Rng());
      if (!New.empty())
        New[0] = char(~Old[0]);
      Records.push_back({uint32_t(Start), Old, New});
      Next = Start + Size;
    }
    if (std::all_of(Records.begin(), Records.end(), [](const TStoreRecord& R) { return R.Old.empty(); }))
      continue;
    AddStoreEntry(Store, Records);
    Made.insert(Made.end(), Records.begin(), Records.end());
  }
}

// The bytes of the image at Address on, Count of them.
std::string At(const std::string& Image, const TRawLayout& Layout, uint64_t Address, size_t Count) {
  return Image.substr(size_t(Address - Layout.Lowest), Count);
}

TEST(ApplyImageTest, RoundTripsOnRandomLayouts) {
  std::mt19937 Rng(31);
  int Checked = 0, Mismatched = 0, SharedRounds = 0, TopRounds = 0;
  for (int Round = 0; Round < 150; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    TempDir Dir;
    const TFirmware Fw = RandomLayout(Rng, Round % 3);
    WriteFile(Dir / "fw.bin", Fw.Bytes);
    TFwReader Reader;
    OpenCaptured(Reader, Dir / "fw.bin", Fw.Base);
    if (!Reader.ErrorText.empty())
      continue;
    const TRawLayout Layout = Reader.ImageLayout();
    if (Layout.PastAddressSpace || Layout.Highest == Layout.Lowest)
      continue;
    Reader.SaveRaw(Dir / "stock.raw");
    ASSERT_EQ("", Reader.ErrorText);
    const std::string Stock = ReadFile(Dir / "stock.raw");
    TPReader Store;
    bool Shared = false;
    RandomPatches(Rng, Reader, Layout, Store, Shared);
    if (Store.PatchCount() == 0)
      continue;

    const TApplyPlan Apply = PlanOn(Reader, Store, TApplyMode::Apply);
    ASSERT_TRUE(Apply.Refusals.empty()) << RefusalCodeName(Apply.Refusals[0].Code);
    ASSERT_EQ(size_t(Store.PatchCount()), Apply.Written.size());
    // With overlapping blocks a record's bytes as the check reads them may
    // not be those of the image: exactly those records are named.
    std::vector<size_t> Expected;
    std::string Patched = Stock;
    for (size_t I = 0; I < Apply.Records.size(); ++I) {
      const TPlacedRecord& R = Apply.Records[I];
      if (At(Stock, Layout, R.Start, R.Size) != std::string(reinterpret_cast<const char*>(R.From), R.Size))
        Expected.push_back(I);
      Patched.replace(size_t(R.Start - Layout.Lowest), R.Size, reinterpret_cast<const char*>(R.To), R.Size);
    }
    TImageWritten Written;
    std::string Why;
    TSha256::TDigest Digest{};
    const bool Made = WriteAndCheck(Reader, Apply, Dir / "out.raw", Written, Why, &Digest);
    EXPECT_EQ(Expected, Written.Mismatched);
    if (!Expected.empty()) {
      ++Mismatched;
      EXPECT_FALSE(Made);
      EXPECT_FALSE(FileExists(Dir / "out.raw"));
      continue;
    }
    ASSERT_TRUE(Made) << Why;
    ++Checked;
    SharedRounds += Shared;
    TopRounds += Layout.Highest == uint64_t(1) << 32;
    const std::string Out = ReadFile(Dir / "out.raw");
    EXPECT_IMAGE(Patched, Out);
    EXPECT_EQ(Patched.size(), Written.Size);
    TSha256 Sha;
    Sha.Update(Patched.data(), Patched.size());
    EXPECT_EQ(TSha256::Hex(Sha.Finish()), TSha256::Hex(Digest));

    // The result, read as RAW at the image's start: every patch set.
    TFwReader Result;
    OpenCaptured(Result, Dir / "out.raw", uint32_t(Layout.Lowest));
    ASSERT_EQ("", Result.ErrorText);
    for (int P = 0; P < Store.PatchCount(); ++P)
      EXPECT_EQ(TPatchStatus::Set, StatusOf(Result, Store, P).Status) << P;

    // Undo of that gives the firmware's image back; patches that share
    // bytes are refused, each such pair as an overlap.
    const TApplyPlan Undo = PlanOn(Result, Store, TApplyMode::Undo);
    if (Shared) {
      ASSERT_FALSE(Undo.Refusals.empty());
      for (const TRefusal& Reason : Undo.Refusals)
        EXPECT_EQ(TRefusalCode::Overlap, Reason.Code);
    } else {
      ASSERT_TRUE(Undo.Refusals.empty());
      ASSERT_TRUE(WriteAndCheck(Result, Undo, Dir / "undone.raw", Written, Why)) << Why;
      EXPECT_IMAGE(Stock, ReadFile(Dir / "undone.raw"));
    }

    // Apply where every patch is set: nothing written, the image as it is.
    const TApplyPlan Again = PlanOn(Result, Store, TApplyMode::Apply);
    EXPECT_TRUE(Again.Written.empty());
    EXPECT_EQ(size_t(Store.PatchCount()), Again.InPlace.size());
    ASSERT_TRUE(WriteAndCheck(Result, Again, Dir / "again.raw", Written, Why)) << Why;
    EXPECT_IMAGE(Out, ReadFile(Dir / "again.raw"));
  }
  EXPECT_GT(Checked, 50);
  EXPECT_GT(SharedRounds, 0);
  EXPECT_GT(TopRounds, 0);
  RecordProperty("mismatched", Mismatched);
}

// A RAW firmware of 3,000 bytes at 1000 and the apply plan of one patch of
// Records over it.
struct TSmallImage {
  TempDir Dir;
  TFwReader Reader;
  TPReader Store;
  TApplyPlan Plan;
  explicit TSmallImage(const std::vector<TStoreRecord>& Records) {
    WriteFile(Dir / "fw.raw", Ramp(3000, 7));
    OpenCaptured(Reader, Dir / "fw.raw", 0x1000);
    AddStoreEntry(Store, Records);
    Plan = PlanOn(Reader, Store, TApplyMode::Apply);
  }
};

// A record whose bytes the checked file does not hold is caught, at its
// first byte, and so is a file of another size.
TEST(ApplyImageTest, CheckAgainFindsTheWrongByte) {
  TSmallImage Small({{0x1100, Ramp(4, 0x07), "WXYZ"}, {0x1BB7, Ramp(1, 0xBE), "Q"}});
  ASSERT_TRUE(Small.Plan.Refusals.empty());
  const TempDir& Dir = Small.Dir;
  TFwReader& Reader = Small.Reader;
  const TApplyPlan& Plan = Small.Plan;
  os::TOutputFile Out;
  ASSERT_TRUE(os::CreateNewOutput(Dir / "out.raw", os::NoFile, Out));
  const TImageWritten Written = WriteChangedImage(Reader, Plan.Records, Out.File);
  ASSERT_TRUE(Written.Done);
  EXPECT_EQ(3000u, Written.Size);
  std::string Why;
  EXPECT_TRUE(RecheckImage(Reader, Plan.Records, Out.File, Written.Size, Why)) << Why;
  // Checked against the records less the first: its bytes are wrong there.
  const std::vector<TPlacedRecord> Fewer(Plan.Records.begin() + 1, Plan.Records.end());
  EXPECT_FALSE(RecheckImage(Reader, Fewer, Out.File, Written.Size, Why));
  EXPECT_EQ("the byte at 00001100 is not the one it should be", Why);
  EXPECT_FALSE(RecheckImage(Reader, Plan.Records, Out.File, Written.Size + 1, Why));
  // A record whose bytes another one overwrote: the file holds the other's.
  std::vector<TPlacedRecord> Crossed = Plan.Records;
  TPlacedRecord Other = Crossed[0];
  const std::string OtherBytes = "wxyz";
  Other.To = reinterpret_cast<const uint8_t*>(OtherBytes.data());
  Crossed.insert(Crossed.begin(), Other);
  EXPECT_FALSE(RecheckImage(Reader, Crossed, Out.File, Written.Size, Why));
  EXPECT_EQ("the record at 00001100 does not hold its bytes", Why);
  os::DiscardOutput(Out);
  EXPECT_FALSE(FileExists(Dir / "out.raw"));
}

// The read back as the image is written finds a file that does not hold
// what went into it: writes that land after a byte the file held (opened
// to append), a file that gives nothing back (the null device), and a file
// that keeps bytes past the image's end.
TEST(ApplyImageTest, TheReadBackFindsAFileThatDoesNotHoldTheImage) {
  TSmallImage Small({{0x1100, Ramp(4, 0x07), "WXYZ"}});
  ASSERT_TRUE(Small.Plan.Refusals.empty());
  const TempDir& Dir = Small.Dir;
  TFwReader& Reader = Small.Reader;
  const TApplyPlan& Plan = Small.Plan;
  struct TCase {
    const char* Name;
    std::string Path, Held;
    int Flags;
    const char* Why;
  };
  const TCase Cases[] = {
      {"writes that land after the byte the file held", Dir / "a.raw", "x", O_RDWR | O_APPEND,
       "the record at 00001100 does not hold its bytes"},
      {"a file that gives nothing back", "/dev/null", "", O_RDWR, "it could not be read back"},
      {"a file that keeps bytes past the image", Dir / "b.raw", std::string(4000, 'y'), O_RDWR,
       "its size is not the image's"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (!C.Held.empty())
      WriteFile(C.Path, C.Held);
    const int Fd = ::open(C.Path.c_str(), C.Flags);
    ASSERT_GE(Fd, 0);
    TReadBack Back;
    const TImageWritten Written = WriteChangedImage(Reader, Plan.Records, Fd, &Back);
    ::close(Fd);
    EXPECT_TRUE(Written.Done);
    EXPECT_EQ(3000u, Written.Size);
    EXPECT_EQ(C.Why, Back.Why);
  }
}

// A dry pass writes nothing and still names the records the image does not
// hold.
TEST(ApplyImageTest, DryPassNamesMismatchedRecords) {
  TempDir Dir;
  WriteFile(Dir / "fw.raw", Ramp(100, 0));
  TFwReader Reader;
  OpenCaptured(Reader, Dir / "fw.raw", 0);
  TPlacedRecord R;
  const std::string Wrong = "zz", Right = Ramp(2, 10), New = "ab";
  R.Start = 10;
  R.Size = 2;
  R.From = reinterpret_cast<const uint8_t*>(Right.data());
  R.To = reinterpret_cast<const uint8_t*>(New.data());
  R.Write = true;
  TPlacedRecord Bad = R;
  Bad.Start = 50;
  Bad.From = reinterpret_cast<const uint8_t*>(Wrong.data());
  const TImageWritten Dry = WriteChangedImage(Reader, {R, Bad}, os::NoFile);
  EXPECT_TRUE(Dry.Done);
  EXPECT_EQ(std::vector<size_t>{1}, Dry.Mismatched);
  EXPECT_EQ(100u, Dry.Size);
  EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir.Path()));
}

}  // namespace
