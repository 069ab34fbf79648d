// The conflict search: the overlap test, the sweep against the plain
// pairwise search, and the printed report.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Conflicts.h"
#include "Console.h"
#include "ConsoleReport.h"
#include "IntervalIndex.h"
#include "TestSupport.h"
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
  std::vector<TPatchRef> Refs;
  for (int P = 0; P < Store.PatchCount(); ++P)
    Refs.push_back({FileNamePart(Store.PatchName(P)), uint64_t(P)});
  std::string Out;
  TConsoleReport Console(Full);
  os::CaptureConsole(&Out);
  FindConflicts(Store, Refs, Full, Console);
  os::CaptureConsole(nullptr);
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

// A 0-byte record stands between S - 1 and S: its range is [S, S - 1], its
// reach in the search's indexes [S - 1, S]. Held through the range and
// through the search, with the 0-byte record alone in its patch and among
// records of 1 byte or more.
TEST(Conflicts, ZeroByteRecordMeetsTheRecordsAtItsAddressOrJustBelow) {
  const TRecordRange AtS{0x200, 0x1FF}, AtZero{0, -1};
  EXPECT_TRUE(AtS.Empty());
  EXPECT_EQ(0x1FF, AtS.Reach().From);
  EXPECT_EQ(0x200, AtS.Reach().To);
  EXPECT_EQ(-1, AtZero.Reach().From);
  EXPECT_EQ(0, AtZero.Reach().To);
  EXPECT_FALSE((TRecordRange{0x200, 0x200}).Empty());

  const std::string Empty = RecordOf(0x200, "", "");
  const std::string Solid = RecordOf(0x100, "ab", "cd");  // far from S
  struct Case {
    const char* Name;
    std::string Other;
    bool Overlap;
  };
  const Case Cases[] = {
      {"ending at S - 2", RecordOf(0x1F0, std::string(0xF, 'o'), std::string(0xF, 'n')), false},
      {"ending at S - 1", RecordOf(0x1F0, std::string(0x10, 'o'), std::string(0x10, 'n')), true},
      {"ending at S", RecordOf(0x1F1, std::string(0x10, 'o'), std::string(0x10, 'n')), true},
      {"ending at S + 1", RecordOf(0x1F2, std::string(0x10, 'o'), std::string(0x10, 'n')), true},
      {"starting at S + 1", RecordOf(0x201, "o", "n"), false},
      {"0 bytes at S", RecordOf(0x200, "", ""), false},
      {"0 bytes at S - 1", RecordOf(0x1FF, "", ""), false},
  };
  for (const Case& C : Cases) {
    for (bool Alone : {true, false}) {
      SCOPED_TRACE(std::string(C.Name) + (Alone ? ", alone" : ", among others"));
      TPReader Store;
      std::vector<std::string> First = {Empty}, Second = {C.Other};
      if (!Alone) {
        First = {Solid, Empty, RecordOf(0x300, "x", "y")};
        Second = {RecordOf(0x400, "x", "y"), C.Other};
      }
      Fill(Store, {{"a", First}, {"b", Second}});
      const int I = Alone ? 0 : 1, J = Alone ? 0 : 1;
      EXPECT_EQ(C.Overlap, RangesOverlap(RecordRange(Store, 0, I), RecordRange(Store, 1, J)));
      std::vector<TRecordPair> Want;
      if (C.Overlap)
        Want.push_back({0, I, 1, J});
      EXPECT_EQ(Want, FindOverlaps(Store, true));
    }
  }

  // At address 0: the record covering 0 meets it, the one at FFFFFFFF and a
  // 0-byte record at 0 do not.
  TPReader Store;
  Fill(Store, {{"a", {RecordOf(0, "", "")}},
               {"b", {RecordOf(0xFFFFFFFF, "o", "n")}},
               {"c", {RecordOf(0, "", "")}},
               {"d", {RecordOf(0, "o", "n")}}});
  const std::vector<TRecordPair> Want = {{0, 0, 3, 0}, {2, 0, 3, 0}};
  EXPECT_EQ(Want, FindOverlaps(Store, true));
  EXPECT_EQ(Want, FindOverlaps(Store, false));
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

namespace {

// The conflict report built straight from the pairwise search: pairs of
// patches by (a, b), detail lines by the first patch's record, then by the
// second's; each detail from the record bytes over [max start, min end].
std::string ReferenceReport(const std::vector<TPatch>& Patches, bool Full) {
  TPReader Store;
  Fill(Store, Patches);
  std::vector<TRecordPair> Pairs = PairwiseOverlaps(Store, Full);
  if (Pairs.empty())
    return Lines({"", "Patch conflicts: NOT FOUND."});
  std::vector<std::string> Out = {"", "Patch conflicts:"};
  auto Name = [&](int P) { return FileNamePart(Store.PatchName(P)); };
  auto Text = [&](int P, int J, int64_t At, int64_t Count) {
    std::string_view R = Store.Records[size_t(P)][size_t(J)];
    size_t N = (R.size() - 4) / 2, From = size_t(At - Store.RecordAddress(P, J));
    auto Hex = [&](size_t Offset) {
      return HexBytes(reinterpret_cast<const uint8_t*>(R.data()) + Offset + From, size_t(Count));
    };
    return Hex(4) + " " + Hex(4 + N);
  };
  for (size_t K = 0; K < Pairs.size(); ++K) {
    const TRecordPair& P = Pairs[K];
    bool NewPair = K == 0 || Pairs[K - 1].A != P.A || Pairs[K - 1].B != P.B;
    if (NewPair && !Full) {
      Out.insert(Out.end(), {"-----", Name(P.A), Name(P.B)});
      continue;
    }
    if (NewPair)
      Out.insert(Out.end(), {"-----", "[1] " + Name(P.A), "[2] " + Name(P.B)});
    TRecordRange RA = RecordRange(Store, P.A, P.I), RB = RecordRange(Store, P.B, P.J);
    int64_t Start = std::max(RA.Start, RB.Start), End = std::min(RA.End, RB.End);
    int64_t Count = End >= Start ? End - Start + 1 : 0;
    std::string T1 = Text(P.A, P.I, Start, Count), T2 = Text(P.B, P.J, Start, Count);
    Out.push_back("    " + HexDWord(uint32_t(Start)) + ": [1] " + T1);
    Out.push_back("              [2] " + (T1 == T2 ? std::string("same") : T2));
  }
  return Lines(Out);
}

// "p<P>.vkp".
std::string PatchFileName(size_t P) {
  std::string Name = "p";
  Name += std::to_string(P);
  Name += ".vkp";
  return Name;
}

// A record of Size bytes at Address whose old and new bytes follow from Seed.
std::string Sized(uint32_t Address, size_t Size, unsigned Seed) {
  std::string Old, New;
  for (size_t K = 0; K < Size; ++K) {
    Old.push_back(static_cast<char>((Seed + K) % 3));
    New.push_back(static_cast<char>((Seed * 7 + K) % 3));
  }
  return RecordOf(Address, Old, New);
}

}  // namespace

// The report in the order of the pairwise search, pairs and detail lines,
// on layouts where an address-ordered search would find them in another
// order: many records on one address, nested, equal and touching ranges,
// 0-byte records, records at the top of the address space.
TEST(Conflicts, ReportKeepsThePairwiseOrder) {
  auto Named = [](std::vector<TPatch> Patches) {
    for (size_t P = 0; P < Patches.size(); ++P)
      Patches[P].Name = PatchFileName(P);
    return Patches;
  };
  auto OneAddress = [&](size_t Files, size_t PerFile) {
    std::vector<TPatch> Patches(Files);
    for (size_t P = 0; P < Files; ++P)
      for (size_t J = 0; J < PerFile; ++J)
        Patches[P].Records.push_back(Sized(0x1000, 1 + (J * 5 + P) % 4, unsigned(P + J)));
    return Named(Patches);
  };
  // Count records of 1 to 3 bytes, 0x10 apart from Address on, with a
  // 0-byte record after every fifth.
  auto Spread = [](size_t Count, uint32_t Address, unsigned Seed) {
    std::vector<std::string> Records;
    for (size_t K = 0; K < Count; ++K) {
      Records.push_back(Sized(Address + uint32_t(0x10 * K), 1 + K % 3, Seed + unsigned(K)));
      if (K % 5 == 4)
        Records.push_back(Sized(Address + uint32_t(0x10 * K + 8), 0, Seed));
    }
    return Records;
  };
  // Count records of Size bytes, Step apart from Address on: a chain, one
  // run of addresses, when Step <= Size.
  auto Chain = [](size_t Count, uint32_t Address, uint32_t Step, size_t Size, unsigned Seed) {
    std::vector<std::string> Records;
    for (size_t K = 0; K < Count; ++K)
      Records.push_back(
          Sized(Address + uint32_t(Step * K), K % 7 == 3 ? 0 : Size, Seed + unsigned(K)));
    return Records;
  };
  // The records of Patch in another order, and the first split into two
  // touching halves: other records, the same addresses.
  auto SameUnion = [](TPatch Patch, unsigned Seed) {
    std::reverse(Patch.Records.begin(), Patch.Records.end());
    std::string_view First = Patch.Records.back();
    uint32_t Address = LoadLE32(reinterpret_cast<const uint8_t*>(First.data()));
    size_t Size = (First.size() - 4) / 2;
    if (Size >= 2) {
      Patch.Records.back() = Sized(Address, Size / 2, Seed);
      Patch.Records.push_back(Sized(Address + uint32_t(Size / 2), Size - Size / 2, Seed + 1));
    }
    return Patch;
  };
  const TPatch Table = {"", Spread(12, 0x200, 3)};
  // The same three records, and one of its own at Own.
  auto NearCopy = [](uint32_t Own, unsigned Seed) {
    return TPatch{"", {Sized(0x100, 2, 1), Sized(0x110, 2, 2), Sized(0x120, 2, 3),
                       Sized(Own, 1, Seed)}};
  };
  // One large record, then Count patches of one small record each over it
  // (and one beside it), each also touching the next one's record.
  auto UnderOne = [&](size_t Count) {
    std::vector<TPatch> Patches = {{"", {Sized(0x100, 0x400, 1)}}};
    for (size_t K = 0; K < Count; ++K)
      Patches.push_back({"", {Sized(0x100 + uint32_t(0x20 * K), 0x21, unsigned(K)),
                              Sized(0x600 + uint32_t(0x20 * K), 1, unsigned(K))}});
    return Named(Patches);
  };
  struct Case {
    const char* Name;
    std::vector<TPatch> Patches;
  } Cases[] = {
      {"two interleaved chains of many records",
       Named({{"", Chain(60, 0x100, 0x10, 0x12, 1)}, {"", Chain(60, 0x108, 0x10, 4, 2)}})},
      {"a chain of many records, then a few records over it",
       Named({{"", Chain(400, 0x100, 2, 3, 1)},
              {"", Spread(30, 0x120, 2)},
              {"", {Sized(0x2000, 4, 3)}}})},
      {"a few records, then a chain of many over them",
       Named({{"", Spread(30, 0x120, 2)}, {"", Chain(400, 0x100, 2, 3, 1)}})},
      {"copies of one patch and patches of the same union",
       Named({Table, {"", {Sized(0x205, 2, 9)}}, Table, SameUnion(Table, 4), Table,
              {"", Chain(20, 0x1F0, 3, 4, 5)}, SameUnion(Table, 6)})},
      {"one large record under the records of many patches", UnderOne(30)},
      {"near copies: the same records and one of their own each",
       Named({NearCopy(0x400, 4), NearCopy(0x500, 5), NearCopy(0x401, 6), NearCopy(0x500, 7),
              {"", {Sized(0x111, 2, 8), Sized(0x600, 1, 9)}}, NearCopy(0x601, 7)})},
      {"copies of a patch of 0-byte records only",
       Named({{"", {Sized(0x300, 0, 1), Sized(0x310, 0, 2)}},
              {"", {Sized(0x300, 0, 1), Sized(0x310, 0, 2)}},
              {"", {Sized(0x30F, 1, 3)}},
              {"", {Sized(0x300, 0, 1), Sized(0x310, 0, 2)}}})},
      {"nested, equal and touching",
       Named({{"", {Sized(0x100, 0x40, 1), Sized(0x200, 4, 2), Sized(0x300, 1, 3)}},
              {"", {Sized(0x304, 2, 4), Sized(0x110, 4, 5), Sized(0x200, 4, 6), Sized(0x300, 1, 3)}},
              {"", {Sized(0x140, 4, 7), Sized(0x13F, 1, 8), Sized(0x204, 4, 9)}},
              {"", {Sized(0x0F0, 0x200, 10)}}})},
      {"later records first in address",
       Named({{"", {Sized(0x500, 4, 1), Sized(0x100, 4, 2), Sized(0x300, 4, 3)}},
              {"", {Sized(0x302, 4, 4), Sized(0x502, 4, 5), Sized(0x102, 4, 6)}},
              {"", {Sized(0x103, 4, 7), Sized(0x503, 1, 8)}}})},
      {"0-byte records",
       Named({{"", {Sized(0x200, 0, 1), Sized(0x300, 0, 2), Sized(0, 0, 3)}},
              {"", {Sized(0x1FF, 1, 4), Sized(0x200, 0, 5), Sized(0x300, 2, 6)}},
              {"", {Sized(0x200, 1, 7), Sized(0x301, 0, 8), Sized(0, 1, 9)}}})},
      {"top of the address space",
       Named({{"", {Sized(0xFFFFFFF0, 0x20, 1), Sized(0xFFFFFFFF, 0, 2)}},
              {"", {Sized(0, 0x20, 3), Sized(0xFFFFFFFE, 1, 4), Sized(0xFFFFFFFF, 1, 5)}},
              {"", {Sized(0xFFFFFFF8, 8, 6)}}})},
      {"overlaps inside one patch only",
       Named({{"", {Sized(0x100, 4, 1), Sized(0x100, 4, 2)}}, {"", {Sized(0x104, 4, 3)}}})},
      {"a patch of many records, then patches of few",
       Named({{"", Spread(40, 0x100, 1)}, {"", {Sized(0x30F, 8, 2), Sized(0x111, 0, 3)}},
              {"", {Sized(0x100, 0x400, 4)}}, {"", {Sized(0x113, 1, 5), Sized(0x500, 0, 6)}}})},
      {"patches of few records, then a patch of many",
       Named({{"", {Sized(0x30F, 8, 2), Sized(0x104, 0, 3)}}, {"", {Sized(0x113, 1, 5)}},
              {"", Spread(40, 0x100, 1)}})},
      {"two patches, many records on one address", OneAddress(2, 30)},
      {"many patches, one record each on one address", OneAddress(40, 1)},
      {"several patches, many records on one address", OneAddress(5, 12)},
  };
  for (const Case& C : Cases)
    for (bool Full : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (Full ? " -f" : ""));
      EXPECT_TRANSCRIPT(ReferenceReport(C.Patches, Full), Report(C.Patches, Full));
    }
}

