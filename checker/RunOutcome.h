// TRunOutcome: what a run of tervik came to, for its exit status.
#pragma once

#include "Report.h"

/// Keeps what the exit status of a run needs, from the events of its task:
/// whether it ended (a summary, a RAW file or a task error) and what the
/// check counted.
class TRunOutcome final : public TReport {
public:
  /// Change: the run is one of --apply or --undo, whose exit status is the
  /// change's whatever the report (see ExitStatus).
  explicit TRunOutcome(bool Change = false) : Change(Change) {}
  /// The exit status of a run that comes to its end. Without GrepLike (the
  /// console report alone) 0. With it (a JSON report), that of grep and
  /// diff: 0 when every patch of a check that ran is set or not set with no
  /// conflict (or the RAW file was written), 1 when a patch is faulty,
  /// unreadable or not found, a pair conflicts, a folder could not be listed
  /// or no patch was checked, or a warning came, 2 when the task could not
  /// run or was cut short.
  /// With Change: 0 when the image was written and checked again, 1 when
  /// the change was refused after the check, 2 otherwise.
  int ExitStatus(bool GrepLike) const;

  void TaskStart(bool) override {}
  void Firmware(const TFirmwareEvent&) override {}
  void TaskError(std::string_view, std::string_view) override { Failed = true; }
  void Legend() override {}
  void Patch(const TPatchEvent&) override {}
  void UnlistedFolder(std::string_view, std::string_view) override {}
  void ConflictPair(const TConflictSide&, const TConflictSide&, bool) override {}
  void ConflictDetail(const TConflictDetail&) override {}
  void ConflictsEnd(bool) override {}
  void CheckDone(const TCheckSummary& Done) override {
    Summary = Done;
    Checked = true;
  }
  void RawWritten(const std::string&, uint64_t) override { Converted = true; }
  void Warning(const TWarningEvent&) override { Warned = true; }
  void ChangeEnd(const TChangeOutcome& Outcome) override;

private:
  bool Change;
  bool ChangeEnded = false;    // the change was refused or written
  bool ChangeRefused = false;
  bool Failed = false;     // a task error ended the run
  bool Checked = false;    // a check ran to its end, with Summary
  bool Converted = false;  // the RAW file was written
  bool Warned = false;     // a warning came
  TCheckSummary Summary;
};
