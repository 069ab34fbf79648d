// The patch conflict search and its report.
#include "Conflicts.h"

#include <algorithm>
#include <limits>
#include <string>

#include "ConsoleReport.h"
#include "IntervalIndex.h"
#include "OsLayer.h"
#include "ProgramState.h"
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

// The addresses a record reaches: its range, or [S - 1, S] for a 0-byte
// record at S. Two records overlap exactly when their reaches meet and they
// are not both 0-byte records, so the search looks for meeting reaches and
// never pairs a 0-byte record with another.
// A reach is never longer than its record, whose size is below 2^31.
using TReach = TInterval;

TReach ReachOf(const TRecordRange& Range) {
  if (Range.End < Range.Start)
    return {Range.Start - 1, Range.Start};
  return {Range.Start, Range.End};
}

// Calls Each(Run) for each interval of the union of Reaches, in address
// order. Intervals that overlap or touch are one, as the union is a set of
// addresses, so the intervals given never meet each other.
template <class F>
void ForEachUnion(std::vector<TReach>& Reaches, F Each) {
  if (Reaches.empty())
    return;
  std::sort(Reaches.begin(), Reaches.end(),
            [](const TReach& X, const TReach& Y) { return X.From < Y.From; });
  TReach Run = Reaches[0];
  for (const TReach& Next : Reaches) {
    if (Next.From > Run.To + 1) {
      Each(Run);
      Run = Next;
    } else {
      Run.To = std::max(Run.To, Next.To);
    }
  }
  Each(Run);
}

// The unions of one kind of reach (of the records of 1 byte or more, or of
// the 0-byte records) of every patch: one index of all their intervals, an
// item's id its patch, and where each patch's intervals stand in it.
class TUnions {
public:
  void Add(TReach Run, int P) { Index.Add(Run, P); }
  void Close(int Patches) {
    Index.CloseSegment();
    Begin.assign(static_cast<size_t>(Patches) + 1, 0);
    for (size_t K = 0; K < Index.Size(); ++K)
      ++Begin[static_cast<size_t>(Index.IdAt(K)) + 1];
    for (size_t P = 1; P < Begin.size(); ++P)
      Begin[P] += Begin[P - 1];
    Where.resize(Index.Size());
    std::vector<size_t> Next(Begin.begin(), Begin.end() - 1);
    for (size_t K = 0; K < Index.Size(); ++K)
      Where[Next[static_cast<size_t>(Index.IdAt(K))]++] = K;
  }
  // Calls Each(K) for the position K in Index of each interval of patch P,
  // in address order.
  template <class F>
  void ForEachOf(int P, F Each) const {
    for (size_t W = Begin[size_t(P)]; W < Begin[size_t(P) + 1]; ++W)
      Each(Where[W]);
  }
  template <class F>
  void Search(TReach Query, F& Hit) const {
    Index.Search(0, Index.Size(), Query, Hit);
  }

  TIntervalIndex Index;

private:
  std::vector<size_t> Begin, Where;
};

// The record-pair search behind the report, in the report's own order: the
// pairs of patches by (A, B), and the record pairs of one pair of patches by
// the record of A, then by the record of B. Nothing of the report is held:
// the memory is that of the indexes, a few tens of bytes per record.
class TOverlapSearch {
public:
  explicit TOverlapSearch(const TPReader& Store);

  // The patches after A that have a record overlapping one of A's, in
  // ascending order. Valid until the next call.
  const std::vector<int>& PartnersOf(int A);

  // Calls Pair(I, J) for each record I of A and record J of B that overlap,
  // by I, then by J, until Pair returns false.
  template <class F>
  void RecordPairs(int A, int B, F Pair);

private:
  const TPReader& Store;
  TUnions Solid, Empty;
  std::vector<bool> Shared;  // per interval of Solid: it meets one of another patch
  std::vector<int> Seen;     // per patch: the latest A it was found a partner of
  std::vector<int> Partners, Tried, Found;
  // A patch's records by their reach, made when its record pairs are first
  // asked for: those of 1 byte or more in the segment [0, Mid) of Index, the
  // 0-byte ones in [Mid, Index.Size()); an item's id is the record's index.
  struct TPatchRecords {
    TIntervalIndex Index;
    size_t Mid = 0;
    bool Made = false;
  };
  std::vector<TPatchRecords> RecordsOf;  // per patch
  std::vector<bool> Marked;              // per record of A, while Candidates runs

  const TPatchRecords& RecordsFor(int P);
  const std::vector<int>& Candidates(int A, int B);
};

