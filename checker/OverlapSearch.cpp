// The overlap search: per patch its records by reach and their union, the
// classes of patches with one union, and the search from A's runs.
#include "OverlapSearch.h"

#include <algorithm>
#include <limits>

TInterval RecordReach(const TPReader& Store, int P, int J) {
  int64_t Start = Store.RecordAddress(P, J);
  int64_t Size = Store.DataSize(P, J);
  return Size > 0 ? TInterval{Start, Start + Size - 1} : TInterval{Start - 1, Start};
}

TOverlapSearch::TOverlapSearch(const TPReader& Store) : Store(Store) {
  // A single patch has no partner: nothing is searched, so nothing is built.
  if (Store.PatchCount() < 2)
    return;
  IndexRecords();
  FormClasses();
  IndexClasses();
}

// A reach is never longer than its record, whose size is below 2^31, so the
// index can hold it.
void TOverlapSearch::IndexRecords() {
  const size_t Count = static_cast<size_t>(Store.PatchCount());
  Begin.resize(Count + 1);
  Mid.resize(Count);
  RunBegin.resize(Count + 1);
  RunMid.resize(Count);
  for (int P = 0; P < Store.PatchCount(); ++P) {
    Begin[size_t(P)] = Records.Size();
    RunBegin[size_t(P)] = Reach.size();
    for (bool WantSolid : {true, false}) {
      const size_t From = Records.Size();
      for (int J = 0; J < Store.RecordCount(P); ++J)
        if ((Store.DataSize(P, J) > 0) == WantSolid)
          Records.Add(RecordReach(Store, P, J), J);
      const size_t End = Records.CloseSegment();
      // The union of the segment's reaches: reaches that meet or touch are
      // one run, so the runs of one kind of one patch never meet.
      for (size_t K = From; K < End; ++K) {
        TInterval Next = Records.At(K);
        if (K == From || Next.From > Reach.back().To + 1) {
          Reach.push_back(Next);
          First.push_back(static_cast<uint32_t>(K));
        } else {
          Reach.back().To = std::max(Reach.back().To, Next.To);
        }
      }
      if (WantSolid) {
        Mid[size_t(P)] = End;
        RunMid[size_t(P)] = Reach.size();
      }
    }
  }
  Begin[Count] = Records.Size();
  RunBegin[Count] = Reach.size();
}

bool TOverlapSearch::SameUnion(int P, int Q) const {
  size_t RP = RunBegin[size_t(P)], RQ = RunBegin[size_t(Q)];
  size_t Size = RunBegin[size_t(P) + 1] - RP;
  if (Size != RunBegin[size_t(Q) + 1] - RQ || RunMid[size_t(P)] - RP != RunMid[size_t(Q)] - RQ)
    return false;
  for (size_t K = 0; K < Size; ++K)
    if (Reach[RP + K].From != Reach[RQ + K].From || Reach[RP + K].To != Reach[RQ + K].To)
      return false;
  return true;
}

namespace {

uint64_t Mix(uint64_t Hash, uint64_t Value) {
  Hash ^= Value + 0x9E3779B97F4A7C15u + (Hash << 6) + (Hash >> 2);
  return Hash * 0xFF51AFD7ED558CCDu;
}

}  // namespace

