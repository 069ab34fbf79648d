// The overlap search's order of each patch's records and their union in
// runs, the classes of patches with one union, and the index of the runs
// that may meet another class's.
#include "OverlapSearch.h"

#include <limits>
#include <new>
#include <unordered_map>

#include "KeySort.h"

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
    const bool InOrder = OrderRecords(P, Reaches, Places);
    OrderBegin[size_t(P) + 1] = Order.size();
    AddRuns(P, Reaches, InOrder ? nullptr : Places.data());
  }
  RunBegin[Count] = Reach.size();
}

// Sets Reaches to the reaches of P's records and counts those of 1 byte or
// more. Returns true when they are all of 1 byte or more and in order;
// else Places holds the order, solid records first, and Order gets it.
bool TOverlapSearch::OrderRecords(int P, std::vector<TInterval>& Reaches,
                                  std::vector<uint32_t>& Places) {
  const size_t N = size_t(Store.RecordCount(P));
  Reaches.resize(N);
  bool InOrder = true;
  uint32_t SolidCount = 0;
  for (size_t J = 0; J < N; ++J) {
    Reaches[J] = ReachOf(P, static_cast<int>(J));
    bool IsSolid = Store.DataSize(P, static_cast<int>(J)) > 0;
    SolidCount += IsSolid;
    InOrder = InOrder && IsSolid && (J == 0 || Reaches[J - 1].From <= Reaches[J].From);
  }
  Solids[size_t(P)] = SolidCount;
  Places.clear();
  if (InOrder)
    return true;
  for (bool WantSolid : {true, false}) {
    auto From = Places.size();
    for (size_t J = 0; J < N; ++J)
      if ((Store.DataSize(P, static_cast<int>(J)) > 0) == WantSolid)
        Places.push_back(static_cast<uint32_t>(J));
    std::stable_sort(Places.begin() + std::ptrdiff_t(From), Places.end(),
                     [&](uint32_t X, uint32_t Y) { return Reaches[X].From < Reaches[Y].From; });
  }
  Order.insert(Order.end(), Places.begin(), Places.end());
  return false;
}

// The union of each kind of reach of P, its records taken in their order
// (Places, or as they stand when null): reaches that meet or touch are one
// run, so the runs of one kind of one patch never meet.
void TOverlapSearch::AddRuns(int P, const std::vector<TInterval>& Reaches,
                             const uint32_t* Places) {
  const size_t N = Reaches.size(), SolidCount = Solids[size_t(P)];
  RunBegin[size_t(P)] = Reach.size();
  for (size_t K = 0; K < N; ++K) {
    if (K == SolidCount)
      RunMid[size_t(P)] = Reach.size();
    TInterval Next = Reaches[Places ? Places[K] : K];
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

namespace {

// A run's key: its start plus 1 (0 to 2^32) in the top 33 bits, its number
// in the other 31.
constexpr unsigned NumberBits = 31;
constexpr uint64_t NumberMask = (uint64_t(1) << NumberBits) - 1;

}  // namespace

// The keys of all runs of every class (of the first member of each), in a
// radix sort: by start, and at one start by number.
std::vector<uint64_t> TOverlapSearch::RunKeysByStart() const {
  // Run numbers fit in 31 bits: a run takes a record, and a record at
  // least 8 bytes of the store and some 30 of this search, so 2^31 of them
  // would take 64 GiB first. Should a store ever hold that many, the
  // program ends as it does when memory runs out.
  if (Reach.size() > NumberMask)
    throw std::bad_alloc();
  std::vector<uint64_t> Keys;
  Keys.reserve(Reach.size());
  for (size_t C = 0; C + 1 < MemberBegin.size(); ++C) {
    size_t P = size_t(Members[MemberBegin[C]]);
    for (size_t R = RunBegin[P]; R < RunBegin[P + 1]; ++R)
      Keys.push_back((uint64_t(Reach[R].From + 1) << NumberBits) | R);
  }
  SortByTopBits(Keys, 64 - NumberBits);
  return Keys;
}

// The runs of every class by start: a run may meet another (of another
// class, or of the other kind) exactly when the next one starts inside it
// or one before it reaches it; those are indexed.
void TOverlapSearch::IndexClasses() {
  const size_t Classes = MemberBegin.size() - 1;
  const std::vector<uint64_t> Keys = RunKeysByStart();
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
