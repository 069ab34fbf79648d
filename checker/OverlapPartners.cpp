// The overlap search's partner search: from the runs of a patch's class to
// the classes, and so the patches, whose runs they meet.
#include "OverlapSearch.h"

#include <unordered_map>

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
  SearchRunsOf(P, Own, ForRecordPairs);
  if (RunMid[P] > RunBegin[P])
    Found.push_back(Own);
  GatherPartners(A);
  return Partners;
}

// Finds the classes whose runs meet the shared runs of patch P, of class
// Own, for the partner search of CurrentA; with ForRecordPairs, notes the
// meetings too.
void TOverlapSearch::SearchRunsOf(size_t P, int Own, bool ForRecordPairs) {
  auto Find = [&](int D) { return FindClass(D, Own); };
  for (size_t R = RunBegin[P]; R < RunBegin[P + 1]; ++R) {
    if (!Shared[R])
      continue;
    const int Kind = R < RunMid[P] ? 0 : 1;
    const uint32_t K = static_cast<uint32_t>(R - (Kind == 0 ? RunBegin[P] : RunMid[P]));
    auto Hit = [&](int Other) {
      const size_t R2 = size_t(Other), Q = size_t(RunOwner(R2));
      const size_t D = size_t(ClassOf[Q]);
      if (Find(int(D)) && ForRecordPairs)
        NoteMeeting(Kind, K, R2, Q, D);
    };
    if (Kind == 0) {
      SearchSolid(R, !ForRecordPairs, Hit, Find);
      Empty.Search(0, Empty.Size(), Reach[R], Hit);
    } else {
      Solid.Search(0, Solid.Size(), Reach[R], Hit);
    }
  }
}

// Notes class D as found for CurrentA (its meetings cleared the first time);
// false for Own, CurrentA's own class.
bool TOverlapSearch::FindClass(int D, int Own) {
  if (D == Own)
    return false;
  if (Seen[size_t(D)] != CurrentA) {
    Seen[size_t(D)] = CurrentA;
    Met[size_t(D)] = TMet();
    Found.push_back(D);
  }
  return true;
}

// Partners: the members after A of the classes found, in ascending order.
void TOverlapSearch::GatherPartners(int A) {
  for (int D : Found) {
    auto From = Members.begin() + static_cast<std::ptrdiff_t>(MemberBegin[size_t(D)]);
    auto To = Members.begin() + static_cast<std::ptrdiff_t>(MemberBegin[size_t(D) + 1]);
    Partners.insert(Partners.end(), std::upper_bound(From, To, A), To);
  }
  if (Found.size() > 1)
    std::sort(Partners.begin(), Partners.end());
}

// Notes that run K of kind Kind of the patch searched met run R2 of patch Q,
// of class D: the runs' spans on both sides, and the meeting itself while
// D's are all kept and the store's run count (and a few more) is not passed.
void TOverlapSearch::NoteMeeting(int Kind, uint32_t K, size_t R2, size_t Q, size_t D) {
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
}
