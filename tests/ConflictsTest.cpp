// The conflict search: the overlap test, the sweep against the plain
// pairwise search, and the printed report.
#include <gtest/gtest.h>

#include <random>

#include "Conflicts.h"
#include "OsLayer.h"
#include "TestSupport.h"
#include "Tervik.h"
#include "UShared.h"

using namespace testsupport;

namespace {

// A patch record: address, then the bytes Old and New (equal lengths).
std::string RecordOf(uint32_t Address, const std::string& Old, const std::string& New) {
  std::string R(4, '\0');
  StoreLE32(reinterpret_cast<uint8_t*>(R.data()), Address);
  return R + Old + New;
}

// The same with Old and New given in hex.
std::string Record(uint32_t Address, std::string_view Old, std::string_view New) {
  std::string O(Old.size() / 2, '\0'), N(New.size() / 2, '\0');
  HexToBytes(Old, reinterpret_cast<uint8_t*>(O.data()), O.size());
  HexToBytes(New, reinterpret_cast<uint8_t*>(N.data()), N.size());
  return RecordOf(Address, O, N);
}

struct TPatch {
  std::string Name;
  std::vector<std::string> Records;
};

void Fill(TPReader& Store, const std::vector<TPatch>& Patches) {
  for (const TPatch& P : Patches) {
    Store.Records.emplace_back();
    Store.Names.push_back(P.Name);
    for (const std::string& R : P.Records)
      Store.Records.back().Add(R);
  }
}

// Every record of a against every record of b, for every pair a < b, leaving
// a pair at its first overlap unless every record pair is wanted.
std::vector<TRecordPair> PairwiseOverlaps(const TPReader& Store, bool AllRecordPairs) {
  std::vector<TRecordPair> Pairs;
  for (int A = 0; A + 1 < Store.PatchCount(); ++A)
    for (int B = A + 1; B < Store.PatchCount(); ++B) {
      bool Done = false;
      for (int I = 0; I < Store.RecordCount(A) && !Done; ++I)
        for (int J = 0; J < Store.RecordCount(B) && !Done; ++J)
          if (RangesOverlap(RecordRange(Store, A, I), RecordRange(Store, B, J))) {
            Pairs.push_back({A, I, B, J});
            Done = !AllRecordPairs;
          }
    }
  return Pairs;
}

// The conflict report of Patches as written on the console.
std::string Report(const std::vector<TPatch>& Patches, bool Full) {
  TPReader Store;
  Fill(Store, Patches);
  PatchStore = &Store;
  std::string Out;
  os::CaptureConsole(&Out);
  FindConflicts(Full);
  os::CaptureConsole(nullptr);
  PatchStore = nullptr;
  return Out;
}

}  // namespace

