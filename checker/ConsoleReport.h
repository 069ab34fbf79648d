// TConsoleReport: the report a person reads, line by line on the console.
#pragma once

#include "Report.h"

/// Writes the console report of a run: the banner, the usage text and the
/// exit prompt, and what the tasks hand it (the firmware's own lines are the
/// reader's). The status marks are its own: "[ -]", "[ +]", "[ ?]", "[ X]",
/// with "<" for a patch that reaches outside the firmware.
class TConsoleReport final : public TReport {
public:
  /// ChangeFollows: --apply or --undo ends the check, and says whether the
  /// task is done.
  explicit TConsoleReport(bool FullReport, bool ChangeFollows = false)
      : FullReport(FullReport), ChangeFollows(ChangeFollows) {}
  /// The banner, with the empty line after it.
  static void Banner();
  /// The usage text of a run without a firmware argument.
  static void Usage();
  /// The exit prompt, and the wait for ENTER where a person may be there.
  static void Prompt();

  void TaskStart(bool Convert) override;
  void Firmware(const TFirmwareEvent&) override {}
  void TaskError(std::string_view Message, std::string_view Cause) override;
  void Legend() override;
  void Patch(const TPatchEvent& Patch) override;
  /// Nothing on the console: the task says it on standard error.
  void UnlistedFolder(std::string_view, std::string_view) override {}
  void ConflictPair(const TConflictSide& A, const TConflictSide& B, bool First) override;
  void ConflictDetail(const TConflictDetail& Detail) override;
  void ConflictsEnd(bool Any) override;
  void CheckDone(const TCheckSummary& Summary) override;
  void RawWritten(const std::string& Path, uint64_t Size) override;
  /// The lines of the image written, before it takes its name.
  void ChangeChecked(const TChangeOutcome& Outcome) override;
  /// The reasons of a refused change, or "TASK DONE." once the image is
  /// under its name.
  void ChangeEnd(const TChangeOutcome& Outcome) override;

private:
  bool FullReport;
  bool ChangeFollows;
};
