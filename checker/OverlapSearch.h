// The search for overlapping records between the patches of a store, in the
// order of the plain pairwise search.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "IntervalIndex.h"
#include "RecordRange.h"
#include "UPReader.h"

/// The overlapping records of a store, asked for patch by patch: first the
/// partners of patch A (the later patches that overlap it), then the record
/// pairs of A with each partner. Memory is a few tens of bytes per record,
/// whatever the overlaps; nothing of the report is held.
///
/// Each patch's records are ordered by reach, and their union kept as runs
/// of addresses. Patches with the same union (copies of one patch, patches
/// that change the same table) form one class, searched once for all. Only
/// runs that may meet a run of another class are indexed and searched,
/// mostly by a walk through their neighbours in address order. For the
/// record pairs the partner search notes which runs of either patch met, so
/// a pair's records are looked for among those runs' records only; without
/// them, runs of one reach that several classes share are passed over once
/// met, so near copies of a patch cost about what copies cost.
class TOverlapSearch {
public:
  /// Indexes Store, which must stay unchanged while the search is used.
  explicit TOverlapSearch(const TPReader& Store);

  /// The patches after A that have a record overlapping one of A's, in
  /// ascending order. Valid until the next call. ForRecordPairs: the record
  /// pairs of A with them will be asked for.
  const std::vector<int>& PartnersOf(int A, bool ForRecordPairs);

  /// The callable that RecordPairs calls for each record pair, referred to
  /// by address, so that the record-pair search needs no template and
  /// stays in its source. It must outlive the call (a temporary lives
  /// through it).
  class TPairCall {
  public:
    template <class F>
      requires(!std::is_same_v<std::remove_cvref_t<F>, TPairCall>)
    TPairCall(F&& Pair)
        : Object(const_cast<void*>(static_cast<const void*>(&Pair))),
          Call([](void* O, int I, int J) { return bool((*static_cast<std::remove_reference_t<F>*>(O))(I, J)); }) {}
    bool operator()(int I, int J) const { return Call(Object, I, J); }

  private:
    void* Object;
    bool (*Call)(void*, int, int);
  };

  /// Calls Pair(I, J) for each record I of A and record J of B that overlap,
  /// by I, then by J, until Pair returns false. B is one of the patches that
  /// the latest PartnersOf(A, true) gave.
  void RecordPairs(int A, int B, TPairCall Pair);

private:
  // The runs of one kind of a patch, by their place in its list, that met
  // the other patch of a pair: [Low, High], none when Low > High.
  struct TSpan {
    uint32_t Low = 1, High = 0;
    void Take(uint32_t K) {
      if (Low > High) {
        Low = High = K;
      } else {
        Low = std::min(Low, K);
        High = std::max(High, K);
      }
    }
  };
  // Per class met by the patch searched: the spans of the runs of 1 byte or
  // more and of the 0-byte runs, on either side; and its latest meeting in
  // Meetings and their number, while every meeting of it is kept there.
  struct TMet {
    TSpan Runs[2][2];  // [side: 0 the patch searched, 1 the class met][kind: 0 solid]
    int Latest = -1;
    uint32_t Count = 0;
    bool Kept = true;
  };
  // Two runs that met: per side the run's place in its list, the top bit
  // telling a 0-byte run; and the meeting of the same class before it.
  struct TMeeting {
    uint32_t Run[2];
    int Before;
  };
  struct TCandidate {
    int Record;
    bool Solid;
    TInterval Reach;
  };

  // A record's reach (TRecordRange::Reach).
  TInterval ReachOf(int P, int J) const { return RecordRange(Store, P, J).Reach(); }
  static uint64_t Mix(uint64_t Hash, uint64_t Value) {
    Hash ^= Value + 0x9E3779B97F4A7C15u + (Hash << 6) + (Hash >> 2);
    return Hash * 0xFF51AFD7ED558CCDu;
  }