TOverlapSearch::TOverlapSearch(const TPReader& Store)
    : Store(Store),
      Seen(static_cast<size_t>(Store.PatchCount()), -1),
      RecordsOf(static_cast<size_t>(Store.PatchCount())) {
  // A single patch has no partner: nothing is searched, so nothing is built.
  if (Store.PatchCount() < 2)
    return;
  std::vector<TReach> SolidReaches, EmptyReaches;
  for (int P = 0; P < Store.PatchCount(); ++P) {
    SolidReaches.clear();
    EmptyReaches.clear();
    for (int J = 0; J < Store.RecordCount(P); ++J)
      (Store.DataSize(P, J) > 0 ? SolidReaches : EmptyReaches)
          .push_back(ReachOf(RecordRange(Store, P, J)));
    ForEachUnion(SolidReaches, [&](TReach Run) { Solid.Add(Run, P); });
    ForEachUnion(EmptyReaches, [&](TReach Run) { Empty.Add(Run, P); });
  }
  Solid.Close(Store.PatchCount());
  Empty.Close(Store.PatchCount());
  // The intervals of one patch never meet, so an interval of Solid meets one
  // of another patch exactly when the next one starts inside it or one
  // before it reaches it.
  const TIntervalIndex& Index = Solid.Index;
  Shared.assign(Index.Size(), false);
  int64_t Furthest = std::numeric_limits<int64_t>::min();
  for (size_t K = 0; K < Index.Size(); ++K) {
    TReach Run = Index.At(K);
    Shared[K] = Furthest >= Run.From || (K + 1 < Index.Size() && Index.At(K + 1).From <= Run.To);
    Furthest = std::max(Furthest, Run.To);
  }
}

// A pair of patches overlaps exactly when the union of one's records of 1
// byte or more meets a union of the other's reaches: the unions are sets of
// addresses, so a shared address lies in a record of each. Searching by the
// unions of A takes every record of B in one interval at once, however many
// of them lie on top of each other, and an interval that meets none of
// another patch is not searched at all.
const std::vector<int>& TOverlapSearch::PartnersOf(int A) {
  Partners.clear();
  auto Hit = [&](int B) {
    if (B > A && Seen[static_cast<size_t>(B)] != A) {
      Seen[static_cast<size_t>(B)] = A;
      Partners.push_back(B);
    }
  };
  Solid.ForEachOf(A, [&](size_t K) {
    TReach Run = Solid.Index.At(K);
    if (Shared[K])
      Solid.Search(Run, Hit);
    Empty.Search(Run, Hit);
  });
  Empty.ForEachOf(A, [&](size_t K) { Solid.Search(Empty.Index.At(K), Hit); });
  std::sort(Partners.begin(), Partners.end());
  return Partners;
}

const TOverlapSearch::TPatchRecords& TOverlapSearch::RecordsFor(int P) {
  TPatchRecords& Records = RecordsOf[static_cast<size_t>(P)];
  if (!Records.Made) {
    for (bool WantSolid : {true, false}) {
      for (int J = 0; J < Store.RecordCount(P); ++J)
        if ((Store.DataSize(P, J) > 0) == WantSolid)
          Records.Index.Add(ReachOf(RecordRange(Store, P, J)), J);
      size_t End = Records.Index.CloseSegment();
      if (WantSolid)
        Records.Mid = End;
    }
    Records.Made = true;
  }
  return Records;
}

// The records of A worth searching for in B, ascending: every record of A
// when A has no more records than B; else those that meet a union of B's
// reaches, found from B's side, so that a patch of many records is not
// walked once for each of its many small partners.
const std::vector<int>& TOverlapSearch::Candidates(int A, int B) {
  Tried.clear();
  if (Store.RecordCount(A) <= Store.RecordCount(B)) {
    for (int I = 0; I < Store.RecordCount(A); ++I)
      Tried.push_back(I);
    return Tried;
  }
  const TPatchRecords& Records = RecordsFor(A);
  const size_t Mid = Records.Mid, End = Records.Index.Size();
  if (Marked.size() < End)
    Marked.resize(End, false);
  auto Hit = [&](int I) {
    if (!Marked[size_t(I)]) {
      Marked[size_t(I)] = true;
      Tried.push_back(I);
    }
  };
  Solid.ForEachOf(B, [&](size_t K) {
    Records.Index.Search(0, Mid, Solid.Index.At(K), Hit);
    Records.Index.Search(Mid, End, Solid.Index.At(K), Hit);
  });
  Empty.ForEachOf(B, [&](size_t K) { Records.Index.Search(0, Mid, Empty.Index.At(K), Hit); });
  for (int I : Tried)
    Marked[size_t(I)] = false;
  std::sort(Tried.begin(), Tried.end());
  return Tried;
}

// Record I of A is searched for among B's records of 1 byte or more and,
// unless it is a 0-byte record itself, among B's 0-byte records; every record
// whose reach meets its reach then overlaps it.
template <class F>
void TOverlapSearch::RecordPairs(int A, int B, F Pair) {
  const std::vector<int>& Tries = Candidates(A, B);
  const TPatchRecords& Records = RecordsFor(B);
  const size_t Mid = Records.Mid, End = Records.Index.Size();
  auto Hit = [&](int J) { Found.push_back(J); };
  for (int I : Tries) {
    Found.clear();
    TReach Reach = ReachOf(RecordRange(Store, A, I));
    Records.Index.Search(0, Mid, Reach, Hit);
    if (Store.DataSize(A, I) > 0)
      Records.Index.Search(Mid, End, Reach, Hit);
    if (!std::is_sorted(Found.begin(), Found.end()))
      std::sort(Found.begin(), Found.end());
    for (int J : Found)
      if (!Pair(I, J))
        return;
  }
}

}  // namespace

