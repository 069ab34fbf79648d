// The overlap search: per patch its records in order of reach and their
// union, the classes of patches with one union, the runs that may meet
// another class's, and the search from A's runs.
#include "OverlapSearch.h"

#include <limits>
#include <new>
#include <unordered_map>

#include "KeySort.h"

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
  Indexes.resize(size_t(Store.PatchCount()));
  Indexed.assign(size_t(Store.PatchCount()), false);
}

int TOverlapSearch::RecordAt(int P, size_t K) const {
  size_t At = OrderBegin[size_t(P)];
  return At == OrderBegin[size_t(P) + 1] ? static_cast<int>(K) : static_cast<int>(Order[At + K]);
}

// Records of a patch that are all of 1 byte or more and stand in address
// order already, as in most patch files, need no order of their own.
void TOverlapSearch::IndexRecords() {
  const size_t Count = size_t(Store.PatchCount());
  OrderBegin.assign(Count + 1, 0);
  Solids.assign(Count, 0);
  RunBegin.assign(Count + 1, 0);
  RunMid.assign(Count, 0);
  size_t Total = 0;
  for (int P = 0; P < Store.PatchCount(); ++P)
    Total += size_t(Store.RecordCount(P));
  Reach.reserve(Total);
  First.reserve(Total);
  std::vector<TInterval> Reaches;
  std::vector<uint32_t> Places;
  for (int P = 0; P < Store.PatchCount(); ++P) {
    const size_t N = size_t(Store.RecordCount(P));
    Reaches.resize(N);
    bool InOrder = true;
    uint32_t SolidCount = 0;
    for (size_t J = 0; J < N; ++J) {
      Reaches[J] = RecordReach(Store, P, static_cast<int>(J));
      bool IsSolid = Store.DataSize(P, static_cast<int>(J)) > 0;
      SolidCount += IsSolid;
      InOrder = InOrder && IsSolid && (J == 0 || Reaches[J - 1].From <= Reaches[J].From);
    }
    Places.clear();
    if (!InOrder) {
      for (bool WantSolid : {true, false}) {
        auto From = Places.size();
        for (size_t J = 0; J < N; ++J)
          if ((Store.DataSize(P, static_cast<int>(J)) > 0) == WantSolid)
            Places.push_back(static_cast<uint32_t>(J));
        std::stable_sort(Places.begin() + std::ptrdiff_t(From), Places.end(),
                         [&](uint32_t X, uint32_t Y) { return Reaches[X].From < Reaches[Y].From; });
      }
      Order.insert(Order.end(), Places.begin(), Places.end());
    }
    OrderBegin[size_t(P) + 1] = Order.size();
    Solids[size_t(P)] = SolidCount;
    RunBegin[size_t(P)] = Reach.size();
    // The union of each kind of reach: reaches that meet or touch are one
    // run, so the runs of one kind of one patch never meet.
    for (size_t K = 0; K < N; ++K) {
      if (K == SolidCount)
        RunMid[size_t(P)] = Reach.size();
      TInterval Next = Reaches[InOrder ? K : Places[K]];
      if (K == 0 || K == SolidCount || Next.From > Reach.back().To + 1) {
        Reach.push_back(Next);
        First.push_back(static_cast<uint32_t>(K));
      } else {
        Reach.back().To = std::max(Reach.back().To, Next.To);
      }
    }
    if (SolidCount == N)
      RunMid[size_t(P)] = Reach.size();
  }
  RunBegin[Count] = Reach.size();
}