TEST(Conflicts, ReportOfRandomLayoutsKeepsThePairwiseOrder) {
  const uint32_t Bases[] = {0, 0x1000, 0xFFFFFFC0};
  for (unsigned Seed = 1; Seed <= 200; ++Seed) {
    SCOPED_TRACE(Seed);
    std::mt19937 Random(Seed);
    auto Below = [&](unsigned N) { return static_cast<unsigned>(Random() % N); };
    std::vector<TPatch> Patches(2 + Below(6));
    uint32_t Base = Bases[Below(3)];
    for (size_t P = 0; P < Patches.size(); ++P) {
      Patches[P].Name = PatchFileName(P);
      for (unsigned R = Below(12); R > 0; --R) {
        size_t Size = Below(4) == 0 ? 0 : 1 + Below(Below(3) == 0 ? 0x30 : 6);
        Patches[P].Records.push_back(Sized(Base + Below(0x40), Size, Below(9)));
      }
    }
    for (bool Full : {false, true}) {
      SCOPED_TRACE(Full ? "-f" : "");
      ASSERT_EQ("", FirstDifference(ReferenceReport(Patches, Full), Report(Patches, Full)));
    }
  }
}

// Random layouts where some patches are copies of an earlier one (its
// addresses and sizes, other bytes), so that patches share their union, and
// some hold many records, so that a pair has many records to search among.
TEST(Conflicts, ReportOfRandomCopiesAndLargePatchesKeepsThePairwiseOrder) {
  for (unsigned Seed = 1; Seed <= 100; ++Seed) {
    SCOPED_TRACE(Seed);
    std::mt19937 Random(Seed);
    auto Below = [&](unsigned N) { return static_cast<unsigned>(Random() % N); };
    std::vector<TPatch> Patches(2 + Below(6));
    for (size_t P = 0; P < Patches.size(); ++P) {
      Patches[P].Name = PatchFileName(P);
      if (P > 0 && Below(3) == 0) {
        for (std::string_view R : Patches[Below(unsigned(P))].Records)
          Patches[P].Records.push_back(Sized(LoadLE32(reinterpret_cast<const uint8_t*>(R.data())),
                                             (R.size() - 4) / 2, Below(9)));
        continue;
      }
      bool Large = Below(3) == 0;
      for (unsigned R = Large ? 40 + Below(80) : Below(12); R > 0; --R) {
        size_t Size = Below(5) == 0 ? 0 : 1 + Below(6);
        Patches[P].Records.push_back(Sized(0x1000 + Below(Large ? 0x100 : 0x40), Size, Below(9)));
      }
    }
    for (bool Full : {false, true}) {
      SCOPED_TRACE(Full ? "-f" : "");
      ASSERT_EQ("", FirstDifference(ReferenceReport(Patches, Full), Report(Patches, Full)));
    }
  }
}

