// The console report: every line as a person reads it, CR LF ended.
#include "ConsoleReport.h"

#include <cstring>
#include <string>

#include "CheckTask.h"
#include "OsLayer.h"
#include "UPReader.h"
#include "UShared.h"

namespace {

constexpr std::string_view LegendText =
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
void WriteRecordDetails(const TCheck& Check, int P, const TRecordChecks& Checks) {
  const TPReader& Store = Check.Store;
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
    std::string_view Firmware = Checks.FwBytes[Checks.FwSlot[First + size_t(J)]];
    os::WriteFragment(std::string("     [") + RangeMark + "?] address: " + HexDWord(Address) +
                      ", firmware: ");
    os::WriteLine(HexBytes(reinterpret_cast<const uint8_t*>(Firmware.data()), Firmware.size()));
    os::WriteLine("                               source: " +
                  HexBytes(Store.OldBytes(P, J), Size));
    os::WriteLine("                               result: " +
                  HexBytes(Store.NewBytes(P, J), Size));
  }
}

}  // namespace

void TConsoleReport::TaskStart(bool Convert) {
  os::WriteLine(Convert ? "TASK: converting SSW to RAW...\r\n" : "TASK: checking patch(es)...\r\n");
}

// The cause goes to standard error, apart from the report (ReportCause).
void TConsoleReport::TaskError(std::string_view Message, std::string_view) { os::WriteLine(Message); }

void TConsoleReport::Legend() { os::WriteLine(LegendText); }

// A file with messages gets "[ X] " and, in the full report, one line per
// message; a checked one its status line (and the details of a "?" patch).
void TConsoleReport::Patch(const TPatchReport& Patch, const TCheck& Check,
                           const TRecordChecks& Checks) {
  if (Patch.Status == 'X') {
    os::WriteLine("[ X] " + std::string(Patch.Name));
    if (FullReport)
      Patch.Messages->WriteLines("     - ");
    return;
  }
  os::WriteFragment(std::string("[") + Patch.Mark + Patch.Status + "]");
  std::string Line = " ";
  Line += Patch.Name;
  os::WriteLine(Line);
  if (FullReport && Patch.Status == '?')
    WriteRecordDetails(Check, Patch.Entry, Checks);
}

// The names of the pair, "[1] " and "[2] " before them in the full report.
void TConsoleReport::ConflictPair(const TPReader& Store, int A, int B, bool First) {
  if (First)
    os::WriteLine("\r\nPatch conflicts:");
  std::string Line = FullReport ? "-----\r\n[1] " : "-----\r\n";
  Line += ShownName(Store, A);
  Line += FullReport ? "\r\n[2] " : "\r\n";
  Line += ShownName(Store, B);
  os::WriteLine(Line);
}

// A patch stands in up to one pair with each other patch: its name is made
// once.
const std::string& TConsoleReport::ShownName(const TPReader& Store, int P) {
  if (ShownNames.empty())
    for (int Q = 0; Q < Store.PatchCount(); ++Q)
      ShownNames.push_back(ShownPatchName(Store, Q));
  return ShownNames[size_t(P)];
}

// The overlap's first address, the first patch's old and new bytes over it
// after "[1]", and on a line of its own, in the same column, "[2]" and the
// second patch's bytes, or "same" when both are the same.
void TConsoleReport::ConflictDetail(uint32_t Address, const uint8_t* OldA, const uint8_t* NewA,
                                    const uint8_t* OldB, const uint8_t* NewB, size_t Count) {
  std::string Line = "    ";
  Line += HexDWord(Address);
  Line += ": [1] ";
  AppendHexBytes(Line, OldA, Count);
  Line += ' ';
  AppendHexBytes(Line, NewA, Count);
  Line += "\r\n              [2] ";
  if (Count == 0 || (std::memcmp(OldA, OldB, Count) == 0 && std::memcmp(NewA, NewB, Count) == 0)) {
    Line += "same";
  } else {
    AppendHexBytes(Line, OldB, Count);
    Line += ' ';
    AppendHexBytes(Line, NewB, Count);
  }
  os::WriteLine(Line);
}

void TConsoleReport::ConflictsEnd(bool Any) {
  if (!Any)
    os::WriteLine("\r\nPatch conflicts: NOT FOUND.");
}

void TConsoleReport::CheckDone(int Patches) {
  os::WriteLine("\r\nPatches: " + std::to_string(Patches));
  os::WriteLine("\r\nTASK DONE.");
}

void TConsoleReport::RawWritten(const std::string&, uint64_t) { os::WriteLine("\r\nTASK DONE."); }
