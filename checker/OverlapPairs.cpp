// The overlap search's record-pair search: the records of two partners
// that overlap, among those of the runs that met.
#include "OverlapSearch.h"

void TOverlapSearch::RecordPairs(int A, int B, TPairCall Pair) {
  if (FewCandidates(A, B)) {
    for (const TCandidate& I : TriedA)
      for (const TCandidate& J : TriedB)
        if (I.Reach.From <= J.Reach.To && J.Reach.From <= I.Reach.To && (I.Solid || J.Solid) &&
            !Pair(I.Record, J.Record))
          return;
    return;
  }
  for (const TCandidate& I : TriedA)
    for (int J : MatchesOf(I, B))
      if (!Pair(I.Record, J))
        return;
}

// Appends the records of patch P, of class D or the patch searched (Side 1
// or 0), in the runs that met the other side, ascending: the runs of the
// meetings kept where they are fewer than the span's, else those of the span
// (every run when Whole).
void TOverlapSearch::Take(int P, size_t D, int Side, bool Whole, std::vector<TCandidate>& Into) {
  const size_t PP = size_t(P);
  const TMet& Of = Met[D];
  for (uint32_t Kind = 0; Kind < 2; ++Kind) {
    const size_t RunsFrom = Kind == 0 ? RunBegin[PP] : RunMid[PP];
    const size_t RunsTo = Kind == 0 ? RunMid[PP] : RunBegin[PP + 1];
    const size_t KindEnd = Kind == 0 ? Solids[PP] : size_t(Store.RecordCount(P));
    Picked.clear();
    const TSpan Span = Of.Runs[Side][Kind];
    if (!Whole && Of.Kept && Span.Low <= Span.High && Of.Count <= Span.High - Span.Low) {
      for (int M = Of.Latest; M >= 0; M = Meetings[size_t(M)].Before)
        if (Meetings[size_t(M)].Run[Side] >> 31 == Kind)
          Picked.push_back(Meetings[size_t(M)].Run[Side] & 0x7FFFFFFF);
      std::sort(Picked.begin(), Picked.end());
      Picked.erase(std::unique(Picked.begin(), Picked.end()), Picked.end());
    } else {
      TSpan Runs = Span;
      if (Whole)
        Runs = RunsTo > RunsFrom ? TSpan{0, static_cast<uint32_t>(RunsTo - RunsFrom - 1)} : TSpan();
      for (uint32_t K = Runs.Low; K <= Runs.High && Runs.Low <= Runs.High; ++K)
        Picked.push_back(K);
    }
    // A run of one record has that record's reach, without a look into
    // the store.
    for (uint32_t Place : Picked) {
      const size_t R = RunsFrom + Place;
      const size_t To = R + 1 < RunsTo ? First[R + 1] : KindEnd;
      for (size_t K = First[R]; K < To; ++K) {
        int J = RecordAt(P, K);
        Into.push_back({J, Kind == 0, To - First[R] == 1 ? Reach[R] : ReachOf(P, J)});
      }
    }
  }
  auto ByRecord = [](const TCandidate& X, const TCandidate& Y) { return X.Record < Y.Record; };
  if (!std::is_sorted(Into.begin(), Into.end(), ByRecord))
    std::sort(Into.begin(), Into.end(), ByRecord);
}

// The records of the runs of A and of B that met (all of them when both are
// of one class). When they are few, every record of A is tested against
// every record of B; otherwise those of A are searched among B's, and when
// A has more of them than B, first B's are searched among A's, so that a
// patch of many records is not walked once for each of its small partners.
bool TOverlapSearch::FewCandidates(int A, int B) {
  TriedA.clear();
  TriedB.clear();
  const size_t D = size_t(ClassOf[size_t(B)]);
  const bool Whole = ClassOf[size_t(A)] == ClassOf[size_t(B)];
  Take(A, D, 0, Whole, TriedA);
  Take(B, D, 1, Whole, TriedB);
  const uint64_t SizeA = TriedA.size(), SizeB = TriedB.size();
  if (SizeA * SizeB <= 16 * (SizeA + SizeB))
    return true;
  if (SizeA > SizeB)
    CandidatesFromB(A);
  return false;
}

void TOverlapSearch::CandidatesFromB(int A) {
  const TIntervalIndex& Index = IndexOf(A);
  const size_t Mid = Solids[size_t(A)];
  if (Marked.size() < Index.Size())
    Marked.resize(Index.Size(), false);
  TriedA.clear();
  auto Hit = [&](int I) {
    if (!Marked[size_t(I)]) {
      Marked[size_t(I)] = true;
      TriedA.push_back({I, Store.DataSize(A, I) > 0, ReachOf(A, I)});
    }
  };
  for (const TCandidate& J : TriedB) {
    Index.Search(0, Mid, J.Reach, Hit);
    if (J.Solid)
      Index.Search(Mid, Index.Size(), J.Reach, Hit);
  }
  for (const TCandidate& I : TriedA)
    Marked[size_t(I.Record)] = false;
  std::sort(TriedA.begin(), TriedA.end(),
            [](const TCandidate& X, const TCandidate& Y) { return X.Record < Y.Record; });
}

const TIntervalIndex& TOverlapSearch::IndexOf(int P) {
  TIntervalIndex& Index = Indexes[size_t(P)];
  if (!Indexed[size_t(P)]) {
    for (bool WantSolid : {true, false}) {
      for (int J = 0; J < Store.RecordCount(P); ++J)
        if ((Store.DataSize(P, J) > 0) == WantSolid)
          Index.Add(ReachOf(P, J), J);
      Index.CloseSegment();
    }
    Indexed[size_t(P)] = true;
  }
  return Index;
}

// Record I of A is searched for among B's records of 1 byte or more and,
// unless it is a 0-byte record itself, among B's 0-byte records; every record
// whose reach meets its reach then overlaps it.
const std::vector<int>& TOverlapSearch::MatchesOf(const TCandidate& I, int B) {
  Matches.clear();
  const TIntervalIndex& Index = IndexOf(B);
  const size_t Mid = Solids[size_t(B)];
  auto Hit = [&](int J) { Matches.push_back(J); };
  Index.Search(0, Mid, I.Reach, Hit);
  if (I.Solid)
    Index.Search(Mid, Index.Size(), I.Reach, Hit);
  if (!std::is_sorted(Matches.begin(), Matches.end()))
    std::sort(Matches.begin(), Matches.end());
  return Matches;
}
