// The plan of --apply and --undo.
#include "ApplyPlan.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

#include "AddressIndex.h"

namespace {

TRefusal Reason(TRefusalCode Code, int Patch = -1, int Other = -1, int Record = -1,
                uint32_t Address = 0, std::string Path = {}) {
  return TRefusal{Code, Patch, Other, Record, Address, std::move(Path)};
}

// True when the check compared the patch's records: its file loaded
// without a message.
bool Checked(const TPlanPatch& Patch) {
  return Patch.Entry >= 0 && Patch.Status != TPatchStatus::Faulty &&
         Patch.Status != TPatchStatus::Unreadable;
}

// The old and new bytes of record J of store entry P.
const uint8_t* OldBytes(const TPReader& Store, int P, int J) {
  return reinterpret_cast<const uint8_t*>(Store.Records[size_t(P)][size_t(J)].data()) + 4;
}
const uint8_t* NewBytes(const TPReader& Store, int P, int J) {
  return OldBytes(Store, P, J) + Store.DataSize(P, J);
}

// True when no record of entry P changes a byte: none at all, only records
// of 0 bytes, or old bytes equal to new throughout.
bool ChangesNothing(const TPReader& Store, int P) {
  for (int J = 0; J < Store.RecordCount(P); ++J) {
    size_t Size = size_t(Store.DataSize(P, J));
    if (Size > 0 && std::memcmp(OldBytes(Store, P, J), NewBytes(Store, P, J), Size) != 0)
      return false;
  }
  return true;
}

// True when a record of entry P passes the top of the address space: it
// lies outside every firmware's, whether or not the check went as far as
// it (it stops at the first record of a patch whose data is not found).
bool PastAddressSpace(const TPReader& Store, int P) {
  for (int J = 0; J < Store.RecordCount(P); ++J)
    if (uint64_t(Store.RecordAddress(P, J)) + uint64_t(Store.DataSize(P, J)) > AddressSpaceEnd)
      return true;
  return false;
}

// The reasons that block patch I by itself.
void PatchRefusals(const TPlanInput& Input, int I, std::vector<TRefusal>& Refusals) {
  const TPlanPatch& Patch = Input.Patches[size_t(I)];
  auto Refuse = [&](TRefusalCode Code) { Refusals.push_back(Reason(Code, I)); };
  if (!Checked(Patch)) {
    Refuse(TRefusalCode::Faulty);
    return;
  }
  if (Patch.Status == TPatchStatus::NotFound)
    Refuse(TRefusalCode::NotFound);
  if (Patch.Outside || PastAddressSpace(*Input.Store, Patch.Entry))
    Refuse(TRefusalCode::Outside);
  if (ChangesNothing(*Input.Store, Patch.Entry))
    Refuse(TRefusalCode::NoChange);
  if (Patch.Warned)
    Refuse(TRefusalCode::Warning);
}

// A record with bytes of a patch that the check could read.
struct TSpan {
  uint64_t Start = 0;
  uint64_t End = 0;  // one past the last byte
  int Patch = 0;
  int Record = 0;
};

// The bytes a record writes: its new ones for apply, its old ones for undo.
const uint8_t* Written(const TPlanInput& Input, const TSpan& S) {
  const int Entry = Input.Patches[size_t(S.Patch)].Entry;
  return Input.Mode == TApplyMode::Apply ? NewBytes(*Input.Store, Entry, S.Record)
                                         : OldBytes(*Input.Store, Entry, S.Record);
}

// The records of patch I with bytes, by start address.
std::vector<TSpan> SpansOf(const TPlanInput& Input, int I) {
  std::vector<TSpan> List;
  const TPReader& Store = *Input.Store;
  const int Entry = Input.Patches[size_t(I)].Entry;
  for (int J = 0; J < Store.RecordCount(Entry); ++J) {
    uint64_t Start = Store.RecordAddress(Entry, J);
    uint64_t Size = uint64_t(Store.DataSize(Entry, J));
    if (Size > 0)
      List.push_back(TSpan{Start, Start + Size, I, J});
  }
  // By start, then in the patch's order: the order of a stable sort, at
  // the cost of a plain one.
  std::sort(List.begin(), List.end(), [](const TSpan& A, const TSpan& B) {
    return std::pair(A.Start, A.Record) < std::pair(B.Start, B.Record);
  });
  return List;
}

// The bytes that one patch's records write, merged into runs that share no
// byte; a run's bytes stand in the pool from Offset on. Where two records of
// the patch write different bytes to one byte, the first one's stay.
struct TRun {
  uint64_t Start = 0;
  uint64_t End = 0;
  int Patch = 0;
  size_t Offset = 0;
};

// The first address of [From, To) where Bytes (at Start) and Other (at
// OtherStart) differ; To when they agree throughout.
uint64_t FirstDifference(const uint8_t* Bytes, uint64_t Start, const uint8_t* Other,
                         uint64_t OtherStart, uint64_t From, uint64_t To) {
  for (uint64_t X = From; X < To; ++X)
    if (Bytes[X - Start] != Other[X - OtherStart])
      return X;
  return To;
}

// The stretches of bytes that one patch's own records write two ways, by
// start, none sharing or touching another; the patch's bytes there are
// none of its one choice, so any other patch that shares such a byte
// conflicts with it.
class TTwoWayBytes {
public:
  explicit TTwoWayBytes(size_t Patches) : Ranges(Patches) {}
  /// Adds [Start, End) for patch Patch, whose stretches come together.
  void Add(int Patch, uint64_t Start, uint64_t End) {
    if (Ranges[size_t(Patch)].second == 0)
      Ranges[size_t(Patch)].first = Stretches.size();
    Stretches.push_back({Start, End});
    Ranges[size_t(Patch)].second = Stretches.size();
  }
  /// Puts the stretches of patch Patch, the last one added, in order,
  /// merged.
  void Close(int Patch) {
    auto& [From, To] = Ranges[size_t(Patch)];
    if (To == 0)
      return;
    const auto Begin = Stretches.begin() + ptrdiff_t(From);
    std::sort(Begin, Stretches.end());
    auto Out = Begin;
    for (auto In = Begin; In != Stretches.end(); ++In) {
      if (Out != Begin && In->first <= (Out - 1)->second)
        (Out - 1)->second = std::max((Out - 1)->second, In->second);
      else
        *Out++ = *In;
    }
    Stretches.erase(Out, Stretches.end());
    To = Stretches.size();
  }
  /// The first byte of [From, To) that patch Patch writes two ways; To when
  /// none.
  uint64_t FirstIn(int Patch, uint64_t From, uint64_t To) const {
    const auto Begin = Stretches.begin() + ptrdiff_t(Ranges[size_t(Patch)].first);
    const auto End = Stretches.begin() + ptrdiff_t(Ranges[size_t(Patch)].second);
    const auto It = std::upper_bound(Begin, End, From, [](uint64_t X, const std::pair<uint64_t, uint64_t>& S) {
      return X < S.second;
    });
    return It == End ? To : std::min(To, std::max(From, It->first));
  }

private:
  std::vector<std::pair<uint64_t, uint64_t>> Stretches;
  // Per patch, its stretches (begin, end in Stretches); end 0 for none.
  std::vector<std::pair<size_t, size_t>> Ranges;
};

// Adds to TwoWay every stretch of [From, To) where Bytes (at Start) and Other
// (at OtherStart) differ; returns the first such byte, To when none.
uint64_t AddDifferences(const uint8_t* Bytes, uint64_t Start, const uint8_t* Other, uint64_t OtherStart,
                        uint64_t From, uint64_t To, int Patch, TTwoWayBytes& TwoWay) {
  uint64_t FirstAt = To;
  for (uint64_t X = FirstDifference(Bytes, Start, Other, OtherStart, From, To); X < To;) {
    FirstAt = std::min(FirstAt, X);
    uint64_t End = X + 1;
    while (End < To && Bytes[End - Start] != Other[End - OtherStart])
      ++End;
    TwoWay.Add(Patch, X, End);
    X = FirstDifference(Bytes, Start, Other, OtherStart, End, To);
  }
  return FirstAt;
}

// Merges the records of patch I into runs, appended to Runs with their bytes
// in Pool; the first byte its own records write two ways goes to Self, and
// every such byte to TwoWay. Where two records of the patch write different
// bytes to one byte, the first one's stay in the pool.
void MergeRuns(const TPlanInput& Input, int I, std::vector<TRun>& Runs, std::string& Pool,
               std::vector<TRefusal>& Self, TTwoWayBytes& TwoWay) {
  bool Conflicting = false;
  const size_t First = Runs.size();
  for (const TSpan& S : SpansOf(Input, I)) {
    const uint8_t* Bytes = Written(Input, S);
    const char* Text = reinterpret_cast<const char*>(Bytes);
    if (Runs.size() == First || S.Start >= Runs.back().End) {
      Runs.push_back(TRun{S.Start, S.End, I, Pool.size()});
      Pool.append(Text, size_t(S.End - S.Start));
      continue;
    }
    TRun& Last = Runs.back();
    const uint64_t Shared = std::min(S.End, Last.End);
    const uint64_t At = AddDifferences(reinterpret_cast<const uint8_t*>(Pool.data()) + Last.Offset,
                                       Last.Start, Bytes, S.Start, S.Start, Shared, I, TwoWay);
    if (At < Shared && !Conflicting) {
      Conflicting = true;
      Self.push_back(Reason(TRefusalCode::SelfConflict, I, -1, -1, uint32_t(At)));
    }
    if (S.End > Last.End) {
      Pool.append(Text + (Last.End - S.Start), size_t(S.End - Last.End));
      Last.End = S.End;
    }
  }
  TwoWay.Close(I);
}

// The pairs of patches found to share a byte, each once: a bit per pair,
// a patch's row of partners after it made when its first pair is found, so
// that a set of patches that all share one byte costs an eighth of a byte
// per pair, not a reason.
class TPairsFound {
public:
  explicit TPairsFound(size_t Patches) : Rows(Patches) {}
  /// Notes the pair A < B.
  void Note(int A, int B) {
    std::vector<uint64_t>& Row = Rows[size_t(A)];
    if (Row.empty())
      Row.resize((Rows.size() - size_t(A) + 63) / 64);
    const size_t Bit = size_t(B - A - 1);
    Row[Bit / 64] |= uint64_t(1) << (Bit % 64);
  }
  /// True when the pair A < B was noted.
  bool Has(int A, int B) const {
    const std::vector<uint64_t>& Row = Rows[size_t(A)];
    const size_t Bit = size_t(B - A - 1);
    return !Row.empty() && (Row[Bit / 64] >> (Bit % 64) & 1) != 0;
  }

private:
  std::vector<std::vector<uint64_t>> Rows;
};

// The first PairsKept pair reasons by their patches, kept while the search
// finds them in address order, and the count of all.
class TKeptPairs {
public:
  void Add(TRefusal Pair) {
    ++All;
    if (Kept.size() == PairsKept && !Before(Pair, Kept.front()))
      return;
    Kept.push_back(std::move(Pair));
    std::push_heap(Kept.begin(), Kept.end(), Before);
    if (Kept.size() > PairsKept) {
      std::pop_heap(Kept.begin(), Kept.end(), Before);
      Kept.pop_back();
    }
  }
  /// Appends the kept pairs in order, then a MorePairs reason for the rest.
  void AppendTo(std::vector<TRefusal>& Refusals) {
    std::sort_heap(Kept.begin(), Kept.end(), Before);
    Refusals.insert(Refusals.end(), Kept.begin(), Kept.end());
    if (All > Kept.size())
      Refusals.push_back(TRefusal{TRefusalCode::MorePairs, -1, -1, -1, 0, {}, All - Kept.size()});
  }

private:
  static bool Before(const TRefusal& A, const TRefusal& B) {
    return std::pair(A.Patch, A.Other) < std::pair(B.Patch, B.Other);
  }
  std::vector<TRefusal> Kept;  // a heap, the last in order on top
  uint64_t All = 0;
};

// The pairs that share a byte (apply: with different new bytes, or a byte
// that either patch writes two ways itself) and the patches whose own
// records write different bytes to one byte. The records of each patch are
// merged into runs first, so that the sweep over all runs in address order
// meets at most one open run of each patch at a time.
void SharedBytes(const TPlanInput& Input, std::vector<TRefusal>& Self, TKeptPairs& Pairs) {
  std::vector<TRun> Runs;
  std::string Pool;
  TTwoWayBytes TwoWay(Input.Patches.size());
  for (int I = 0; I < int(Input.Patches.size()); ++I)
    if (Checked(Input.Patches[size_t(I)]))
      MergeRuns(Input, I, Runs, Pool, Self, TwoWay);
  // The runs of one patch share no start: by start, then patch, is the
  // order of the list.
  std::sort(Runs.begin(), Runs.end(), [](const TRun& A, const TRun& B) {
    return std::pair(A.Start, A.Patch) < std::pair(B.Start, B.Patch);
  });
  const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(Pool.data());
  std::vector<TRun> Open;
  TPairsFound Seen(Input.Patches.size());
  for (const TRun& S : Runs) {
    std::erase_if(Open, [&](const TRun& O) { return O.End <= S.Start; });
    for (const TRun& O : Open) {
      const std::pair<int, int> Pair(std::min(O.Patch, S.Patch), std::max(O.Patch, S.Patch));
      if (Seen.Has(Pair.first, Pair.second))
        continue;
      const uint64_t To = std::min(O.End, S.End);
      const uint64_t At =
          Input.Mode == TApplyMode::Undo
              ? S.Start
              : std::min({FirstDifference(Bytes + O.Offset, O.Start, Bytes + S.Offset, S.Start, S.Start, To),
                          TwoWay.FirstIn(O.Patch, S.Start, To), TwoWay.FirstIn(S.Patch, S.Start, To)});
      if (At == To)
        continue;
      Seen.Note(Pair.first, Pair.second);
      Pairs.Add(Reason(Input.Mode == TApplyMode::Undo ? TRefusalCode::Overlap : TRefusalCode::Conflict,
                             Pair.first, Pair.second, -1, uint32_t(At)));
    }
    Open.push_back(S);
  }
}

// The records of the patches that go in and of those in place, by address.
void PlaceRecords(const TPlanInput& Input, TApplyPlan& Plan) {
  const TPReader& Store = *Input.Store;
  const bool Apply = Input.Mode == TApplyMode::Apply;
  auto Place = [&](int I, bool Write) {
    const int P = Input.Patches[size_t(I)].Entry;
    for (int J = 0; J < Store.RecordCount(P); ++J) {
      const uint32_t Size = uint32_t(Store.DataSize(P, J));
      if (Size == 0)
        continue;
      const uint8_t* Target = Apply ? NewBytes(Store, P, J) : OldBytes(Store, P, J);
      const uint8_t* Now = Write ? (Apply ? OldBytes(Store, P, J) : NewBytes(Store, P, J)) : Target;
      Plan.Records.push_back(TPlacedRecord{Store.RecordAddress(P, J), Size, Now, Target, Write, I, J});
    }
  };
  for (int I : Plan.Written)
    Place(I, true);
  for (int I : Plan.InPlace)
    Place(I, false);
  // By start, then in the order they were placed in.
  std::sort(Plan.Records.begin(), Plan.Records.end(), [](const TPlacedRecord& A, const TPlacedRecord& B) {
    return std::tuple(A.Start, !A.Write, A.Patch, A.Record) < std::tuple(B.Start, !B.Write, B.Patch, B.Record);
  });
}

}  // namespace

