// The console report: every line as a person reads it, CR LF ended.
#include "ConsoleReport.h"

#include <string>

#include "ApplyReport.h"
#include "Console.h"
#include "PatchMessages.h"
#include "UShared.h"

namespace {

constexpr std::string_view BannerText =
    "TERVIK 2.0\r\n"
    "Supported: BABE version: 3-4\r\n"
    "           CID: 29-53, FS version: DB2000/2010/2012/2020/PNX5230\r\n";

constexpr std::string_view UsageText =
    "Use 3 kinds of run:\r\n"
    "  tervik [-f] <firmware>          - checking all patches in current folder\r\n"
    "  tervik [-f] <firmware> <patch>  - checking <patch> only\r\n"
    "  tervik [-f] -c <firmware>       - convert SSW to RAW\r\n"
    "\r\n"
    "<firmware> - firmware in SSW (BABE) format, any SSW-file (BABE format),\r\n"
    "             RAW-file (after filename must be define firmware address in hex)\r\n"
    "<patch>    - patch for checking\r\n"
    "Switches:\r\n"
    "        -c - convert SSW to RAW\r\n"
    "        -f - full report\r\n"
    "\r\n"
    "Samples:\r\n"
    "  tervik myfirmware.ssw\r\n"
    "  tervik -f myfirmware.ssw mypatch.vkp\r\n"
    "  tervik myfirmware.raw 44140000 mypatch.vkp\r\n"
    "  tervik -cf myfirmware.ssw\r\n";

constexpr std::string_view LegendText =
    "\r\n"
    "Marking (statuses of patches):\r\n"
    "  [< ] - patch is out of firmware's address space\r\n"
    "         (patch status cannot be define exactly)\r\n"
    "  [ -] - patch data found in firmware, but patch is not set\r\n"
    "  [ +] - patch data found in firmware, and patch is set\r\n"
    "  [ X] - error in patch!\r\n"
    "  [ ?] - patch data not found in firmware!!!\r\n";

// The status character of a mark.
char StatusGlyph(TPatchStatus Status) {
  switch (Status) {
  case TPatchStatus::NotSet:
    return '-';
  case TPatchStatus::Set:
    return '+';
  case TPatchStatus::NotFound:
    return '?';
  default:
    return 'X';
  }
}

// The detail group of a patch whose data was not found: every record judged
// by itself, a found one with its size, the others with the firmware's
// bytes above their own.
void WriteRecordDetails(const TPatchEvent& Patch) {
  for (const TRecordResult& Record : Patch.Records) {
    std::string Mark = std::string("     [") + (Record.Outside ? '<' : ' ') +
                       StatusGlyph(Record.Status) + "]";
    if (Record.Status != TPatchStatus::NotFound) {
      os::WriteFragment(Mark);
      os::WriteLine(" address: " + HexDWord(Record.Address) + ", size: " +
                    HexDWord(static_cast<uint32_t>(Record.Old.size())));
      continue;
    }
    os::WriteFragment(Mark + " address: " + HexDWord(Record.Address) + ", firmware: ");
    os::WriteLine(HexBytes(Record.Firmware.data(), Record.Firmware.size()));
    os::WriteLine("                               source: " +
                  HexBytes(Record.Old.data(), Record.Old.size()));
    os::WriteLine("                               result: " +
                  HexBytes(Record.New.data(), Record.New.size()));
  }
}

}  // namespace

void TConsoleReport::Banner() {
  os::WriteLine(BannerText);
  os::FlushConsole();
}

void TConsoleReport::Usage() { os::WriteLine(UsageText); }

void TConsoleReport::Prompt() {
  os::WriteLine("Press ENTER to exit...");
  os::WaitForLine();
}

void TConsoleReport::TaskStart(bool Convert) {
  os::WriteLine(Convert ? "TASK: converting SSW to RAW...\r\n" : "TASK: checking patch(es)...\r\n");
}

// The cause goes to standard error, apart from the report (ReportCause).
void TConsoleReport::TaskError(std::string_view Message, std::string_view) { os::WriteLine(Message); }

void TConsoleReport::Legend() { os::WriteLine(LegendText); }

// A file with messages gets "[ X] " and, in the full report, one line per
// message; a checked one its status line (and the details of a "?" patch).
void TConsoleReport::Patch(const TPatchEvent& Patch) {
  const char Glyph = StatusGlyph(Patch.Status);
  if (Glyph == 'X') {
    os::WriteLine("[ X] " + std::string(Patch.Name));
    if (FullReport)
      Patch.Messages->WriteLines("     - ");
    return;
  }
  os::WriteFragment(std::string("[") + (Patch.Outside ? '<' : ' ') + Glyph + "]");
  std::string Line = " ";
  Line += Patch.Name;
  os::WriteLine(Line);
  if (FullReport && Patch.Status == TPatchStatus::NotFound)
    WriteRecordDetails(Patch);
}

// The names of the pair, "[1] " and "[2] " before them in the full report.
void TConsoleReport::ConflictPair(const TConflictSide& A, const TConflictSide& B, bool First) {
  if (First)
    os::WriteLine("\r\nPatch conflicts:");
  std::string Line = FullReport ? "-----\r\n[1] " : "-----\r\n";
  Line += A.Name;
  Line += FullReport ? "\r\n[2] " : "\r\n";
  Line += B.Name;
  os::WriteLine(Line);
}

// The overlap's first address, the first patch's old and new bytes over it
// after "[1]", and on a line of its own, in the same column, "[2]" and the
// second patch's bytes, or "same" when both are the same.
void TConsoleReport::ConflictDetail(const TConflictDetail& Detail) {
  std::string Line = "    ";
  Line += HexDWord(Detail.Address);
  Line += ": [1] ";
  AppendHexBytes(Line, Detail.OldA.data(), Detail.OldA.size());
  Line += ' ';
  AppendHexBytes(Line, Detail.NewA.data(), Detail.NewA.size());
  Line += "\r\n              [2] ";
  if (Detail.Same) {
    Line += "same";
  } else {
    AppendHexBytes(Line, Detail.OldB.data(), Detail.OldB.size());
    Line += ' ';
    AppendHexBytes(Line, Detail.NewB.data(), Detail.NewB.size());
  }
  os::WriteLine(Line);
}

void TConsoleReport::ConflictsEnd(bool Any) {
  if (!Any)
    os::WriteLine("\r\nPatch conflicts: NOT FOUND.");
}

void TConsoleReport::CheckDone(const TCheckSummary& Summary) {
  os::WriteLine("\r\nPatches: " + std::to_string(Summary.Patches));
  if (!ChangeFollows)
    os::WriteLine("\r\nTASK DONE.");
}

void TConsoleReport::ChangeChecked(const TChangeOutcome& Outcome) {
  for (const std::string& Line : WrittenLines(Outcome))
    os::WriteLine(Line);
}

// A refused change has no "TASK DONE.": scripts and the page take that line
// for success.
void TConsoleReport::ChangeEnd(const TChangeOutcome& Outcome) {
  if (Outcome.Refusals.empty()) {
    os::WriteLine("\r\nTASK DONE.");
    return;
  }
  for (const std::string& Line : RefusalLines(Outcome))
    os::WriteLine(Line);
}

void TConsoleReport::RawWritten(const std::string&, uint64_t) { os::WriteLine("\r\nTASK DONE."); }