  // The record order and runs, the classes, the index of shared runs
  // (OverlapRuns.cpp).
  void IndexRecords();
  bool OrderRecords(int P, std::vector<TInterval>& Reaches, std::vector<uint32_t>& Places);
  void AddRuns(int P, const std::vector<TInterval>& Reaches, const uint32_t* Places);
  void FormClasses();
  std::vector<uint64_t> RunKeysByStart() const;
  void IndexClasses();
  bool SameUnion(int P, int Q) const;
  // The patch of run R: a search of RunBegin, which stays in the cache where
  // a table of each run's patch would not.
  int RunOwner(size_t R) const {
    return static_cast<int>(std::upper_bound(RunBegin.begin(), RunBegin.end(), R) -
                            RunBegin.begin()) -
           1;
  }
  // The record at place K of patch P's order.
  int RecordAt(int P, size_t K) const {
    size_t At = OrderBegin[size_t(P)];
    return At == OrderBegin[size_t(P) + 1] ? static_cast<int>(K) : static_cast<int>(Order[At + K]);
  }
  // The partner search (OverlapPartners.cpp).
  void FormBundles();
  bool SameBundle(uint32_t Bundle, size_t K, size_t End) const;
  template <class F, class G>
  void SearchSolid(size_t R, bool Skip, F& Hit, G& Find);
  template <class F>
  void MeetBundle(uint32_t Bundle, F& Find);
  void SearchRunsOf(size_t P, int Own, bool ForRecordPairs);
  bool FindClass(int D, int Own);
  void GatherPartners(int A);
  void NoteMeeting(int Kind, uint32_t K, size_t R2, size_t Q, size_t D);
  // The record-pair search (OverlapPairs.cpp).
  void Take(int P, size_t D, int Side, bool Whole, std::vector<TCandidate>& Into);
  bool FewCandidates(int A, int B);
  void CandidatesFromB(int A);
  const TIntervalIndex& IndexOf(int P);
  const std::vector<int>& MatchesOf(const TCandidate& I, int B);

  const TPReader& Store;
  // Patch P's records in order of reach, those of 1 byte or more (the first
  // Solids[P]) before the 0-byte ones: the record at place K is K itself
  // when OrderBegin[P] = OrderBegin[P + 1], else Order[OrderBegin[P] + K].
  std::vector<size_t> OrderBegin;
  std::vector<uint32_t> Order;
  std::vector<uint32_t> Solids;
  // The union of each kind of reach of patch P: runs RunBegin[P] to
  // RunMid[P] - 1 of the records of 1 byte or more, runs RunMid[P] to
  // RunBegin[P + 1] - 1 of the 0-byte ones. Run R spans Reach[R] and holds
  // the records from place First[R] up to the next run's first (or the end
  // of its kind).
  std::vector<size_t> RunBegin, RunMid;
  std::vector<TInterval> Reach;
  std::vector<uint32_t> First;
  // Classes of patches with the same union: per patch its class, per class
  // its members in ascending order (Members[MemberBegin[C]] is the first,
  // whose runs stand for the class's).
  std::vector<int> ClassOf;
  std::vector<size_t> MemberBegin;
  std::vector<int> Members;
  // Shared: per run of a class, it may meet a run of another class. Those
  // runs alone are in the two indexes, of the solid and of the 0-byte runs,
  // by start; an item's id is the run's number. A shared solid run R stands
  // at Place[R] of Solid, and Reached[K] is the furthest end of the runs up
  // to place K.
  std::vector<bool> Shared;
  TIntervalIndex Solid, Empty;
  std::vector<uint32_t> Place;
  std::vector<int64_t> Reached;
  // The bundles of Solid: per place its bundle, per bundle where it begins
  // (and one more, the end) and its kind, per kind its first bundle. Per
  // bundle, the classes of its runs that the bundle before it in the index
  // has not: Fresh[FreshBegin[B]] to Fresh[FreshBegin[B + 1] - 1].
  std::vector<uint32_t> BundleOf, BundleBegin, BundleKind, KindFirst;
  std::vector<int> PlaceClass;  // per place of Solid, the class of its run
  std::vector<uint32_t> FreshBegin, Fresh;
  // The latest patch whose partner search met each bundle, and each kind:
  // every class of that bundle (of a bundle of that kind) is found for it.
  std::vector<int> BundleMet, KindMet;
  // Per class, during PartnersOf(A): the latest A that found it, and the
  // runs that met.
  std::vector<int> Seen;
  std::vector<TMet> Met;
  // The meetings of the partner search of A with record pairs, as many as
  // the store has runs (and a few more); the classes met after those use
  // their spans.
  std::vector<TMeeting> Meetings;
  std::vector<uint32_t> Picked;  // the runs of one kind that Take takes
  std::vector<int> Found;  // the classes found for A
  int CurrentA = -1;
  std::vector<int> Partners, Matches;
  std::vector<TCandidate> TriedA, TriedB;
  std::vector<bool> Marked;  // per record of A, while CandidatesFromB runs
  // Per patch, made when first needed: its records by reach, those of 1 byte
  // or more in [0, Solids[P]), the 0-byte ones after.
  std::vector<TIntervalIndex> Indexes;
  std::vector<bool> Indexed;
};
