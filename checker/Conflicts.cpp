// The patch conflict search and its report.
#include "Conflicts.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "KeySort.h"
#include "OsLayer.h"
#include "Tervik.h"
#include "UShared.h"

// Record ranges are taken in 64-bit signed arithmetic: [s, s + n - 1] with s
// the record's address and n its size. For every record that stays below the
// top of the 32-bit address space this is its ordinary unsigned range. A
// record that passes FFFFFFFF keeps its true extent (it does not wrap onto
// address 0), and a 0-byte record at address 0 has the range [0, -1]: it
// meets a record that covers address 0, and its end does not wrap to
// FFFFFFFF. The four conditions below are evaluated on these values, so a
// 0-byte record at S meets a record that covers S or S - 1, and two 0-byte
// records never meet. The overlap [max of the starts, min of the ends] of two
// records that meet then always lies inside both records; it holds no byte
// when one of them is a 0-byte record, so a detail line never reads outside
// a record's data.

TRecordRange RecordRange(const TPReader& Store, int P, int J) {
  int64_t Start = Store.RecordAddress(P, J);
  return {Start, Start + Store.DataSize(P, J) - 1};
}

bool RangesOverlap(const TRecordRange& A, const TRecordRange& B) {
  return (A.Start <= B.Start && B.Start <= A.End) || (A.Start <= B.End && B.End <= A.End) ||
         (B.Start <= A.Start && A.Start <= B.End) || (B.Start <= A.End && A.End <= B.End);
}

namespace {

// One record in the sweep. It reaches the records whose ranges meet
// [From(), To()]: its own range, or [S - 1, S] for a 0-byte record at S.
struct TSweepItem {
  TRecordRange Range;
  int P = 0, J = 0;
  int64_t From() const { return Range.End < Range.Start ? Range.Start - 1 : Range.Start; }
  int64_t To() const { return Range.End < Range.Start ? Range.Start : Range.End; }
};

// The store's records as sweep items, sorted by the start of their reach
// (-1 to FFFFFFFF). That plus 1 takes the top 33 bits of a sort key, the
// record's number across the store the other 31.
std::vector<TSweepItem> SortedItems(const TPReader& Store) {
  constexpr unsigned PlaceBits = 31;
  TRecordNumbers Numbers(Store);
  std::vector<TSweepItem> Items;
  Items.reserve(Numbers.Total());
  if (Numbers.Total() >= (size_t(1) << PlaceBits)) {
    for (int P = 0; P < Store.PatchCount(); ++P)
      for (int J = 0; J < Store.RecordCount(P); ++J)
        Items.push_back({RecordRange(Store, P, J), P, J});
    std::stable_sort(Items.begin(), Items.end(),
                     [](const TSweepItem& X, const TSweepItem& Y) { return X.From() < Y.From(); });
    return Items;
  }
  std::vector<uint64_t> Keys;
  Keys.reserve(Numbers.Total());
  for (int P = 0; P < Store.PatchCount(); ++P)
    for (int J = 0; J < Store.RecordCount(P); ++J) {
      TSweepItem Item{RecordRange(Store, P, J), P, J};
      Keys.push_back((uint64_t(Item.From() + 1) << PlaceBits) | (Numbers.FirstOf(P) + size_t(J)));
    }
  SortByTopBits(Keys, 64 - PlaceBits);
  for (uint64_t Key : Keys) {
    int P = 0, J = 0;
    Numbers.Find(static_cast<size_t>(Key & ((uint64_t(1) << PlaceBits) - 1)), P, J);
    Items.push_back({RecordRange(Store, P, J), P, J});
  }
  return Items;
}

bool PairBefore(const TRecordPair& X, const TRecordPair& Y) {
  if (X.A != Y.A)
    return X.A < Y.A;
  if (X.B != Y.B)
    return X.B < Y.B;
  if (X.I != Y.I)
    return X.I < Y.I;
  return X.J < Y.J;
}

// Tests the new record against the kept records of patch Q, dropping those
// whose reach has ended. Without AllRecordPairs, a pair of patches already
// listed is skipped, and the first overlap ends the test.
void TestKept(const std::vector<TSweepItem>& Items, std::vector<size_t>& List,
              const TSweepItem& New, int Q, bool AllRecordPairs,
              std::unordered_set<uint64_t>& Found, std::vector<TRecordPair>& Pairs) {
  int A = std::min(Q, New.P), B = std::max(Q, New.P);
  uint64_t Key = (uint64_t(uint32_t(A)) << 32) | uint32_t(B);
  if (!AllRecordPairs && Found.count(Key))
    return;
  size_t Keep = 0, Y = 0;
  for (; Y < List.size(); ++Y) {
    const TSweepItem& Old = Items[List[Y]];
    if (Old.To() < New.From())
      continue;
    List[Keep++] = List[Y];
    if (!RangesOverlap(Old.Range, New.Range))
      continue;
    const TSweepItem& First = Old.P < New.P ? Old : New;
    const TSweepItem& Second = Old.P < New.P ? New : Old;
    Pairs.push_back({First.P, First.J, Second.P, Second.J});
    if (!AllRecordPairs) {
      Found.insert(Key);
      ++Y;
      break;
    }
  }
  // The records after an early end are kept as they are.
  for (; Y < List.size(); ++Y)
    List[Keep++] = List[Y];
  List.resize(Keep);
}

}  // namespace

