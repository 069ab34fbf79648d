// The check task and the patch status check.
#include <memory>
#include <string>

#include "Conflicts.h"
#include "KeySort.h"
#include "OsLayer.h"
#include "Tervik.h"
#include "UShared.h"

std::vector<uint8_t> FwBuffer;
std::vector<uint8_t> OldBuffer;
std::vector<uint8_t> NewBuffer;

namespace {

constexpr std::string_view Legend =
    "\r\n"
    "Marking (statuses of patches):\r\n"
    "  [< ] - patch is out of firmware's address space\r\n"
    "         (patch status cannot be define exactly)\r\n"
    "  [ -] - patch data found in firmware, but patch is not set\r\n"
    "  [ +] - patch data found in firmware, and patch is set\r\n"
    "  [ X] - error in patch!\r\n"
    "  [ ?] - patch data not found in firmware!!!\r\n";

// The size line that completes a "-" or "+" detail line.
void WriteSizeLine(uint32_t Address, int Size) {
  os::WriteLine(" address: " + HexDWord(Address) + ", size: " +
                HexDWord(static_cast<uint32_t>(Size)));
}

// The detail group of a patch whose data was not found: every record judged
// by itself.
void WriteRecordDetails(int P, const TRecordChecks& Checks) {
  const TPReader& Store = *PatchStore;
  size_t First = Checks.Numbers.FirstOf(P);
  for (int J = 0; J < Store.RecordCount(P); ++J) {
    uint8_t Flags = Checks.Flags[First + size_t(J)];
    char RangeMark = Flags & OutsideMark ? '<' : ' ';
    uint32_t Address = Store.RecordAddress(P, J);
    if (Flags & (OldFound | NewFound)) {
      os::WriteFragment(std::string("     [") + RangeMark + (Flags & OldFound ? "-]" : "+]"));
      WriteSizeLine(Address, Store.DataSize(P, J));
      continue;
    }
    size_t Size = static_cast<size_t>(Store.DataSize(P, J));
    OldBuffer.resize(Size);
    NewBuffer.resize(Size);
    Store.OldData(P, J, OldBuffer.data());
    Store.NewData(P, J, NewBuffer.data());
    std::string_view Firmware = Checks.FwBytes[Checks.FwSlot[First + size_t(J)]];
    os::WriteFragment(std::string("     [") + RangeMark + "?] address: " + HexDWord(Address) +
                      ", firmware: ");
    os::WriteLine(HexBytes(reinterpret_cast<const uint8_t*>(Firmware.data()), Firmware.size()));
    os::WriteLine("                               source: " +
                  HexBytes(OldBuffer.data(), OldBuffer.size()));
    os::WriteLine("                               result: " +
                  HexBytes(NewBuffer.data(), NewBuffer.size()));
  }
}

// What one patch file gave: the name its line shows, and the messages of a
// failed load or the store entry it made.
struct TLoaded {
  std::string Name;
  std::string Error;
  int Patch = -1;
};

TLoaded LoadOne(const std::string& Path, std::string Name) {
  PatchStore->LoadPatch(Path);
  TLoaded Loaded;
  Loaded.Name = std::move(Name);
  Loaded.Error = PatchStore->ErrorText;
  if (Loaded.Error.empty())
    Loaded.Patch = PatchStore->PatchCount() - 1;
  return Loaded;
}

// Reports one patch file: "[ X] " and, in the full report, one line per
// message when the load found errors; else its status.
void Report(const TLoaded& Loaded, bool FullReport, const TRecordChecks& Checks) {
  if (Loaded.Error.empty()) {
    CheckPatch(Loaded.Patch, FullReport, Checks);
    return;
  }
  os::WriteLine("[ X] " + Loaded.Name);
  if (!FullReport)
    return;
  const std::string& Error = Loaded.Error;
  std::string Messages = "     - ";
  for (size_t From = 0;;) {
    size_t Break = Error.find("\r\n", From);
    Messages.append(Error, From, Break == std::string::npos ? std::string::npos : Break - From);
    if (Break == std::string::npos)
      break;
    Messages += "\r\n     - ";
    From = Break + 2;
  }
  os::WriteLine(Messages);
}

// Gives the work buffers' storage back.
void ReleaseBuffers() {
  std::vector<uint8_t>().swap(FwBuffer);
  std::vector<uint8_t>().swap(OldBuffer);
  std::vector<uint8_t>().swap(NewBuffer);
}

}  // namespace

// The buffers keep their storage from record to record; resize only grows
// it when a record is longer than any before.
void CheckRecord(int P, int J, bool& OldMatch, bool& NewMatch, char& RangeMark) {
  size_t Size = static_cast<size_t>(PatchStore->DataSize(P, J));
  FwBuffer.resize(Size);
  OldBuffer.resize(Size);
  NewBuffer.resize(Size);
  RangeMark = ' ';
  if (Size == 0)
    return;
  FwReader->ReadRange(PatchStore->RecordAddress(P, J), static_cast<uint32_t>(Size),
                      FwBuffer.data(), RangeMark);
  PatchStore->OldData(P, J, OldBuffer.data());
  PatchStore->NewData(P, J, NewBuffer.data());
  for (size_t K = 0; K < Size && (OldMatch || NewMatch); ++K) {
    if (FwBuffer[K] != OldBuffer[K])
      OldMatch = false;
    if (FwBuffer[K] != NewBuffer[K])
      NewMatch = false;
  }
}

