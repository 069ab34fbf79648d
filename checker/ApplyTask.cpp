// --apply=FILE and --undo=FILE after the check.
#include "ApplyTask.h"

#include "ApplyImage.h"
#include "Console.h"
#include "TaskReader.h"
#include "UShared.h"

namespace {

// The reasons for the records whose bytes the image does not hold.
void AddMismatches(const TApplyPlan& Plan, const std::vector<size_t>& Mismatched,
                   std::vector<TRefusal>& Refusals) {
  for (size_t I : Mismatched) {
    const TPlacedRecord& R = Plan.Records[I];
    TRefusal Reason;
    Reason.Code = TRefusalCode::ImageMismatch;
    Reason.Patch = R.Patch;
    Reason.Record = R.Record;
    Reason.Address = uint32_t(R.Start);
    Refusals.push_back(Reason);
  }
}

void Fail(TChangeTarget& Target, TChangeFailure& Failure, std::string_view Message,
          const std::string& Cause) {
  if (Target.Out.File != os::NoFile)
    os::DiscardOutput(Target.Out);
  Failure.Message = Message;
  Failure.Cause = Cause;
  Target.End = TChangeEnd::Failed;
}

}  // namespace

bool OpenChangeTarget(const std::string& Path, TApplyMode Mode, const std::vector<TRunFile>& Files,
                      TChangeTarget& Target, std::string& Why) {
  const std::string Shown = "the image file " + PrintableName(Path);
  if (Path.empty()) {
    Why = "option --" + std::string(ModeName(Mode)) + "= needs a file name";
    return false;
  }
  if (const TRunFile* File = FirstSameTarget(Path, Files)) {
    Why = Shown + " is " + std::string(File->Role);
    return false;
  }
  if (os::IsConsoleFile(Path)) {
    Why = Shown + " is the console output";
    return false;
  }
  os::FileHandle Firmware = Files.empty() ? os::NoFile : os::OpenShared(Files[0].Path);
  std::string Cause;
  const bool Made = os::CreateNewOutput(Path, Firmware, Target.Out, &Cause);
  if (Firmware != os::NoFile)
    os::CloseFile(Firmware);
  if (!Made) {
    Why = Cause.empty() ? Shown + " is the firmware" : "cannot create " + Shown + ": " + Cause;
    return false;
  }
  Target.Mode = Mode;
  Target.Path = Path;
  return true;
}

TChangeTarget::~TChangeTarget() {
  if (Out.File != os::NoFile)
    os::DiscardOutput(Out);
}

namespace {

void Refuse(TChangeTarget& Target) {
  os::DiscardOutput(Target.Out);
  Target.End = TChangeEnd::Refused;
}

std::string CannotWrite(const TChangeTarget& Target) { return "cannot write " + PrintableName(Target.Path) + ": "; }

// What the report shows of the image written and checked again.
void DescribeImage(const TApplyPlan& Plan, const TRawLayout& Layout, const TImageWritten& Written,
                   const TReadBack& Back, const TChangeTarget& Target, TChangeOutcome& Outcome) {
  Outcome.Path = Target.Path;
  Outcome.Base = uint32_t(Layout.Lowest);
  Outcome.Size = Written.Size;
  Outcome.Sha256 = TSha256::Hex(Back.Digest);
  Outcome.Written = Plan.Written;
  Outcome.InPlace = Plan.InPlace;
}

}  // namespace

// With overlapping firmware blocks the image's bytes at a record may not be
// the ones the check read; without, they always are, so a refused change
// needs no pass over the image to find them.
void RunChange(TFwReader& Reader, const TPlanInput& Input, TChangeTarget& Target,
               TChangeOutcome& Outcome, TChangeFailure& Failure) {
  Outcome.Mode = Target.Mode;
  const TApplyPlan Plan = PlanChange(Input);
  Outcome.Refusals = Plan.Refusals;
  const TRawLayout Layout = Reader.ImageLayout();
  if (Layout.PastAddressSpace)
    return Fail(Target, Failure, MsgBlockPastAddressSpace, "");
  const bool Refused = !Plan.Refusals.empty();
  if (Refused && Layout.Chunk == 0)
    return Refuse(Target);
  TReadBack Back;
  const TImageWritten Written =
      WriteChangedImage(Reader, Plan.Records, Refused ? os::NoFile : Target.Out.File, &Back);
  // A write that failed stops the pass before its end, so what it found is
  // not the whole list: the failure is the outcome.
  if (!Refused && !Written.Done)
    return Fail(Target, Failure, MsgCannotWriteRaw, CannotWrite(Target) + Written.Cause);
  AddMismatches(Plan, Written.Mismatched, Outcome.Refusals);
  if (!Outcome.Refusals.empty())
    return Refuse(Target);
  if (!Back.Why.empty())
    return Fail(Target, Failure, MsgNotCheckedAgain, PrintableName(Target.Path) + " not written: " + Back.Why);
  DescribeImage(Plan, Layout, Written, Back, Target, Outcome);
  Target.End = TChangeEnd::Checked;
}

namespace {

// The lines of the result reach the console before the image takes its
// name: a console that cannot take them ends the run in a fatal error, which
// removes the new file, and nothing comes under the name. What can still
// fail once the name is taken (the last lines, the JSON report's last
// object) ends in a fatal error that says the image stands written.
void CommitChange(TFwReader& Reader, TChangeTarget& Target, const TChangeOutcome& Outcome,
                  TReport& Report, TChangeFailure& Failure) {
  Report.ChangeChecked(Outcome);
  os::FlushConsole();
  if (std::string Cause; !os::CommitOutput(Target.Out, Reader.FileHandle, &Cause)) {
    Failure.Message = MsgCannotWriteRaw;
    Failure.Cause = CannotWrite(Target) + Cause + MsgNotUnderName;
    Target.End = TChangeEnd::Failed;
    return;
  }
  os::NoteAtFatalError("the image file " + PrintableName(Target.Path) + MsgWrittenBeforeFatal);
  Target.End = TChangeEnd::Written;
}

}  // namespace

void ChangeAfterCheck(TFwReader& Reader, const TPReader& Store, TChangeInput& Input,
                      TChangeTarget& Change, TReport& Report) {
  Input.Plan.Mode = Change.Mode;
  Input.Plan.Store = &Store;
  Input.Plan.FirmwareWarned = Reader.Cut.Block != 0;
  TChangeFailure Failure;
  os::FlushConsole();
  RunChange(Reader, Input.Plan, Change, Input.Outcome, Failure);
  if (Change.End == TChangeEnd::Checked)
    CommitChange(Reader, Change, Input.Outcome, Report, Failure);
  if (Change.End == TChangeEnd::Failed) {
    ReportTaskError(Report, Failure.Message, Failure.Cause);
    return;
  }
  Report.ChangeEnd(Input.Outcome);
  if (Change.End == TChangeEnd::Refused)
    os::WriteErrorLine(RefusalNotice(Input.Outcome));
}
