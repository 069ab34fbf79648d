// The search for overlapping records between the patches of a store, in the
// order of the plain pairwise search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "IntervalIndex.h"
#include "UPReader.h"

/// The addresses a record reaches: its range [s, s + n - 1] in 64-bit
/// arithmetic, or [S - 1, S] for a 0-byte record at S. Two records overlap
/// exactly when their reaches meet and they are not both 0-byte records.
TInterval RecordReach(const TPReader& Store, int P, int J);

/// The overlapping records of a store, asked for patch by patch: first the
/// partners of patch A (the later patches that overlap it), then the record
/// pairs of A with each partner. Memory is a few tens of bytes per record,
/// whatever the overlaps; nothing of the report is held.
///
/// Each patch's records are kept sorted by reach together with their union
/// (runs of addresses). Patches with the same union (copies of one patch,
/// patches that change the same table) form one class, searched once for
/// all. The partner search notes which runs of A meet each partner, so the
/// record pairs of a pair are looked for among those runs' records only.
class TOverlapSearch {
public:
  /// Indexes Store, which must stay unchanged while the search is used.
  explicit TOverlapSearch(const TPReader& Store);

  /// The patches after A that have a record overlapping one of A's, in
  /// ascending order. Valid until the next call.
  const std::vector<int>& PartnersOf(int A);

  /// Calls Pair(I, J) for each record I of A and record J of B that overlap,
  /// by I, then by J, until Pair returns false. B is one of the patches that
  /// the latest PartnersOf(A) gave.
  template <class F>
  void RecordPairs(int A, int B, F Pair) {
    for (int I : Candidates(A, B)) {
      for (int J : MatchesOf(A, I, B))
        if (!Pair(I, J))
          return;
    }
  }

private:
  // The runs of a class's union, by their position in its lists, that met a
  // partner: [Low, High], none when Low > High.
  struct TSpan {
    uint32_t Low = 1, High = 0;
    void Take(uint32_t K) {
      if (Low > High)
        Low = High = K;
      else
        High = K;
    }
  };

  void IndexRecords();
  void FormClasses();
  void IndexClasses();
  bool SameUnion(int P, int Q) const;
  void NoteRun(int D, bool Solid, uint32_t K);
  // The records of A that may overlap one of B: ascending.
  const std::vector<int>& Candidates(int A, int B);
  void CandidatesFromB(int A, int B);
  // The records of B that overlap record I of A: ascending.
  const std::vector<int>& MatchesOf(int A, int I, int B);

  const TPReader& Store;
  // Every patch's records by reach: patch P's records of 1 byte or more in
  // [Begin[P], Mid[P]) of Records, its 0-byte records in [Mid[P], Begin[P +
  // 1]); an item's id is the record's index.
  TIntervalIndex Records;
  std::vector<size_t> Begin, Mid;
  // The union of each kind of reach of patch P: runs RunBegin[P] to
  // RunMid[P] - 1 of the records of 1 byte or more, runs RunMid[P] to
  // RunBegin[P + 1] - 1 of the 0-byte ones. Run R spans Reach[R] and holds
  // the records from position First[R] of Records up to the next run's first
  // (or the end of its segment).
  std::vector<size_t> RunBegin, RunMid;
  std::vector<TInterval> Reach;
  std::vector<uint32_t> First;
  // Classes of patches with the same union: per patch its class, per class
  // its members in ascending order (Members[MemberBegin[C]] is the first)
  // and its runs, those of the first member.
  std::vector<int> ClassOf;
  std::vector<size_t> MemberBegin;
  std::vector<int> Members;
  // The runs of every class in two indexes, of 1-byte-or-more and of 0-byte
  // reaches; an item's id is the run's number. Shared: per run of the first
  // index, it meets one of another class there.
  TIntervalIndex Solid, Empty;
  std::vector<bool> Shared;
  // Per class, during PartnersOf(A): the latest A that found it, and the
  // runs of A's class that met it.
  std::vector<int> Seen;
  int CurrentA = -1;
  std::vector<TSpan> SolidSpan, EmptySpan;
  std::vector<int> Found;  // the classes found for A
  std::vector<int> Partners, Tried, Matches;
  std::vector<bool> Marked;  // per record of A, while CandidatesFromB runs
};