// Each record is judged by itself, in the order of the addresses, so that the
// firmware is read front to back however the patches lie. What a patch's
// records give together follows from their own results: the flags only ever
// clear, so carrying them from record to record is the AND of the records'
// own flags, and a record's mark does not depend on the flags at all.
void CheckRecords(const std::vector<bool>& Wanted, bool FullReport, TRecordChecks& Checks) {
  const TPReader& Store = *PatchStore;
  size_t Total = Checks.Numbers.Total();
  Checks.Flags.assign(Total, 0);
  if (FullReport)
    Checks.FwSlot.assign(Total, NoFwBytes);

  // Address in the top half of each key, the record's number in the bottom.
  // A store too large for that is taken in its own order.
  bool ByAddress = Total <= 0xFFFFFFFF;
  std::vector<uint64_t> Keys;
  Keys.reserve(Total);
  for (int P = 0; P < Store.PatchCount(); ++P) {
    if (!Wanted[size_t(P)])
      continue;
    for (int J = 0; J < Store.RecordCount(P); ++J) {
      uint64_t G = Checks.Numbers.FirstOf(P) + size_t(J);
      Keys.push_back(ByAddress ? (uint64_t(Store.RecordAddress(P, J)) << 32) | G : G);
    }
  }
  if (ByAddress)
    SortByTopBits(Keys, 32);

  for (uint64_t Key : Keys) {
    size_t G = static_cast<size_t>(ByAddress ? Key & 0xFFFFFFFF : Key);
    int P = 0, J = 0;
    Checks.Numbers.Find(G, P, J);
    bool OldMatch = true, NewMatch = true;
    char RangeMark = ' ';
    CheckRecord(P, J, OldMatch, NewMatch, RangeMark);
    Checks.Flags[G] = static_cast<uint8_t>((OldMatch ? OldFound : 0) | (NewMatch ? NewFound : 0) |
                                           (RangeMark != ' ' ? OutsideMark : 0));
    if (FullReport && !OldMatch && !NewMatch) {
      Checks.FwSlot[G] = Checks.FwBytes.Count();
      Checks.FwBytes.Add(std::string_view(reinterpret_cast<const char*>(FwBuffer.data()), FwBuffer.size()));
    }
  }
}

void CheckPatch(int P, bool FullReport, const TRecordChecks& Checks) {
  const TPReader& Store = *PatchStore;
  size_t First = Checks.Numbers.FirstOf(P);
  bool OldMatch = true, NewMatch = true;
  char PatchMark = ' ';
  for (int J = 0; J < Store.RecordCount(P); ++J) {
    uint8_t Flags = Checks.Flags[First + size_t(J)];
    OldMatch = OldMatch && (Flags & OldFound);
    NewMatch = NewMatch && (Flags & NewFound);
    if (Flags & OutsideMark)
      PatchMark = '<';
    if (!OldMatch && !NewMatch)
      break;
  }
  char Status = OldMatch ? '-' : NewMatch ? '+' : '?';
  os::WriteFragment(std::string("[") + PatchMark + Status + "]");
  std::string Line = " ";
  Line += FileNamePart(Store.PatchName(P));
  os::WriteLine(Line);
  if (FullReport && Status == '?')
    WriteRecordDetails(P, Checks);
}

void CheckTask(bool FullReport) {
  os::WriteLine("TASK: checking patch(es)...\r\n");
  auto Reader = std::make_unique<TFwReader>();
  FwReader = Reader.get();
  Reader->FullReport = FullReport;
  size_t PatchArgIndex = OpenFirmware(*Reader) ? 2 : 1;
  if (!Reader->ErrorText.empty()) {
    os::WriteLine(Reader->ErrorText);
    Reader.reset();
    FwReader = nullptr;
    return;
  }
  os::WriteLine(Legend);

  // Every file is loaded before the firmware is read, so that the records of
  // all patches are compared in one pass in address order; the lines come
  // out in the order of the files, as each would right after its load.
  auto Store = std::make_unique<TPReader>();
  PatchStore = Store.get();
  std::vector<TLoaded> Files;
  if (Arguments.size() > PatchArgIndex) {
    const std::string& Path = Arguments[PatchArgIndex];
    Files.push_back(LoadOne(Path, FileNamePart(Path)));
  } else {
    for (const std::string& Name : os::ListFolder(ProgramFolder, ".vkp"))
      Files.push_back(LoadOne(ProgramFolder + Name, Name));
  }
  {
    std::vector<bool> Wanted(static_cast<size_t>(Store->PatchCount()), false);
    for (const TLoaded& Loaded : Files)
      if (Loaded.Patch >= 0)
        Wanted[size_t(Loaded.Patch)] = true;
    TRecordChecks Checks(*Store);
    CheckRecords(Wanted, FullReport, Checks);
    for (const TLoaded& Loaded : Files)
      Report(Loaded, FullReport, Checks);
  }
  TWorkBuffers Work{FwBuffer, OldBuffer, NewBuffer};
  FindConflicts(*PatchStore, Work, FullReport);
  os::WriteLine("\r\nPatches: " + std::to_string(Store->PatchCount()));
  os::WriteLine("\r\nTASK DONE.");

  Store.reset();
  PatchStore = nullptr;
  Reader.reset();
  FwReader = nullptr;
  ReleaseBuffers();
}