// Random layouts of patches over one table of entries: each patch holds the
// table's entries but for a few of its own choosing (none in some, which
// makes copies), some also a record below the table, above it or both, in
// address order or not; entries may touch or overlap, so that one patch's
// entries make one run of addresses or many. Between them a few patches of
// other records, long ones among them.
TEST(Conflicts, ReportOfRandomTablesWithHolesKeepsThePairwiseOrder) {
  for (unsigned Seed = 1; Seed <= 200; ++Seed) {
    SCOPED_TRACE(Seed);
    std::mt19937 Random(Seed);
    auto Below = [&](unsigned N) { return static_cast<unsigned>(Random() % N); };
    const unsigned Entries = 3 + Below(30);
    const uint32_t Step = 1 + Below(Below(2) == 0 ? 4 : 20);
    const size_t Size = Below(6) == 0 ? 0 : 1 + Below(4);
    const uint32_t Table = 0x1000, End = Table + Step * Entries;
    std::vector<TPatch> Patches(2 + Below(14));
    for (size_t P = 0; P < Patches.size(); ++P) {
      Patches[P].Name = PatchFileName(P);
      std::vector<std::string>& Records = Patches[P].Records;
      if (Below(6) == 0) {
        for (unsigned R = 1 + Below(4); R > 0; --R)
          Records.push_back(Sized(Table - 0x10 + Below(End - Table + 0x20),
                                  Below(4) == 0 ? 0 : 1 + Below(Below(2) == 0 ? 0x40 : 3),
                                  Below(9)));
        continue;
      }
      std::vector<bool> Left(Entries, false);
      for (unsigned H = Below(3); H > 0; --H)
        Left[Below(Entries)] = true;
      if (Below(3) == 0)
        Records.push_back(Sized(Table - 8, 4, Below(9)));
      for (unsigned E = 0; E < Entries; ++E)
        if (!Left[E])
          Records.push_back(Sized(Table + Step * E, Below(8) == 0 ? 1 + Below(3) : Size, Below(9)));
      if (Below(3) == 0)
        Records.push_back(Sized(End + 4, 4, Below(9)));
      if (Below(4) == 0)
        std::shuffle(Records.begin(), Records.end(), Random);
    }
    for (bool Full : {false, true}) {
      SCOPED_TRACE(Full ? "-f" : "");
      ASSERT_EQ("", FirstDifference(ReferenceReport(Patches, Full), Report(Patches, Full)));
    }
  }
}

