// TJsonReport: the report for programs, JSON Lines, one object a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "JsonWriter.h"
#include "Report.h"

/// Writes the run object that begins every report of tervik: the task
/// ("check", "convert", "lint"), the full-report choice and the command-line
/// arguments as given.
void WriteRunObject(TJsonWriter& Writer, std::string_view Task, bool FullReport,
                    const std::vector<std::string>& CommandLine);

/// Writes a folder object: a folder that could not be listed, and why.
void WriteFolderObject(TJsonWriter& Writer, std::string_view Path, std::string_view Cause);

/// Writes a warning object: its code, its path (null for none), its block
/// and line where it has them, its message.
void WriteWarningObject(TJsonWriter& Writer, const TWarningEvent& Warning);

/// Writes the objects of the report as the run goes (the objects and their
/// fields are those of schema/report.schema.json): run first, then
/// firmware, block, patch and conflict objects, and summary, raw or error
/// last. Nothing of the report is held beyond the line being written.
class TJsonReport final : public TReport {
public:
  TJsonReport(TJsonWriter::TOutput Output, bool FullReport)
      : Writer(std::move(Output)), FullReport(FullReport) {}

  /// The run object: the task and the command-line arguments as given.
  /// Change, when given, is the task: "apply" or "undo".
  void Run(bool Convert, const std::vector<std::string>& CommandLine, std::string_view Change = {});
  /// The error object that ends a run: Message, and the operating system's
  /// Cause (none when empty). An unfinished line is given up first.
  void Error(std::string_view Message, std::string_view Cause);
  /// Hands what is gathered on.
  void Flush() { Writer.Flush(); }

  void TaskStart(bool) override {}
  void Firmware(const TFirmwareEvent& Firmware) override;
  void TaskError(std::string_view Message, std::string_view Cause) override { Error(Message, Cause); }
  void Legend() override {}
  void Patch(const TPatchEvent& Patch) override;
  void UnlistedFolder(std::string_view Path, std::string_view Cause) override;
  void ConflictPair(const TConflictSide& A, const TConflictSide& B, bool First) override;
  void ConflictDetail(const TConflictDetail& Detail) override;
  void ConflictsEnd(bool Any) override;
  void CheckDone(const TCheckSummary& Summary) override;
  void RawWritten(const std::string& Path, uint64_t Size) override;
  void Warning(const TWarningEvent& Warning) override;
  /// What is gathered goes out before the image takes its name: an output
  /// that cannot take it ends the run with nothing under the name.
  void ChangeChecked(const TChangeOutcome&) override { Flush(); }
  void ChangeEnd(const TChangeOutcome& Outcome) override;

private:
  void Messages(const TPatchEvent& Patch);
  void Records(const TPatchEvent& Patch);
  void Side(std::string_view Key, const TConflictSide& Side);

  TJsonWriter Writer;
  bool FullReport;
  bool PairOpen = false;
};
