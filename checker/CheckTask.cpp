// The check task and the patch status check.
#include <memory>
#include <string>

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
void WriteRecordDetails(int P) {
  for (int J = 0; J < PatchStore->RecordCount(P); ++J) {
    bool OldMatch = true, NewMatch = true;
    char RangeMark = ' ';
    CheckRecord(P, J, OldMatch, NewMatch, RangeMark);
    uint32_t Address = PatchStore->RecordAddress(P, J);
    if (OldMatch || NewMatch) {
      os::WriteFragment(std::string("     [") + RangeMark + (OldMatch ? "-]" : "+]"));
      WriteSizeLine(Address, PatchStore->DataSize(P, J));
      continue;
    }
    os::WriteFragment(std::string("     [") + RangeMark + "?] address: " + HexDWord(Address) +
                      ", firmware: ");
    os::WriteLine(HexBytes(FwBuffer.data(), FwBuffer.size()));
    os::WriteLine("                               source: " +
                  HexBytes(OldBuffer.data(), OldBuffer.size()));
    os::WriteLine("                               result: " +
                  HexBytes(NewBuffer.data(), NewBuffer.size()));
  }
}

// Loads one patch file and reports it: "[ X] " and, in the full report, one
// line per message when the load found errors; else its status.
void LoadAndReport(const std::string& Path, const std::string& Name, bool FullReport) {
  PatchStore->LoadPatch(Path);
  const std::string& Error = PatchStore->ErrorText;
  if (Error.empty()) {
    CheckPatch(FullReport);
    return;
  }
  os::WriteLine("[ X] " + Name);
  if (!FullReport)
    return;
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

void CheckPatch(bool FullReport) {
  int P = PatchStore->PatchCount() - 1;
  bool OldMatch = true, NewMatch = true;
  char PatchMark = ' ';
  for (int J = 0; J < PatchStore->RecordCount(P); ++J) {
    char RangeMark = ' ';
    CheckRecord(P, J, OldMatch, NewMatch, RangeMark);
    if (RangeMark != ' ')
      PatchMark = RangeMark;
    if (!OldMatch && !NewMatch)
      break;
  }
  char Status = OldMatch ? '-' : NewMatch ? '+' : '?';
  os::WriteFragment(std::string("[") + PatchMark + Status + "]");
  std::string Line = " ";
  Line += FileNamePart(PatchStore->PatchName(P));
  os::WriteLine(Line);
  if (FullReport && Status == '?')
    WriteRecordDetails(P);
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

  auto Store = std::make_unique<TPReader>();
  PatchStore = Store.get();
  if (Arguments.size() > PatchArgIndex) {
    const std::string& Path = Arguments[PatchArgIndex];
    LoadAndReport(Path, FileNamePart(Path), FullReport);
  } else {
    for (const std::string& Name : os::ListFolder(ProgramFolder, ".vkp"))
      LoadAndReport(ProgramFolder + Name, Name, FullReport);
  }
  FindConflicts(FullReport);
  os::WriteLine("\r\nPatches: " + std::to_string(Store->PatchCount()));
  os::WriteLine("\r\nTASK DONE.");

  Store.reset();
  PatchStore = nullptr;
  Reader.reset();
  FwReader = nullptr;
  ReleaseBuffers();
}