// Patches are grouped by a hash of their runs; within a group of one hash,
// each patch joins the first class whose union equals its own.
void TOverlapSearch::FormClasses() {
  const int Count = Store.PatchCount();
  std::vector<std::pair<uint64_t, int>> Keys;
  Keys.reserve(size_t(Count));
  for (int P = 0; P < Count; ++P) {
    uint64_t Hash = Mix(0, RunMid[size_t(P)] - RunBegin[size_t(P)]);
    for (size_t R = RunBegin[size_t(P)]; R < RunBegin[size_t(P) + 1]; ++R)
      Hash = Mix(Mix(Hash, uint64_t(Reach[R].From)), uint64_t(Reach[R].To));
    Keys.push_back({Hash, P});
  }
  std::sort(Keys.begin(), Keys.end());
  ClassOf.assign(size_t(Count), -1);
  std::vector<int> FirstMember, GroupClasses;
  for (size_t K = 0; K < Keys.size(); ++K) {
    if (K == 0 || Keys[K].first != Keys[K - 1].first)
      GroupClasses.clear();
    int P = Keys[K].second, Class = -1;
    for (int C : GroupClasses)
      if (SameUnion(FirstMember[size_t(C)], P))
        Class = C;
    if (Class < 0) {
      Class = static_cast<int>(FirstMember.size());
      FirstMember.push_back(P);
      GroupClasses.push_back(Class);
    }
    ClassOf[size_t(P)] = Class;
  }
  MemberBegin.assign(FirstMember.size() + 1, 0);
  for (int C : ClassOf)
    ++MemberBegin[size_t(C) + 1];
  for (size_t C = 1; C < MemberBegin.size(); ++C)
    MemberBegin[C] += MemberBegin[C - 1];
  Members.resize(size_t(Count));
  std::vector<size_t> Next(MemberBegin.begin(), MemberBegin.end() - 1);
  for (int P = 0; P < Count; ++P)
    Members[Next[size_t(ClassOf[size_t(P)])]++] = P;
}

void TOverlapSearch::IndexClasses() {
  const size_t Classes = MemberBegin.size() - 1;
  for (size_t C = 0; C < Classes; ++C) {
    size_t P = size_t(Members[MemberBegin[C]]);
    for (size_t R = RunBegin[P]; R < RunBegin[P + 1]; ++R)
      (R < RunMid[P] ? Solid : Empty).Add(Reach[R], static_cast<int>(C));
  }
  Solid.CloseSegment();
  Empty.CloseSegment();
  // The runs of one class never meet, so a run meets one of another class
  // exactly when the next one starts inside it or one before it reaches it.
  // The runs of a class stand in the index in their own order.
  Shared.assign(Reach.size(), false);
  std::vector<size_t> Next(Classes, 0);
  int64_t Furthest = std::numeric_limits<int64_t>::min();
  for (size_t K = 0; K < Solid.Size(); ++K) {
    TInterval Run = Solid.At(K);
    size_t C = size_t(Solid.IdAt(K));
    Shared[RunBegin[size_t(Members[MemberBegin[C]])] + Next[C]++] =
        Furthest >= Run.From || (K + 1 < Solid.Size() && Solid.At(K + 1).From <= Run.To);
    Furthest = std::max(Furthest, Run.To);
  }
  Seen.assign(Classes, -1);
  SolidSpan.resize(Classes);
  EmptySpan.resize(Classes);
}

void TOverlapSearch::NoteRun(int D, bool SolidRun, uint32_t K) {
  size_t C = size_t(D);
  if (Seen[C] != CurrentA) {
    Seen[C] = CurrentA;
    SolidSpan[C] = EmptySpan[C] = TSpan();
    Found.push_back(D);
  }
  (SolidRun ? SolidSpan : EmptySpan)[C].Take(K);
}

// A pair of patches overlaps exactly when the union of one's records of 1
// byte or more meets a union of the other's reaches: the unions are sets of
// addresses, so a shared address lies in a record of each. The runs of A's
// class are searched among those of the other classes; a run that meets
// none of them is not searched. The other members of A's own class overlap
// A whenever it has a record of 1 byte or more.
const std::vector<int>& TOverlapSearch::PartnersOf(int A) {
  Partners.clear();
  Found.clear();
  if (Store.PatchCount() < 2)
    return Partners;
  CurrentA = A;
  const int Own = ClassOf[size_t(A)];
  const size_t P = size_t(Members[MemberBegin[size_t(Own)]]);
  for (size_t R = RunBegin[P]; R < RunBegin[P + 1]; ++R) {
    const bool SolidRun = R < RunMid[P];
    const uint32_t K = static_cast<uint32_t>(R - (SolidRun ? RunBegin[P] : RunMid[P]));
    auto Hit = [&](int D) {
      if (D != Own)
        NoteRun(D, SolidRun, K);
    };
    if (!SolidRun || Shared[R])
      Solid.Search(0, Solid.Size(), Reach[R], Hit);
    if (SolidRun)
      Empty.Search(0, Empty.Size(), Reach[R], Hit);
  }
  if (RunMid[P] > RunBegin[P])
    Found.push_back(Own);
  for (int D : Found) {
    auto From = Members.begin() + static_cast<std::ptrdiff_t>(MemberBegin[size_t(D)]);
    auto To = Members.begin() + static_cast<std::ptrdiff_t>(MemberBegin[size_t(D) + 1]);
    Partners.insert(Partners.end(), std::upper_bound(From, To, A), To);
  }
  if (Found.size() > 1)
    std::sort(Partners.begin(), Partners.end());
  return Partners;
}

