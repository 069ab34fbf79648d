// The check's warnings.
#include "CheckWarnings.h"

#include <cstdint>

#include "PatchLint.h"
#include "TaskReader.h"
#include "UShared.h"

namespace {

// Records outside the firmware named one by one in a warning, at most.
constexpr size_t MaxNamedRecords = 4;

// The records of checked patch P that lie, in part or whole, in no block.
std::vector<uint32_t> OutsideRecords(const TCheck& Check, int P, const TRecordChecks& Checks) {
  std::vector<uint32_t> Addresses;
  const size_t First = Checks.Numbers.FirstOf(P);
  for (int J = 0; J < Check.Store.RecordCount(P); ++J)
    if (Checks.Flags[First + size_t(J)] & OutsideMark)
      Addresses.push_back(Check.Store.RecordAddress(P, J));
  return Addresses;
}

}  // namespace

void WarnOfPatch(const TPatchFile& File, const TCheck& Check, const TRecordChecks& Checks,
                 bool Outside, TReport& Report) {
  for (const TPatchWarning& W : File.Warnings) {
    const std::string Text = File.Name + (W.Line ? ": line " + std::to_string(W.Line) : "") +
                             ": " + W.Message;
    ReportWarning(Report, {LintCodeName(W.Code), File.Path, 0, W.Line, Text});
  }
  if (const uint64_t Left = File.Warnings.Left())
    ReportWarning(Report,
                  {"more-warnings", File.Path, 0, 0, File.Name + ": " + MoreWarningsText(Left), Left});
  if (!Outside)
    return;
  const std::vector<uint32_t> At = OutsideRecords(Check, File.Entry, Checks);
  std::string Text = File.Name + ": " + (At.size() == 1 ? "the record at " : "the records at ");
  for (size_t I = 0; I < At.size() && I < MaxNamedRecords; ++I)
    Text += (I ? ", " : "") + HexDWord(At[I]);
  if (At.size() > MaxNamedRecords)
    Text += " and " + std::to_string(At.size() - MaxNamedRecords) + " more";
  Text += At.size() == 1 ? " lies" : " lie";
  Text += " outside the firmware's blocks, where the check reads FF: the status shown cannot "
          "be told exactly; make sure the patch is meant for this firmware";
  ReportWarning(Report, {"outside-address-space", File.Path, 0, 0, Text});
}

void WarnOfNoPatch(const TRunOptions& Run, const std::vector<std::string>& PatchArgs,
                   bool RawBase, TReport& Report) {
  std::string Folder, Text;
  if (PatchArgs.empty()) {
    Folder = Run.ProgramFolder;
    std::string Command = "tervik " + PrintableName(Run.Arguments[0]);
    if (RawBase) {
      Command += ' ';
      Command += PrintableName(Run.Arguments[1]);
    }
    Text = "no *.vkp file in " + PrintableName(Folder) +
           ", tervik's own folder: name the patch folder (" + Command + " .)";
  } else if (PatchArgs.size() == 1) {
    Folder = PatchArgs[0];
    Text = "no *.vkp file in " + PrintableName(Folder) +
           ": no patch was checked; name the folder that holds the patches";
  } else {
    Text = "no *.vkp file in the folders given: no patch was checked";
  }
  ReportWarning(Report, {"no-patches", Folder, 0, 0, Text});
}
