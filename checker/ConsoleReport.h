// TConsoleReport: the report a person reads, line by line on the console.
#pragma once

#include <string>
#include <vector>

#include "Report.h"

/// Writes the console report of the tasks, the status check and the
/// conflict search (the firmware's own lines are the reader's).
class TConsoleReport final : public TReport {
public:
  explicit TConsoleReport(bool FullReport) : FullReport(FullReport) {}
  void TaskStart(bool Convert) override;
  void Firmware(const TFwReader&, const std::string&) override {}
  void TaskError(std::string_view Message, std::string_view Cause) override;
  void Legend() override;
  void Patch(const TPatchReport& Patch, const TCheck& Check, const TRecordChecks& Checks) override;
  /// Nothing on the console: the task says it on standard error.
  void UnlistedFolder(std::string_view, std::string_view) override {}
  void ConflictPair(const TPReader& Store, int A, int B, bool First) override;
  void ConflictDetail(uint32_t Address, const uint8_t* OldA, const uint8_t* NewA,
                      const uint8_t* OldB, const uint8_t* NewB, size_t Count) override;
  void ConflictsEnd(bool Any) override;
  void CheckDone(int Patches) override;
  void RawWritten(const std::string& Path, uint64_t Size) override;

private:
  const std::string& ShownName(const TPReader& Store, int P);

  bool FullReport;
  std::vector<std::string> ShownNames;  // per patch, once it stands in a pair
};
