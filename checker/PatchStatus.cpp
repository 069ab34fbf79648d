// The patch status check.
#include "PatchStatus.h"

#include <new>
#include <string_view>

#include "KeySort.h"

// The buffers keep their storage from record to record; resize only grows
// it when a record is longer than any before.
void CheckRecord(TCheck& Check, int P, int J, TRecordMatch& Match) {
  const TPReader& Store = Check.Store;
  TWorkBuffers& Work = Check.Work;
  size_t Size = static_cast<size_t>(Store.DataSize(P, J));
  Work.Fw.resize(Size);
  Work.Old.resize(Size);
  Work.New.resize(Size);
  Match.RangeMark = ' ';
  if (Size == 0)
    return;
  Check.Reader.ReadRange(Store.RecordAddress(P, J), static_cast<uint32_t>(Size), Work.Fw.data(),
                         Match.RangeMark);
  Store.OldData(P, J, Work.Old.data());
  Store.NewData(P, J, Work.New.data());
  for (size_t K = 0; K < Size && (Match.Old || Match.New); ++K) {
    if (Work.Fw[K] != Work.Old[K])
      Match.Old = false;
    if (Work.Fw[K] != Work.New[K])
      Match.New = false;
  }
}

namespace {

// Compares record J of patch P, whose number is G, and keeps what it gave.
void CheckNumbered(TCheck& Check, size_t G, int P, int J, TRecordChecks& Checks) {
  TRecordMatch Match;
  CheckRecord(Check, P, J, Match);
  Checks.Flags[G] = static_cast<uint8_t>((Match.Old ? OldFound : 0) | (Match.New ? NewFound : 0) |
                                         (Match.RangeMark != ' ' ? OutsideMark : 0));
  if (Check.FullReport && !Match.Old && !Match.New) {
    const std::vector<uint8_t>& Fw = Check.Work.Fw;
    Checks.FwSlot[G] = static_cast<uint32_t>(Checks.FwBytes.Count());
    Checks.FwBytes.Add(std::string_view(reinterpret_cast<const char*>(Fw.data()), Fw.size()));
  }
}

// True when the records of the wanted patches, patch after patch, already
// stand in the order of their addresses (a single patch usually does).
bool InAddressOrder(const TPReader& Store, const std::vector<bool>& Wanted) {
  uint32_t Last = 0;
  for (int P = 0; P < Store.PatchCount(); ++P) {
    if (!Wanted[size_t(P)])
      continue;
    for (int J = 0; J < Store.RecordCount(P); ++J) {
      uint32_t Address = Store.RecordAddress(P, J);
      if (Address < Last)
        return false;
      Last = Address;
    }
  }
  return true;
}

}  // namespace

// Each record is judged by itself, in the order of the 4 KiB pages of the
// addresses, so that the firmware is read front to back however the patches
// lie (its bytes come through a cache of 4 KiB pages); the records of one
// page in the order of their numbers, so that many patches over one table are
// each read through in turn, not all of them at every address. What a
// patch's records give together follows from their own results: the flags
// only ever clear, so carrying them from record to record is the AND of the
// records' own flags, and a record's mark does not depend on the flags at
// all.
void CheckRecords(TCheck& Check, const std::vector<bool>& Wanted, TRecordChecks& Checks) {
  const TPReader& Store = Check.Store;
  size_t Total = Checks.Numbers.Total();
  Checks.Flags.assign(Total, 0);
  if (Check.FullReport)
    Checks.FwSlot.assign(Total, NoFwBytes);

  // Address in the top half of each key, the record's number in the bottom,
  // so the numbers must fit in 32 bits, and below NoFwBytes. They do: a record
  // takes at least 8 bytes of the store (its four address bytes and its end
  // offset), so 2^32 of them would take 32 GiB before this sweep adds a key
  // and a flag for each. Should a store ever hold that many, the program ends
  // as it does when memory runs out.
  constexpr uint64_t MaxRecords = uint64_t(NoFwBytes);
  if (uint64_t(Total) >= MaxRecords)
    throw std::bad_alloc();
  if (InAddressOrder(Store, Wanted)) {
    for (int P = 0; P < Store.PatchCount(); ++P)
      if (Wanted[size_t(P)])
        for (int J = 0; J < Store.RecordCount(P); ++J)
          CheckNumbered(Check, Checks.Numbers.FirstOf(P) + size_t(J), P, J, Checks);
    return;
  }
  std::vector<uint64_t> Keys;
  Keys.reserve(Total);
  for (int P = 0; P < Store.PatchCount(); ++P) {
    if (!Wanted[size_t(P)])
      continue;
    for (int J = 0; J < Store.RecordCount(P); ++J) {
      uint64_t G = Checks.Numbers.FirstOf(P) + size_t(J);
      Keys.push_back((uint64_t(Store.RecordAddress(P, J)) << 32) | G);
    }
  }
  SortByTopBits(Keys, 20);  // the page of the address
  for (uint64_t Key : Keys) {
    size_t G = static_cast<size_t>(Key & 0xFFFFFFFF);
    int P = 0, J = 0;
    Checks.Numbers.Find(G, P, J);
    CheckNumbered(Check, G, P, J, Checks);
  }
}

TStatusMark PatchStatus(const TPReader& Store, int P, const TRecordChecks& Checks) {
  size_t First = Checks.Numbers.FirstOf(P);
  bool OldMatch = true, NewMatch = true;
  TStatusMark Result;
  for (int J = 0; J < Store.RecordCount(P); ++J) {
    uint8_t Flags = Checks.Flags[First + size_t(J)];
    OldMatch = OldMatch && (Flags & OldFound);
    NewMatch = NewMatch && (Flags & NewFound);
    Result.Outside = Result.Outside || (Flags & OutsideMark);
    if (!OldMatch && !NewMatch)
      break;
  }
  Result.Status = OldMatch ? TPatchStatus::NotSet
                  : NewMatch ? TPatchStatus::Set
                             : TPatchStatus::NotFound;
  return Result;
}

namespace {

// Record J of the source's patch. Where the firmware holds its old or new
// bytes, those are its firmware bytes; else the check kept them.
TRecordResult RecordAt(const void* Of, size_t Index) {
  const TRecordSource& Source = *static_cast<const TRecordSource*>(Of);
  const TPReader& Store = Source.Store;
  const int P = Source.P, J = static_cast<int>(Index);
  const size_t G = Source.Checks.Numbers.FirstOf(P) + Index;
  const uint8_t Flags = Source.Checks.Flags[G];
  const size_t Size = static_cast<size_t>(Store.DataSize(P, J));
  TRecordResult Record;
  Record.Address = Store.RecordAddress(P, J);
  Record.Old = {Store.OldBytes(P, J), Size};
  Record.New = {Store.NewBytes(P, J), Size};
  Record.Status = Flags & OldFound   ? TPatchStatus::NotSet
                  : Flags & NewFound ? TPatchStatus::Set
                                     : TPatchStatus::NotFound;
  Record.Outside = Flags & OutsideMark;
  if (Flags & (OldFound | NewFound)) {
    Record.Firmware = Flags & OldFound ? Record.Old : Record.New;
  } else {
    std::string_view Bytes = Source.Checks.FwBytes[Source.Checks.FwSlot[G]];
    Record.Firmware = {reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()};
  }
  return Record;
}

}  // namespace

TRecordResults TRecordSource::Results() const {
  return TRecordResults(static_cast<size_t>(Store.RecordCount(P)), RecordAt, this);
}
