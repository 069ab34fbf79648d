// The plan of --apply and --undo.
#include "ApplyPlan.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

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
  if (Patch.Outside)
    Refuse(TRefusalCode::Outside);
  if (ChangesNothing(*Input.Store, Patch.Entry))
    Refuse(TRefusalCode::NoChange);
  if (Patch.Warned)
    Refuse(TRefusalCode::Warning);
}

// A record with bytes of a patch that the check could read, in the sweep
// for shared bytes.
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

// The first address of the overlap of A and B where their written bytes
// differ; End of the overlap when they agree throughout.
uint64_t FirstDifference(const TPlanInput& Input, const TSpan& A, const TSpan& B, uint64_t From,
                         uint64_t To) {
  const uint8_t* BytesA = Written(Input, A);
  const uint8_t* BytesB = Written(Input, B);
  for (uint64_t X = From; X < To; ++X)
    if (BytesA[X - A.Start] != BytesB[X - B.Start])
      return X;
  return To;
}

std::vector<TSpan> Spans(const TPlanInput& Input) {
  std::vector<TSpan> List;
  const TPReader& Store = *Input.Store;
  for (size_t I = 0; I < Input.Patches.size(); ++I) {
    const TPlanPatch& Patch = Input.Patches[I];
    if (!Checked(Patch))
      continue;
    for (int J = 0; J < Store.RecordCount(Patch.Entry); ++J) {
      uint64_t Start = Store.RecordAddress(Patch.Entry, J);
      uint64_t Size = uint64_t(Store.DataSize(Patch.Entry, J));
      if (Size > 0)
        List.push_back(TSpan{Start, Start + Size, int(I), J});
    }
  }
  std::stable_sort(List.begin(), List.end(),
                   [](const TSpan& A, const TSpan& B) { return A.Start < B.Start; });
  return List;
}

// The pairs that share a byte (apply: with different new bytes) and the
// patches whose own records write different bytes to one byte: one sweep
// over the records in address order, with the records still open at each
// start.
void SharedBytes(const TPlanInput& Input, std::vector<TRefusal>& Self, std::vector<TRefusal>& Pairs) {
  std::vector<TSpan> Open;
  std::set<std::pair<int, int>> PairsSeen;
  std::set<int> SelfSeen;
  for (const TSpan& S : Spans(Input)) {
    std::erase_if(Open, [&](const TSpan& O) { return O.End <= S.Start; });
    for (const TSpan& O : Open) {
      const uint64_t To = std::min(O.End, S.End);
      const bool SamePatch = O.Patch == S.Patch;
      if (!SamePatch && Input.Mode == TApplyMode::Undo) {
        if (PairsSeen.insert({std::min(O.Patch, S.Patch), std::max(O.Patch, S.Patch)}).second)
          Pairs.push_back(Reason(TRefusalCode::Overlap, std::min(O.Patch, S.Patch),
                                   std::max(O.Patch, S.Patch), -1, uint32_t(S.Start)));
        continue;
      }
      if (SamePatch ? SelfSeen.count(S.Patch) > 0
                    : PairsSeen.count({std::min(O.Patch, S.Patch), std::max(O.Patch, S.Patch)}) > 0)
        continue;
      const uint64_t At = FirstDifference(Input, O, S, S.Start, To);
      if (At == To)
        continue;
      if (SamePatch) {
        SelfSeen.insert(S.Patch);
        Self.push_back(Reason(TRefusalCode::SelfConflict, S.Patch, -1, -1, uint32_t(At)));
      } else {
        PairsSeen.insert({std::min(O.Patch, S.Patch), std::max(O.Patch, S.Patch)});
        Pairs.push_back(Reason(TRefusalCode::Conflict, std::min(O.Patch, S.Patch),
                                 std::max(O.Patch, S.Patch), -1, uint32_t(At)));
      }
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
  std::stable_sort(Plan.Records.begin(), Plan.Records.end(),
                   [](const TPlacedRecord& A, const TPlacedRecord& B) { return A.Start < B.Start; });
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
  }
  return "";
}

TApplyPlan PlanChange(const TPlanInput& Input) {
  TApplyPlan Plan;
  if (Input.FirmwareWarned)
    Plan.Refusals.push_back(Reason(TRefusalCode::Warning));
  std::vector<TRefusal> Self, Pairs;
  SharedBytes(Input, Self, Pairs);
  std::sort(Pairs.begin(), Pairs.end(), [](const TRefusal& A, const TRefusal& B) {
    return std::pair(A.Patch, A.Other) < std::pair(B.Patch, B.Other);
  });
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
  Plan.Refusals.insert(Plan.Refusals.end(), Pairs.begin(), Pairs.end());
  PlaceRecords(Input, Plan);
  return Plan;
}