// Each segment is searched by itself, and a search gives every interval of
// it that meets the query, in the segment's order (by start, then in the
// order added). Some segments are large enough for the radix sort.
TEST(IntervalIndex, FindsEveryMeetingIntervalOfASegment) {
  for (unsigned Seed = 1; Seed <= 100; ++Seed) {
    SCOPED_TRACE(Seed);
    std::mt19937 Random(Seed);
    auto Below = [&](unsigned N) { return static_cast<int64_t>(Random() % N); };
    TIntervalIndex Index;
    std::vector<std::vector<std::pair<TInterval, int>>> Segments(1 + size_t(Below(4)));
    std::vector<size_t> Ends;
    for (auto& Segment : Segments) {
      int Count = int(Seed % 8 == 0 ? 5000 + Below(100) : Below(40));
      for (int Id = 0; Id < Count; ++Id) {
        int64_t From = Below(200) - 1;
        TInterval Interval{From, From + (Below(5) == 0 ? Below(100) : Below(4))};
        Segment.push_back({Interval, Id});
        Index.Add(Interval, Id);
      }
      Ends.push_back(Index.CloseSegment());
      std::sort(Segment.begin(), Segment.end(), [](const auto& X, const auto& Y) {
        return X.first.From != Y.first.From ? X.first.From < Y.first.From : X.second < Y.second;
      });
    }
    for (int Query = 0; Query < 50; ++Query) {
      int64_t From = Below(220) - 10;
      TInterval Q{From, From + Below(20)};
      for (size_t S = 0; S < Segments.size(); ++S) {
        std::vector<int> Expected, Found;
        for (const auto& [Interval, Id] : Segments[S])
          if (Interval.From <= Q.To && Q.From <= Interval.To)
            Expected.push_back(Id);
        auto Hit = [&](int Id) { Found.push_back(Id); };
        Index.Search(S == 0 ? 0 : Ends[S - 1], Ends[S], Q, Hit);
        ASSERT_EQ(Expected, Found);
      }
    }
  }
}
