// --apply=FILE and --undo=FILE: after the check, the patched image (or the
// image with the patches taken back out) written to a new file, checked
// again, and only then put under its name.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ApplyPlan.h"
#include "ApplyReport.h"
#include "JsonOutput.h"
#include "OutputFile.h"
#include "Report.h"
#include "UFwReader.h"

class TPReader;

inline constexpr std::string_view MsgNotCheckedAgain = "The image did not check again!";
/// After the cause of an image that was checked again but could not take
/// its name (the lines of the result stand above the error).
inline constexpr char MsgNotUnderName[] = "; the image checked again did not take its name";
/// After "the image file NAME" on standard error, at a fatal error once the
/// image is under its name.
inline constexpr char MsgWrittenBeforeFatal[] =
    " is written and checked again; only the report is cut short";

/// How a change ended, for the exit status: written and checked again (0),
/// refused after the check report (1), or failed (2: the image could not be
/// made, written, checked again or put under its name). Checked: written
/// and checked again, its name yet to be taken.
enum class TChangeEnd { Written, Checked, Refused, Failed };

/// The change a run asks for, with its output file made before the run.
struct TChangeTarget {
  TApplyMode Mode = TApplyMode::Apply;
  std::string Path;
  os::TOutputFile Out;
  TChangeEnd End = TChangeEnd::Failed;

  TChangeTarget() = default;
  TChangeTarget(const TChangeTarget&) = delete;
  TChangeTarget& operator=(const TChangeTarget&) = delete;
  /// An output not put under its name is removed.
  ~TChangeTarget();
};

/// What the check hands on to the change: each patch's outcome, in the
/// order of the report, with its name as shown.
struct TChangeInput {
  TPlanInput Plan;
  TChangeOutcome Outcome;
  void Add(const TPlanPatch& Patch, std::string Name, bool Unreadable) {
    Plan.Patches.push_back(Patch);
    Outcome.Names.push_back(std::move(Name));
    Outcome.Unreadable.push_back(Unreadable);
  }
};

/// Why the change failed (End Failed): the task's error message and its
/// cause for standard error.
struct TChangeFailure {
  std::string Message;
  std::string Cause;
};

/// Makes the new file for the change's output Path before the run, for
/// Mode. Refuses (Why: the file and the reason; nothing made) a Path that
/// leads to one of Files (Files[0] the firmware, held open meanwhile) or is
/// the same name in the same folder, the file of the console output, a
/// device, and a name whose folder allows no new file.
bool OpenChangeTarget(const std::string& Path, TApplyMode Mode, const std::vector<TRunFile>& Files,
                      TChangeTarget& Target, std::string& Why);

/// Plans the change of Input on Reader's image, then writes it into
/// Target.Out and checks it again (Target.End Checked: the file is yet to
/// take its name); or, refused, removes the new file. Outcome gets what the
/// report shows (Names are the patches' names, Unreadable which files could
/// not be read), Failure the error of a failed change. Sets Target.End.
void RunChange(TFwReader& Reader, const TPlanInput& Input, TChangeTarget& Target,
               TChangeOutcome& Outcome, TChangeFailure& Failure);

/// The change that follows the check of Store's patches on Reader's image:
/// completes Input's plan for Change, runs it (RunChange) and reports the
/// reasons that block it, the image written (its lines before it takes its
/// name), or the error of a failed one.
void ChangeAfterCheck(TFwReader& Reader, const TPReader& Store, TChangeInput& Input,
                      TChangeTarget& Change, TReport& Report);