TEST(Conflicts, OverlapOfTwoRecordRanges) {
  struct Case {
    uint32_t StartA;
    int SizeA;
    uint32_t StartB;
    int SizeB;
    bool Overlap;
  } Cases[] = {
      {0x100, 0x10, 0x110, 0x10, false},  // touching
      {0x100, 0x10, 0x10F, 0x10, true},   // one shared byte
      {0x100, 0x10, 0x104, 2, true},      // inner
      {0x100, 0x10, 0x100, 0x10, true},   // equal
      {0x100, 1, 0x300, 1, false},
      {0x200, 0, 0x200, 1, true},         // 0 bytes at S, record covering S
      {0x200, 0, 0x1F0, 0x10, true},      // ... covering S - 1
      {0x200, 0, 0x1F0, 0xF, false},      // ... ending at S - 2
      {0x200, 0, 0x201, 4, false},        // ... starting at S + 1
      {0x200, 0, 0x200, 0, false},        // two 0-byte records
      {0x200, 0, 0x201, 0, false},
      {0, 0, 0, 1, true},                 // 0 bytes at 0: its end stays below 0
      {0, 0, 0xFFFFFFFF, 1, false},
      {0, 0, 0xFFFFFF00, 0x100, false},
      {0xFFFFFFF0, 0x10, 0xFFFFFFFF, 1, true},
      {0xFFFFFFF0, 0x20, 0xFFFFFFFF, 1, true},  // passes the top
      {0xFFFFFFF0, 0x20, 0, 0x20, false},       // and does not wrap onto 0
      {0xFFFFFFF0, 0x20, 0, 0, false},
      {0xFFFFFFFF, 0, 0xFFFFFFFE, 1, true},
      {0xFFFFFFFF, 0, 0xFFFFFFFD, 1, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(HexDWord(C.StartA) + "+" + std::to_string(C.SizeA) + " " + HexDWord(C.StartB) +
                 "+" + std::to_string(C.SizeB));
    TPReader Store;
    Fill(Store, {{"a", {RecordOf(C.StartA, std::string(C.SizeA, 'o'), std::string(C.SizeA, 'n'))}},
                 {"b", {RecordOf(C.StartB, std::string(C.SizeB, 'o'), std::string(C.SizeB, 'n'))}}});
    TRecordRange A = RecordRange(Store, 0, 0), B = RecordRange(Store, 1, 0);
    EXPECT_EQ(C.Overlap, RangesOverlap(A, B));
    EXPECT_EQ(C.Overlap, RangesOverlap(B, A));
  }
}

TEST(Conflicts, SweepFindsThePairsOfThePairwiseSearchInItsOrder) {
  const uint32_t Bases[] = {0, 0x1000, 0xFFFFFFC0};
  for (unsigned Seed = 1; Seed <= 300; ++Seed) {
    SCOPED_TRACE(Seed);
    std::mt19937 Random(Seed);
    auto Below = [&](unsigned N) { return static_cast<unsigned>(Random() % N); };
    std::vector<TPatch> Patches(2 + Below(5));
    uint32_t Base = Bases[Below(3)];
    for (size_t P = 0; P < Patches.size(); ++P) {
      std::string Name = "p";
      Patches[P].Name = Name + std::to_string(P) + ".vkp";
      for (unsigned R = Below(10); R > 0; --R) {
        uint32_t Address = Base + Below(0x40);
        size_t Size = Below(4) == 0 ? 0 : 1 + Below(Below(3) == 0 ? 0x30 : 6);
        std::string Old, New;
        for (size_t K = 0; K < Size; ++K) {
          Old.push_back(static_cast<char>(Below(3)));
          New.push_back(static_cast<char>(Below(3)));
        }
        Patches[P].Records.push_back(RecordOf(Address, Old, New));
      }
    }
    TPReader Store;
    Fill(Store, Patches);
    ASSERT_EQ(PairwiseOverlaps(Store, true), FindOverlaps(Store, true));
    // Without the full report only the pairs of patches count.
    auto PatchPairs = [](const std::vector<TRecordPair>& Pairs) {
      std::vector<std::pair<int, int>> AB;
      for (const TRecordPair& Pair : Pairs)
        AB.push_back({Pair.A, Pair.B});
      return AB;
    };
    ASSERT_EQ(PatchPairs(PairwiseOverlaps(Store, false)), PatchPairs(FindOverlaps(Store, false)));
    // Every overlapping record pair prints one detail line, taken from
    // inside both records (the sanitizer build watches the reads).
    std::string Out = Report(Patches, true);
    size_t Details = 0;
    for (size_t At = Out.find("\r\n              [2] "); At != std::string::npos;
         At = Out.find("\r\n              [2] ", At + 1))
      ++Details;
    EXPECT_EQ(PairwiseOverlaps(Store, true).size(), Details);
  }
}

TEST(Conflicts, ReportTexts) {
  const std::vector<TPatch> Touching = {
      {"a.vkp", {Record(0x100, "0102", "0304")}},
      {"b.vkp", {Record(0x102, "05", "06")}},
  };
  const std::vector<TPatch> OnePatch = {Touching[0]};
  const std::vector<TPatch> SharedByte = {
      {"dir/a.vkp", {Record(0x100, "00112233", "44556677")}},
      {"b.vkp", {Record(0x103, "33AA", "88BB")}},
  };
  // Loaded as c, a, b; every two overlap. The second pair's detail is a
  // 0-byte record just after the end of the first patch's record.
  const std::vector<TPatch> ThreePatches = {
      {"c.vkp", {Record(0x200, "0102", "0304"), Record(0x300, "09", "0A")}},
      {"a.vkp", {Record(0x300, "09", "0A"), Record(0x202, "", "")}},
      {"b.vkp", {Record(0x300, "09", "0B"), Record(0x200, "0102", "0304")}},
  };
  // Records of one patch that overlap are never paired; the details go by
  // the first patch's record, then by the second's.
  const std::vector<TPatch> RecordOrder = {
      {"a.vkp",
       {Record(0x300, "10111213", "20212223"), Record(0x310, "30", "40"),
        Record(0x302, "12", "22")}},
      {"b.vkp",
       {Record(0x310, "30", "41"), Record(0x302, "121314", "222324"),
        Record(0x303, "13", "99")}},
  };
  struct Case {
    const char* Name;
    const std::vector<TPatch>& Patches;
    bool Full;
    std::vector<std::string> Lines;
  } Cases[] = {
      {"one patch", OnePatch, true, {"", "Patch conflicts: NOT FOUND."}},
      {"touching", Touching, true, {"", "Patch conflicts: NOT FOUND."}},
      {"shared byte", SharedByte, false, {"", "Patch conflicts:", "-----", "a.vkp", "b.vkp"}},
      {"shared byte full",
       SharedByte,
       true,
       {"", "Patch conflicts:", "-----", "[1] a.vkp", "[2] b.vkp", "    00000103: [1] 33 77",
        "              [2] 33 88"}},
      {"three patches",
       ThreePatches,
       false,
       {"", "Patch conflicts:", "-----", "c.vkp", "a.vkp", "-----", "c.vkp", "b.vkp", "-----",
        "a.vkp", "b.vkp"}},
      {"three patches full",
       ThreePatches,
       true,
       {"", "Patch conflicts:",
        "-----", "[1] c.vkp", "[2] a.vkp",
        "    00000202: [1]  ", "              [2] same",
        "    00000300: [1] 09 0A", "              [2] same",
        "-----", "[1] c.vkp", "[2] b.vkp",
        "    00000200: [1] 0102 0304", "              [2] same",
        "    00000300: [1] 09 0A", "              [2] 09 0B",
        "-----", "[1] a.vkp", "[2] b.vkp",
        "    00000300: [1] 09 0A", "              [2] 09 0B",
        "    00000202: [1]  ", "              [2] same"}},
      {"record order",
       RecordOrder,
       true,
       {"", "Patch conflicts:", "-----", "[1] a.vkp", "[2] b.vkp",
        "    00000302: [1] 1213 2223", "              [2] same",
        "    00000303: [1] 13 23", "              [2] 13 99",
        "    00000310: [1] 30 40", "              [2] 30 41",
        "    00000302: [1] 12 22", "              [2] same"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_TRANSCRIPT(Lines(C.Lines), Report(C.Patches, C.Full));
  }
}
