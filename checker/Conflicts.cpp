// The patch conflict report over the overlap search.
#include "Conflicts.h"

#include <algorithm>
#include <cstring>

#include "OverlapSearch.h"

std::vector<TRecordPair> FindOverlaps(const TPReader& Store, bool AllRecordPairs) {
  TOverlapSearch Search(Store);
  std::vector<TRecordPair> Pairs;
  for (int A = 0; A + 1 < Store.PatchCount(); ++A)
    for (int B : Search.PartnersOf(A, true))
      Search.RecordPairs(A, B, [&](int I, int J) {
        Pairs.push_back({A, I, B, J});
        return AllRecordPairs;
      });
  return Pairs;
}

namespace {

// Hands the overlap of record I of patch A and record J of patch B to
// Report: its first address and each side's bytes over it, the overlap
// [max of the starts, min of the ends] alone, read where the store holds
// them.
void ReportDetail(const TPReader& Store, int A, int I, int B, int J, TReport& Report) {
  TRecordRange First = RecordRange(Store, A, I), Second = RecordRange(Store, B, J);
  int64_t Start = std::max(First.Start, Second.Start);
  int64_t End = std::min(First.End, Second.End);
  size_t Count = End >= Start ? static_cast<size_t>(End - Start + 1) : 0;
  size_t AtA = static_cast<size_t>(Start - First.Start);
  size_t AtB = static_cast<size_t>(Start - Second.Start);
  TConflictDetail Detail;
  Detail.Address = static_cast<uint32_t>(Start);
  Detail.OldA = {Store.OldBytes(A, I) + AtA, Count};
  Detail.NewA = {Store.NewBytes(A, I) + AtA, Count};
  Detail.OldB = {Store.OldBytes(B, J) + AtB, Count};
  Detail.NewB = {Store.NewBytes(B, J) + AtB, Count};
  Detail.Same = Count == 0 || (std::memcmp(Detail.OldA.data(), Detail.OldB.data(), Count) == 0 &&
                               std::memcmp(Detail.NewA.data(), Detail.NewB.data(), Count) == 0);
  Report.ConflictDetail(Detail);
}

// How the report names store entry P.
TConflictSide SideOf(const std::vector<TPatchRef>& Refs, int P) {
  const TPatchRef& Ref = Refs[size_t(P)];
  return {Ref.Name, Ref.Index};
}

}  // namespace

// The report is written as the search finds it, pair by pair of patches in
// their order; nothing of it is kept.
uint64_t FindConflicts(const TPReader& Store, const std::vector<TPatchRef>& Refs, bool FullReport,
                       TReport& Report) {
  TOverlapSearch Search(Store);
  uint64_t Pairs = 0;
  for (int A = 0; A + 1 < Store.PatchCount(); ++A) {
    for (int B : Search.PartnersOf(A, FullReport)) {
      Report.ConflictPair(SideOf(Refs, A), SideOf(Refs, B), Pairs == 0);
      ++Pairs;
      if (FullReport)
        Search.RecordPairs(A, B, [&](int I, int J) {
          ReportDetail(Store, A, I, B, J, Report);
          return true;
        });
    }
  }
  Report.ConflictsEnd(Pairs > 0);
  return Pairs;
}