// Sorts the records by the start of their reach and sweeps them, keeping per
// patch the records whose reach has not yet ended. A new record is tested
// against the kept records of the other patches only: records of one patch
// never pair, however many of them lie on top of each other. Every record
// pair whose reaches meet is a candidate, and the exact conditions decide it;
// any two records that overlap have meeting reaches, so none is missed.
// Without AllRecordPairs a pair of patches is done at its first overlap, so
// the work is the sort plus about one test per record and open patch; with
// it, the work grows with the overlapping pairs that the report prints.
std::vector<TRecordPair> FindOverlaps(const TPReader& Store, bool AllRecordPairs) {
  std::vector<TSweepItem> Items = SortedItems(Store);

  std::vector<TRecordPair> Pairs;
  std::unordered_set<uint64_t> Found;  // pairs of patches already listed
  std::vector<std::vector<size_t>> Kept(static_cast<size_t>(Store.PatchCount()));
  std::vector<int64_t> ReachEnd(Kept.size(), 0);  // the furthest To() kept, per patch
  std::vector<int> Open;                          // patches with kept records
  for (size_t X = 0; X < Items.size(); ++X) {
    const TSweepItem& New = Items[X];
    size_t StillOpen = 0;
    for (int Q : Open) {
      std::vector<size_t>& List = Kept[static_cast<size_t>(Q)];
      if (ReachEnd[static_cast<size_t>(Q)] < New.From())
        List.clear();
      else if (Q != New.P)
        TestKept(Items, List, New, Q, AllRecordPairs, Found, Pairs);
      if (!List.empty())
        Open[StillOpen++] = Q;
    }
    Open.resize(StillOpen);
    std::vector<size_t>& Own = Kept[static_cast<size_t>(New.P)];
    int64_t& OwnReach = ReachEnd[static_cast<size_t>(New.P)];
    if (Own.empty())
      Open.push_back(New.P);
    // A patch that had no kept records starts its reach anew.
    OwnReach = Own.empty() ? New.To() : std::max(OwnReach, New.To());
    Own.push_back(X);
  }

  std::sort(Pairs.begin(), Pairs.end(), PairBefore);
  return Pairs;
}

namespace {

// Old bytes, a blank and new bytes, in hex, of Count bytes of record J of
// patch P from address At on.
std::string OverlapText(const TPReader& Store, int P, int J, int64_t At, size_t Count) {
  size_t Size = static_cast<size_t>(Store.DataSize(P, J));
  OldBuffer.resize(Size);
  NewBuffer.resize(Size);
  if (Size > 0) {
    Store.OldData(P, J, OldBuffer.data());
    Store.NewData(P, J, NewBuffer.data());
  }
  size_t Offset = static_cast<size_t>(At - Store.RecordAddress(P, J));
  return HexBytes(OldBuffer.data() + Offset, Count) + " " +
         HexBytes(NewBuffer.data() + Offset, Count);
}

// A detail line as printed: "[1]" after its address, "[2]" on a line of its
// own, both in the same column.
std::string PrintedDetail(std::string Line) {
  size_t Tab = Line.find('\t');
  if (Tab != std::string::npos)
    Line.replace(Tab, 1, "\r\n              [2] ");
  size_t Colon = Line.find(": ");
  if (Colon != std::string::npos)
    Line.replace(Colon, 2, ": [1] ");
  return "    " + Line;
}

}  // namespace

void AddConflictLine(TDSArray& Details, int A, int I, int B, int J) {
  const TPReader& Store = *PatchStore;
  TRecordRange RangeA = RecordRange(Store, A, I), RangeB = RecordRange(Store, B, J);
  int64_t Start = std::max(RangeA.Start, RangeB.Start);
  int64_t End = std::min(RangeA.End, RangeB.End);
  size_t Count = End >= Start ? static_cast<size_t>(End - Start + 1) : 0;
  std::string T1 = OverlapText(Store, A, I, Start, Count);
  std::string T2 = OverlapText(Store, B, J, Start, Count);
  std::string Line = HexDWord(static_cast<uint32_t>(Start)) + ": " + T1 + "\t";
  Line += T2 == T1 ? std::string("same") : T2;
  Details.Add(Line);
}

// Each pair of patches is written as soon as its detail lines are gathered,
// in the order of the pair list, so only one pair's lines are held at once.
void FindConflicts(bool FullReport) {
  const TPReader& Store = *PatchStore;
  std::vector<TRecordPair> Pairs = FindOverlaps(Store, FullReport);
  if (Pairs.empty()) {
    os::WriteLine("\r\nPatch conflicts: NOT FOUND.");
    return;
  }
  os::WriteLine("\r\nPatch conflicts:");
  for (size_t K = 0; K < Pairs.size();) {
    int A = Pairs[K].A, B = Pairs[K].B;
    std::string NameA = FileNamePart(Store.PatchName(A));
    std::string NameB = FileNamePart(Store.PatchName(B));
    if (!FullReport) {
      os::WriteLine("-----\r\n" + NameA + "\r\n" + NameB);
      ++K;
      continue;
    }
    os::WriteLine("-----\r\n[1] " + NameA + "\r\n[2] " + NameB);
    TDSArray Details;
    for (; K < Pairs.size() && Pairs[K].A == A && Pairs[K].B == B; ++K)
      AddConflictLine(Details, A, Pairs[K].I, B, Pairs[K].J);
    for (size_t D = 0; D < Details.Count(); ++D)
      os::WriteLine(PrintedDetail(std::string(Details[D])));
  }
}