// The records of the runs of A that met B, or of every run when B is of A's
// own class; when they are more than B's runs, those of them that meet one
// of B's runs, found from B's side, so that a patch of many records is not
// walked once for each of its many small partners.
const std::vector<int>& TOverlapSearch::Candidates(int A, int B) {
  Tried.clear();
  const size_t PA = size_t(A), D = size_t(ClassOf[size_t(B)]);
  const bool Own = ClassOf[PA] == ClassOf[size_t(B)];
  size_t Lo[2], Hi[2];
  for (int Kind = 0; Kind < 2; ++Kind) {
    const size_t RunsFrom = Kind == 0 ? RunBegin[PA] : RunMid[PA];
    const size_t RunsTo = Kind == 0 ? RunMid[PA] : RunBegin[PA + 1];
    const size_t SegmentEnd = Kind == 0 ? Mid[PA] : Begin[PA + 1];
    TSpan Span = (Kind == 0 ? SolidSpan : EmptySpan)[D];
    if (Own && RunsTo > RunsFrom)
      Span = {0, static_cast<uint32_t>(RunsTo - RunsFrom - 1)};
    Lo[Kind] = Hi[Kind] = SegmentEnd;
    if (Span.Low <= Span.High) {
      Lo[Kind] = First[RunsFrom + Span.Low];
      Hi[Kind] = RunsFrom + Span.High + 1 < RunsTo ? First[RunsFrom + Span.High + 1] : SegmentEnd;
    }
  }
  if ((Hi[0] - Lo[0]) + (Hi[1] - Lo[1]) > RunBegin[size_t(B) + 1] - RunBegin[size_t(B)]) {
    CandidatesFromB(A, B);
  } else {
    for (int Kind = 0; Kind < 2; ++Kind)
      for (size_t K = Lo[Kind]; K < Hi[Kind]; ++K)
        Tried.push_back(Records.IdAt(K));
  }
  if (!std::is_sorted(Tried.begin(), Tried.end()))
    std::sort(Tried.begin(), Tried.end());
  return Tried;
}

void TOverlapSearch::CandidatesFromB(int A, int B) {
  const size_t PA = size_t(A), PB = size_t(B);
  if (Marked.size() < size_t(Store.RecordCount(A)))
    Marked.resize(size_t(Store.RecordCount(A)), false);
  auto Hit = [&](int I) {
    if (!Marked[size_t(I)]) {
      Marked[size_t(I)] = true;
      Tried.push_back(I);
    }
  };
  for (size_t R = RunBegin[PB]; R < RunBegin[PB + 1]; ++R) {
    Records.Search(Begin[PA], Mid[PA], Reach[R], Hit);
    if (R < RunMid[PB])
      Records.Search(Mid[PA], Begin[PA + 1], Reach[R], Hit);
  }
  for (int I : Tried)
    Marked[size_t(I)] = false;
}

// Record I of A is searched for among B's records of 1 byte or more and,
// unless it is a 0-byte record itself, among B's 0-byte records; every record
// whose reach meets its reach then overlaps it.
const std::vector<int>& TOverlapSearch::MatchesOf(int A, int I, int B) {
  Matches.clear();
  const size_t PB = size_t(B);
  TInterval Query = RecordReach(Store, A, I);
  auto Hit = [&](int J) { Matches.push_back(J); };
  Records.Search(Begin[PB], Mid[PB], Query, Hit);
  if (Store.DataSize(A, I) > 0)
    Records.Search(Mid[PB], Begin[PB + 1], Query, Hit);
  if (!std::is_sorted(Matches.begin(), Matches.end()))
    std::sort(Matches.begin(), Matches.end());
  return Matches;
}
