// TJsonReport: the report for programs, JSON Lines, one object a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "JsonWriter.h"
#include "Report.h"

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
  /// The exit status by what the report holds: 0 when every patch of a
  /// check that ran is set or not set with no conflict (or the RAW file was
  /// written), 1 when a patch is faulty, unreadable or not found, a pair
  /// conflicts, a folder could not be listed or no patch was checked, 2 when the task could not run or
  /// was cut short.
  int ExitStatus() const;

  void TaskStart(bool) override {}
  void Firmware(const TFwReader& Reader, const std::string& Path) override;
  void TaskError(std::string_view Message, std::string_view Cause) override { Error(Message, Cause); }
  void Legend() override {}
  void Patch(const TPatchReport& Patch, const TCheck& Check, const TRecordChecks& Checks) override;
  void UnlistedFolder(std::string_view Path, std::string_view Cause) override;
  void ConflictPair(const TPReader& Store, int A, int B, bool First) override;
  void ConflictDetail(uint32_t Address, const uint8_t* OldA, const uint8_t* NewA,
                      const uint8_t* OldB, const uint8_t* NewB, size_t Count) override;
  void ConflictsEnd(bool Any) override;
  void CheckDone(int Patches) override;
  void RawWritten(const std::string& Path, uint64_t Size) override;
  void ChangeEnd(const TChangeOutcome& Outcome) override;

private:
  void Blocks(const TFwReader& Reader);
  void Messages(const TPatchReport& Patch);
  void Records(const TPatchReport& Patch, const TCheck& Check, const TRecordChecks& Checks);
  void PatchRef(std::string_view Key, const TPReader& Store, int Entry);

  TJsonWriter Writer;
  bool FullReport;
  bool Convert = false;
  bool Change = false;   // --apply or --undo: the exit status is the change's
  int ChangeStatus = 2;  // 0 written, 1 refused, 2 not come to its end
  bool Ended = false;   // summary, raw or error written
  bool Failed = false;  // error written
  bool PairOpen = false;
  std::vector<uint64_t> IndexOf;  // per store entry, its patch object's index
  uint64_t Patches = 0;
  uint64_t Set = 0, NotSet = 0, NotFound = 0, Faulty = 0, Unreadable = 0, Outside = 0;
  uint64_t Conflicts = 0;
  uint64_t Unlisted = 0;  // folders that could not be listed
};