std::string_view ModeName(TApplyMode Mode) { return Mode == TApplyMode::Apply ? "apply" : "undo"; }

std::string_view RefusalCodeName(TRefusalCode Code) {
  switch (Code) {
  case TRefusalCode::Faulty: return "faulty";
  case TRefusalCode::NotFound: return "not-found";
  case TRefusalCode::Outside: return "outside";
  case TRefusalCode::NoChange: return "no-change";
  case TRefusalCode::SelfConflict: return "self-conflict";
  case TRefusalCode::Conflict: return "conflict";
  case TRefusalCode::Overlap: return "overlap";
  case TRefusalCode::Warning: return "warning";
  case TRefusalCode::ImageMismatch: return "image-mismatch";
  case TRefusalCode::EmptySet: return "empty-set";
  case TRefusalCode::MorePairs: return "more-pairs";
  }
  return "";
}

TApplyPlan PlanChange(const TPlanInput& Input) {
  TApplyPlan Plan;
  if (Input.FirmwareWarned)
    Plan.Refusals.push_back(Reason(TRefusalCode::Warning));
  std::vector<TRefusal> Self;
  TKeptPairs Pairs;
  SharedBytes(Input, Self, Pairs);
  const TPatchStatus Writes = Input.Mode == TApplyMode::Apply ? TPatchStatus::NotSet : TPatchStatus::Set;
  for (int I = 0; I < int(Input.Patches.size()); ++I) {
    PatchRefusals(Input, I, Plan.Refusals);
    for (const TRefusal& R : Self)
      if (R.Patch == I)
        Plan.Refusals.push_back(R);
    const TPlanPatch& Patch = Input.Patches[size_t(I)];
    if (Patch.Status == TPatchStatus::NotSet || Patch.Status == TPatchStatus::Set)
      (Patch.Status == Writes ? Plan.Written : Plan.InPlace).push_back(I);
  }
  for (const std::string& Folder : Input.EmptyFolders)
    Plan.Refusals.push_back(Reason(TRefusalCode::EmptySet, -1, -1, -1, 0, Folder));
  if (Input.Patches.empty() && Input.EmptyFolders.empty())
    Plan.Refusals.push_back(Reason(TRefusalCode::EmptySet));
  Pairs.AppendTo(Plan.Refusals);
  PlaceRecords(Input, Plan);
  return Plan;
}
