// The check task's order of steps.
#include "CheckTask.h"

#include <memory>
#include <string>
#include <vector>

#include "ApplyTask.h"
#include "CheckWarnings.h"
#include "Conflicts.h"
#include "Console.h"
#include "OsLayer.h"
#include "PatchSet.h"
#include "PatchStatus.h"
#include "TaskReader.h"
#include "UShared.h"

namespace {

// The event of one patch file: a faulty one with its messages, a checked one
// with its status and, in the full report, its records (read from Records).
TPatchEvent PatchEvent(const TPatchFile& File, const TCheck& Check, const TRecordChecks& Checks,
                       const TRecordSource& Records) {
  TPatchEvent Event;
  Event.Name = File.Name;
  Event.Path = File.Path;
  Event.Status = File.Unreadable() ? TPatchStatus::Unreadable : TPatchStatus::Faulty;
  Event.RecordCount = File.Entry >= 0 ? uint64_t(Check.Store.RecordCount(File.Entry)) : 0;
  Event.Messages = &File.Messages;
  Event.Text = File.Text;
  Event.Description = File.Description;
  Event.Cause = File.Cause;
  if (File.Checked()) {
    TStatusMark Mark = PatchStatus(Check.Store, File.Entry, Checks);
    Event.Status = Mark.Status;
    Event.Outside = Mark.Outside;
    if (Check.FullReport)
      Event.Records = Records.Results();
  }
  return Event;
}

// Every file is loaded before the firmware is read, so that the records of
// all patches are compared in one pass in address order; the lines come out
// in the order of the files, as each would right after its load, and so do
// the notices among them (standard error gets each after the report's lines
// before it). With Change (--apply or --undo) each patch's outcome goes to
// it too, and so does each folder that gave no patch.
void ReportPatches(TCheck& Check, const TPatchSet& Set, TReport& Report, TCheckSummary& Summary,
                   TChangeInput* Change) {
  std::vector<bool> Wanted(static_cast<size_t>(Check.Store.PatchCount()), false);
  for (const TPatchItem& Item : Set.Items())
    if (const TPatchFile* File = std::get_if<TPatchFile>(&Item); File && File->Checked())
      Wanted[size_t(File->Entry)] = true;
  TRecordChecks Checks(Check.Store);
  CheckRecords(Check, Wanted, Checks);
  for (const TPatchItem& Item : Set.Items()) {
    if (const TPatchFile* File = std::get_if<TPatchFile>(&Item)) {
      const TRecordSource Records{Check.Store, Checks, File->Entry};
      TPatchEvent Event = PatchEvent(*File, Check, Checks, Records);
      Event.Index = Summary.Reported;
      Summary.Count(Event);
      Report.Patch(Event);
      ReportCause(File->Cause);
      WarnOfPatch(*File, Check, Checks, Event.Outside, Report);
      // A warning about the text blocks the change; one about records
      // outside the firmware is the outside reason already.
      if (Change)
        Change->Add(TPlanPatch{File->Entry, Event.Status, Event.Outside, !File->Warnings.empty()},
                    File->Name, File->Unreadable());
      continue;
    }
    const TPatchNotice& Notice = std::get<TPatchNotice>(Item);
    if (Change && !Notice.Folder.empty())
      Change->Plan.EmptyFolders.push_back(Notice.Folder);
    if (!Notice.Cause.empty()) {
      ++Summary.Unlisted;
      Report.UnlistedFolder(Notice.Folder, Notice.Cause);
    }
    os::WriteErrorLine(Notice.Text);
  }
}

}  // namespace

void CheckTask(const TRunOptions& Run, TReport& Report, TChangeTarget* Change) {
  Report.TaskStart(false);
  const bool FullReport = Run.FullReport();
  TTaskReader Reader(Run.Arguments, FullReport, Run.Needs.ConsoleLines);
  if (!Reader.Reported(Report))
    return;
  const bool BaseTaken = PatchArgumentsStart(Reader, Run.Arguments) == 2;
  Report.Legend();

  auto Store = std::make_unique<TPReader>();
  TCheckSummary Summary;
  std::vector<TPatchRef> Refs;
  TChangeInput ChangeInput;
  {
    const std::vector<std::string> PatchArgs = PatchArguments(Run.Arguments, BaseTaken ? 2 : 1);
    TPatchSet Set(*Store, PatchArgs, Run.ProgramFolder, TPatchSetMode{Run.Needs.PatchLines, false, false},
                  Run.Listings.get());
    TCheck Check{*Reader, *Store, FullReport, {}};
    ReportPatches(Check, Set, Report, Summary, Change ? &ChangeInput : nullptr);
    if (Summary.Reported == 0 && Summary.Unlisted == 0)
      WarnOfNoPatch(Run, PatchArgs, BaseTaken && Reader->Format == FormatRaw, Report);
    // The one folder of a change that gave no patch is named as a folder of
    // a set is.
    if (Change && ChangeInput.Plan.Patches.empty() && ChangeInput.Plan.EmptyFolders.empty() &&
        PatchArgs.size() == 1 && os::IsFolder(PatchArgs[0]))
      ChangeInput.Plan.EmptyFolders.push_back(PatchArgs[0]);
    // What the report keeps of the files goes before the search.
    Refs = Set.TakeRefs();
  }
  Summary.Conflicts = FindConflicts(*Store, Refs, FullReport, Report);
  Summary.Patches = uint64_t(Store->PatchCount());
  Report.CheckDone(Summary);
  if (Change)
    ChangeAfterCheck(*Reader, *Store, ChangeInput, *Change, Report);
  // The store goes before the reader, which goes with Reader.
  Store.reset();
}