// The patch of run R: a search of RunBegin, which stays in the cache where a
// table of each run's patch would not.
int TOverlapSearch::RunOwner(size_t R) const {
  return static_cast<int>(std::upper_bound(RunBegin.begin(), RunBegin.end(), R) -
                          RunBegin.begin()) -
         1;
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

// Patches are looked up by a hash of their runs; each joins the first class
// of its hash whose union equals its own. Classes are numbered in the order
// of their first members.
void TOverlapSearch::FormClasses() {
  const int Count = Store.PatchCount();
  std::unordered_map<uint64_t, int> LatestOfHash;
  std::vector<int> FirstMember,
      SameHash;  // per class: its first member, the class before of its hash
  ClassOf.assign(size_t(Count), -1);
  for (int P = 0; P < Count; ++P) {
    uint64_t Hash = Mix(0, RunMid[size_t(P)] - RunBegin[size_t(P)]);
    for (size_t R = RunBegin[size_t(P)]; R < RunBegin[size_t(P) + 1]; ++R)
      Hash = Mix(Mix(Hash, uint64_t(Reach[R].From)), uint64_t(Reach[R].To));
    auto Latest = LatestOfHash.try_emplace(Hash, -1).first;
    int Class = -1;
    for (int C = Latest->second; C >= 0 && Class < 0; C = SameHash[size_t(C)])
      if (SameUnion(FirstMember[size_t(C)], P))
        Class = C;
    if (Class < 0) {
      Class = static_cast<int>(FirstMember.size());
      FirstMember.push_back(P);
      SameHash.push_back(Latest->second);
      Latest->second = Class;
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

// All runs of every class by start, in a radix sort of keys that hold the
// start plus 1 (0 to 2^32) in their top 33 bits and the run's number in the
// other 31. A run may meet another (of another class, or of the other kind)
// exactly when the next one starts inside it or one before it reaches it.
void TOverlapSearch::IndexClasses() {
  constexpr unsigned NumberBits = 31;
  constexpr uint64_t NumberMask = (uint64_t(1) << NumberBits) - 1;
  const size_t Classes = MemberBegin.size() - 1;
  // Run numbers fit in 31 bits: a run takes a record, and a record at
  // least 8 bytes of the store and some 30 of this search, so 2^31 of them
  // would take 64 GiB first. Should a store ever hold that many, the
  // program ends as it does when memory runs out.
  if (Reach.size() > NumberMask)
    throw std::bad_alloc();
  std::vector<uint64_t> Keys;
  Keys.reserve(Reach.size());
  for (size_t C = 0; C < Classes; ++C) {
    size_t P = size_t(Members[MemberBegin[C]]);
    for (size_t R = RunBegin[P]; R < RunBegin[P + 1]; ++R)
      Keys.push_back((uint64_t(Reach[R].From + 1) << NumberBits) | R);
  }
  SortByTopBits(Keys, 64 - NumberBits);
  Shared.assign(Reach.size(), false);
  Place.assign(Reach.size(), 0);
  int64_t Furthest = std::numeric_limits<int64_t>::min();
  for (size_t K = 0; K < Keys.size(); ++K) {
    const size_t R = size_t(Keys[K] & NumberMask);
    const TInterval Run = Reach[R];
    int64_t NextFrom = K + 1 < Keys.size() ? int64_t(Keys[K + 1] >> NumberBits) - 1
                                           : std::numeric_limits<int64_t>::max();
    const bool Meets = Furthest >= Run.From || NextFrom <= Run.To;
    Furthest = std::max(Furthest, Run.To);
    if (Meets) {
      Shared[R] = true;
      if (R < RunMid[size_t(RunOwner(R))]) {
        Place[R] = static_cast<uint32_t>(Solid.Size());
        Solid.Add(Run, static_cast<int>(R));
      } else {
        Empty.Add(Run, static_cast<int>(R));
      }
    }
  }
  Solid.CloseSegment();
  Empty.CloseSegment();
  Reached.resize(Solid.Size());
  Furthest = std::numeric_limits<int64_t>::min();
  for (size_t K = 0; K < Solid.Size(); ++K)
    Reached[K] = Furthest = std::max(Furthest, Solid.At(K).To);
  Seen.assign(Classes, -1);
  Met.resize(Classes);
}

// Runs of one reach that stand side by side in the index of solid runs are
// a bundle; bundles of the same classes in the same order are of one kind,
// told by a hash of their classes (bundles of one hash but other classes
// are kinds of their own). Each bundle also notes which of its runs are of
// classes that the bundle before it has not: the entries of a table that
// patches each change but for an entry or two are bundles of other kinds,
// and still the next one brings few classes that the last did not.
void TOverlapSearch::FormBundles() {
  std::unordered_map<uint64_t, uint32_t> KindOfHash;
  const size_t Size = Solid.Size();
  PlaceClass.resize(Size);
  for (size_t K = 0; K < Size; ++K)
    PlaceClass[K] = ClassOf[size_t(RunOwner(size_t(Solid.IdAt(K))))];
  BundleOf.resize(Size);
  for (size_t K = 0; K < Size;) {
    size_t End = K + 1;
    while (End < Size && Solid.At(End).From == Solid.At(K).From &&
           Solid.At(End).To == Solid.At(K).To)
      ++End;
    const uint32_t Bundle = static_cast<uint32_t>(BundleBegin.size());
    BundleBegin.push_back(static_cast<uint32_t>(K));
    uint64_t Hash = 0;
    for (size_t Q = K; Q < End; ++Q) {
      BundleOf[Q] = Bundle;
      Hash = Mix(Hash, uint64_t(PlaceClass[Q]));
    }
    auto Kind = KindOfHash.try_emplace(Hash, static_cast<uint32_t>(KindFirst.size())).first;
    if (Kind->second == KindFirst.size() || !SameBundle(KindFirst[Kind->second], K, End)) {
      Kind->second = static_cast<uint32_t>(KindFirst.size());
      KindFirst.push_back(Bundle);
    }
    BundleKind.push_back(Kind->second);
    K = End;
  }
  BundleBegin.push_back(static_cast<uint32_t>(Size));
  std::vector<uint32_t> InBundle(MemberBegin.size() - 1, 0);  // per class, 1 + its latest bundle
  FreshBegin.assign(1, 0);
  for (uint32_t Bundle = 0; Bundle + 1 < BundleBegin.size(); ++Bundle) {
    for (uint32_t K = BundleBegin[Bundle]; K < BundleBegin[Bundle + 1]; ++K) {
      uint32_t& Latest = InBundle[size_t(PlaceClass[K])];
      if (Bundle == 0 || Latest != Bundle)
        Fresh.push_back(static_cast<uint32_t>(PlaceClass[K]));
    }
    for (uint32_t K = BundleBegin[Bundle]; K < BundleBegin[Bundle + 1]; ++K)
      InBundle[size_t(PlaceClass[K])] = Bundle + 1;
    FreshBegin.push_back(static_cast<uint32_t>(Fresh.size()));
  }
  BundleMet.assign(BundleBegin.size() - 1, -1);
  KindMet.assign(KindFirst.size(), -1);
}



// True when the runs of Bundle and those at [K, End) of the index are of
// the same classes in the same order.
bool TOverlapSearch::SameBundle(uint32_t Bundle, size_t K, size_t End) const {
  const size_t From = BundleBegin[Bundle];
  if (BundleBegin[Bundle + 1] - From != End - K)
    return false;
  for (size_t Q = 0; Q < End - K; ++Q)
    if (PlaceClass[From + Q] != PlaceClass[K + Q])
      return false;
  return true;
}

// Calls Hit(R2) for the runs R2 of the index of solid runs that meet the
// solid run R, which stands in it too. Runs rarely reach far: those that
// start after R and meet it are the ones up to its end, and those before it
// are found by a walk back that stops where no run before reaches R; when
// that walk passes many runs that do not meet R, the index is searched
// instead (a run found twice counts once). With Skip, the runs are met a
// bundle at a time (MeetBundle), and only the classes not yet found are
// given, to Find.
template <class F, class G>
void TOverlapSearch::SearchSolid(size_t R, bool Skip, F& Hit, G& Find) {
  constexpr size_t MissLimit = 16;
  const size_t K = Place[R];
  const TInterval Run = Reach[R];
  // Meets the run at Q and gives the place where the walk goes on from:
  // with Skip, the end of its bundle in the walk's direction.
  auto Meet = [&](size_t Q, bool Back) {
    if (!Skip) {
      Hit(Solid.IdAt(Q));
      return Q;
    }
    const uint32_t Bundle = BundleOf[Q];
    MeetBundle(Bundle, Find);
    return size_t(Back ? BundleBegin[Bundle] : BundleBegin[Bundle + 1] - 1);
  };
  size_t Low = K, High = K;
  if (Skip) {
    Low = Meet(K, true);
    High = BundleBegin[BundleOf[K] + 1] - 1;
  }
  size_t Missed = 0;
  for (size_t Q = Low; Q-- > 0 && Reached[Q] >= Run.From;) {
    if (Solid.At(Q).To < Run.From) {
      if (++Missed > MissLimit) {
        Solid.Search(0, Solid.Size(), Run, Hit);
        return;
      }
    } else {
      Q = Meet(Q, true);
    }
  }
  for (size_t Q = High + 1; Q < Solid.Size() && Solid.At(Q).From <= Run.To; ++Q)
    Q = Meet(Q, false);
}

// Calls Find(C) for the classes C of Bundle that the partner search of the
// current patch may not have found yet. Once met, a bundle's classes are
// all found: the bundle is passed over when met again, and so is every
// bundle of its kind (copies of one patch, or of one table, meet each
// other's bundles at every record). A bundle's classes are those of the
// bundle before it, less some, and those of its fresh runs; so when a
// bundle a few places before it was met, only the classes of the fresh runs
// of the bundles between, and its own, can be new (the patch's own gap in a
// table passes over a bundle or two).
template <class F>
void TOverlapSearch::MeetBundle(uint32_t Bundle, F& Find) {
  constexpr uint32_t Reach = 8;  // bundles looked back at
  if (BundleMet[Bundle] == CurrentA)
    return;
  BundleMet[Bundle] = CurrentA;
  int& Kind = KindMet[BundleKind[Bundle]];
  if (Kind == CurrentA)
    return;
  Kind = CurrentA;
  const uint32_t Begin = BundleBegin[Bundle], End = BundleBegin[Bundle + 1];
  uint32_t Met = Bundle;
  while (Met > 0 && Bundle - Met < Reach && BundleMet[Met - 1] != CurrentA &&
         FreshBegin[Bundle + 1] - FreshBegin[Met - 1] < End - Begin)
    --Met;
  if (Met == 0 || BundleMet[Met - 1] != CurrentA ||
      FreshBegin[Bundle + 1] - FreshBegin[Met] >= End - Begin) {
    for (uint32_t Q = Begin; Q < End; ++Q)
      Find(PlaceClass[Q]);
    return;
  }
  // The runs of a bundle stand in the order of their classes.
  for (uint32_t N = FreshBegin[Met]; N < FreshBegin[Bundle]; ++N) {
    const int Class = static_cast<int>(Fresh[N]);
    uint32_t Low = Begin, High = End;
    while (Low < High) {
      uint32_t Middle = Low + (High - Low) / 2;
      if (PlaceClass[Middle] < Class)
        Low = Middle + 1;
      else
        High = Middle;
    }
    if (Low < End && PlaceClass[Low] == Class)
      Find(Class);
  }
  for (uint32_t N = FreshBegin[Bundle]; N < FreshBegin[Bundle + 1]; ++N)
    Find(static_cast<int>(Fresh[N]));
}

// A pair of patches overlaps exactly when the union of one's records of 1
// byte or more meets a union of the other's reaches: the unions are sets of
// addresses, so a shared address lies in a record of each. The runs of A's
// class are searched among those of the other classes. The other members of
// A's own class overlap A whenever it has a record of 1 byte or more.
const std::vector<int>& TOverlapSearch::PartnersOf(int A, bool ForRecordPairs) {
  Partners.clear();
  Found.clear();
  if (Store.PatchCount() < 2)
    return Partners;
  CurrentA = A;
  Meetings.clear();
  // Bundles serve the search without record pairs alone.
  if (!ForRecordPairs && BundleBegin.empty())
    FormBundles();
  const int Own = ClassOf[size_t(A)];
  const size_t P = size_t(Members[MemberBegin[size_t(Own)]]);
  // Notes class D as found; false for A's own.
  auto Find = [&](int D) {
    if (D == Own)
      return false;
    if (Seen[size_t(D)] != A) {
      Seen[size_t(D)] = A;
      Met[size_t(D)] = TMet();
      Found.push_back(D);
    }
    return true;
  };
  for (size_t R = RunBegin[P]; R < RunBegin[P + 1]; ++R) {
    if (!Shared[R])
      continue;
    const int Kind = R < RunMid[P] ? 0 : 1;
    const uint32_t K = static_cast<uint32_t>(R - (Kind == 0 ? RunBegin[P] : RunMid[P]));
    auto Hit = [&](int Other) {
      const size_t R2 = size_t(Other), Q = size_t(RunOwner(R2));
      const size_t D = size_t(ClassOf[Q]);
      if (!Find(int(D)) || !ForRecordPairs)
        return;
      const int OtherKind = R2 < RunMid[Q] ? 0 : 1;
      const uint32_t K2 = static_cast<uint32_t>(R2 - (OtherKind == 0 ? RunBegin[Q] : RunMid[Q]));
      TMet& Of = Met[D];
      Of.Runs[0][Kind].Take(K);
      Of.Runs[1][OtherKind].Take(K2);
      if (Of.Kept && Meetings.size() < Reach.size() + 4096) {
        Meetings.push_back({{K | uint32_t(Kind) << 31, K2 | uint32_t(OtherKind) << 31}, Of.Latest});
        Of.Latest = static_cast<int>(Meetings.size() - 1);
        ++Of.Count;
      } else {
        Of.Kept = false;
      }
    };
    if (Kind == 0) {
      SearchSolid(R, !ForRecordPairs, Hit, Find);
      Empty.Search(0, Empty.Size(), Reach[R], Hit);
    } else {
      Solid.Search(0, Solid.Size(), Reach[R], Hit);
    }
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
        Into.push_back({J, Kind == 0, To - First[R] == 1 ? Reach[R] : RecordReach(Store, P, J)});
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
      TriedA.push_back({I, Store.DataSize(A, I) > 0, RecordReach(Store, A, I)});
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
          Index.Add(RecordReach(Store, P, J), J);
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
