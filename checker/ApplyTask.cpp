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

// With overlapping firmware blocks the image's bytes at a record may not be
// the ones the check read; without, they always are, so a refused change
// needs no pass over the image to find them.
void RunChange(TFwReader& Reader, const TPlanInput& Input, TChangeTarget& Target,
               TChangeOutcome& Outcome, TChangeFailure& Failure) {
  Outcome.Mode = Target.Mode;
  const TApplyPlan Plan = PlanChange(Input);
  Outcome.Refusals = Plan.Refusals;
  const TRawLayout Layout = Reader.ImageLayout();
  if (Layout.PastAddressSpace) {
    Fail(Target, Failure, MsgBlockPastAddressSpace, "");
    return;
  }
  const std::string Cannot = "cannot write " + PrintableName(Target.Path) + ": ";
  const bool Refused = !Plan.Refusals.empty();
  if (Refused && Layout.Chunk == 0) {
    os::DiscardOutput(Target.Out);
    Target.End = TChangeEnd::Refused;
    return;
  }
  TReadBack Back;
  const TImageWritten Written =
      WriteChangedImage(Reader, Plan.Records, Refused ? os::NoFile : Target.Out.File, &Back);
  // A write that failed stops the pass before its end, so what it found is
  // not the whole list: the failure is the outcome.
  if (!Refused && !Written.Done) {
    Fail(Target, Failure, MsgCannotWriteRaw, Cannot + Written.Cause);
    return;
  }
  AddMismatches(Plan, Written.Mismatched, Outcome.Refusals);
  if (!Outcome.Refusals.empty()) {
    os::DiscardOutput(Target.Out);
    Target.End = TChangeEnd::Refused;
    return;
  }
  if (!Back.Why.empty()) {
    Fail(Target, Failure, MsgNotCheckedAgain, PrintableName(Target.Path) + " not written: " + Back.Why);
    return;
  }
  if (std::string Cause; !os::CommitOutput(Target.Out, Reader.FileHandle, &Cause)) {
    Failure.Message = MsgCannotWriteRaw;
    Failure.Cause = Cannot + Cause;
    Target.End = TChangeEnd::Failed;
    return;
  }
  Outcome.Path = Target.Path;
  Outcome.Base = uint32_t(Layout.Lowest);
  Outcome.Size = Written.Size;
  Outcome.Sha256 = TSha256::Hex(Back.Digest);
  Outcome.Written = Plan.Written;
  Outcome.InPlace = Plan.InPlace;
  Target.End = TChangeEnd::Written;
}

void ChangeAfterCheck(TFwReader& Reader, const TPReader& Store, TChangeInput& Input,
                      TChangeTarget& Change, TReport& Report) {
  Input.Plan.Mode = Change.Mode;
  Input.Plan.Store = &Store;
  Input.Plan.FirmwareWarned = Reader.Cut.Block != 0;
  TChangeFailure Failure;
  os::FlushConsole();
  RunChange(Reader, Input.Plan, Change, Input.Outcome, Failure);
  if (Change.End == TChangeEnd::Failed) {
    ReportTaskError(Report, Failure.Message, Failure.Cause);
    return;
  }
  Report.ChangeEnd(Input.Outcome);
  if (Change.End == TChangeEnd::Refused)
    os::WriteErrorLine(RefusalNotice(Input.Outcome));
}