std::vector<TRecordPair> FindOverlaps(const TPReader& Store, bool AllRecordPairs) {
  TOverlapSearch Search(Store);
  std::vector<TRecordPair> Pairs;
  for (int A = 0; A + 1 < Store.PatchCount(); ++A)
    for (int B : Search.PartnersOf(A))
      Search.RecordPairs(A, B, [&](int I, int J) {
        Pairs.push_back({A, I, B, J});
        return AllRecordPairs;
      });
  return Pairs;
}

namespace {

// Appends the old bytes, a blank and the new bytes, in hex, of Count bytes
// of record J of patch P from address At on.
void AppendOverlapText(const TPReader& Store, TWorkBuffers& Work, int P, int J, int64_t At,
                       size_t Count, std::string& Line) {
  size_t Size = static_cast<size_t>(Store.DataSize(P, J));
  Work.Old.resize(Size);
  Work.New.resize(Size);
  if (Size > 0) {
    Store.OldData(P, J, Work.Old.data());
    Store.NewData(P, J, Work.New.data());
  }
  size_t Offset = static_cast<size_t>(At - Store.RecordAddress(P, J));
  AppendHexBytes(Line, Work.Old.data() + Offset, Count);
  Line += ' ';
  AppendHexBytes(Line, Work.New.data() + Offset, Count);
}


}  // namespace

void AddConflictLine(const TPReader& Store, TWorkBuffers& Work, TDSArray& Details, int A, int I,
                     int B, int J) {
  TRecordRange RangeA = RecordRange(Store, A, I), RangeB = RecordRange(Store, B, J);
  int64_t Start = std::max(RangeA.Start, RangeB.Start);
  int64_t End = std::min(RangeA.End, RangeB.End);
  size_t Count = End >= Start ? static_cast<size_t>(End - Start + 1) : 0;
  // The line is built in place: T2 goes after the TAB and gives way to
  // "same" when it equals T1.
  std::string Line = HexDWord(static_cast<uint32_t>(Start));
  Line += ": ";
  const size_t T1At = Line.size();
  AppendOverlapText(Store, Work, A, I, Start, Count, Line);
  const size_t T1Size = Line.size() - T1At;
  Line += '\t';
  AppendOverlapText(Store, Work, B, J, Start, Count, Line);
  std::string_view Text(Line);
  if (Text.substr(T1At + T1Size + 1) == Text.substr(T1At, T1Size)) {
    Line.resize(T1At + T1Size + 1);
    Line += "same";
  }
  Details.Add(Line);
}

namespace {

// Hands the overlap of record I of patch A and record J of patch B to
// Report: its first address and each side's bytes over it (those of A in
// Work.Old and Work.New, those of B one after the other in Work.Fw).
void ReportDetail(const TPReader& Store, TWorkBuffers& Work, int A, int I, int B, int J,
                  TReport& Report) {
  TRecordRange RangeA = RecordRange(Store, A, I), RangeB = RecordRange(Store, B, J);
  int64_t Start = std::max(RangeA.Start, RangeB.Start);
  int64_t End = std::min(RangeA.End, RangeB.End);
  size_t Count = End >= Start ? static_cast<size_t>(End - Start + 1) : 0;
  size_t SizeA = static_cast<size_t>(Store.DataSize(A, I));
  size_t SizeB = static_cast<size_t>(Store.DataSize(B, J));
  Work.Old.resize(SizeA + 1);
  Work.New.resize(SizeA + 1);
  Work.Fw.resize(2 * SizeB + 1);
  Store.OldData(A, I, Work.Old.data());
  Store.NewData(A, I, Work.New.data());
  Store.OldData(B, J, Work.Fw.data());
  Store.NewData(B, J, Work.Fw.data() + SizeB);
  size_t AtA = static_cast<size_t>(Start - RangeA.Start);
  size_t AtB = static_cast<size_t>(Start - RangeB.Start);
  Report.ConflictDetail(static_cast<uint32_t>(Start), Work.Old.data() + AtA, Work.New.data() + AtA,
                        Work.Fw.data() + AtB, Work.Fw.data() + SizeB + AtB, Count);
}

}  // namespace

// The report is written as the search finds it, pair by pair of patches in
// their order; nothing of it is kept.
void FindConflicts(const TPReader& Store, TWorkBuffers& Work, bool FullReport, TReport& Report) {
  TOverlapSearch Search(Store);
  bool Any = false;
  for (int A = 0; A + 1 < Store.PatchCount(); ++A) {
    for (int B : Search.PartnersOf(A)) {
      Report.ConflictPair(Store, A, B, !Any);
      Any = true;
      if (FullReport)
        Search.RecordPairs(A, B, [&](int I, int J) {
          ReportDetail(Store, Work, A, I, B, J, Report);
          return true;
        });
    }
  }
  Report.ConflictsEnd(Any);
}

void FindConflicts(const TPReader& Store, TWorkBuffers& Work, bool FullReport) {
  TConsoleReport Console(FullReport);
  FindConflicts(Store, Work, FullReport, Console);
}
