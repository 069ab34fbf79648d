// TReport: where the tasks, the status check and the conflict search hand
// what they find. The console report (ConsoleReport.h) writes the lines a
// person reads; the JSON report (JsonReport.h) writes objects for programs;
// TReportPair feeds both from one run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TFwReader;
class TPReader;
class TPatchMessages;
struct TCheck;
struct TRecordChecks;
struct TChangeOutcome;

/// What the reports of a run need beyond their events: the firmware
/// reader's console lines, and the bytes of faulty patch files (to show
/// their lines).
struct TReportNeeds {
  bool ConsoleLines = true;
  bool PatchLines = false;
};

/// One patch file as the check reports it, in the order of the report.
struct TPatchReport {
  std::string_view Name;  // as the console shows it
  std::string_view Path;  // as it was opened
  int Entry = -1;         // its store entry; -1 when the file could not be read
  char Status = 'X';      // '-', '+', '?', or 'X' for a file with messages
  char Mark = ' ';        // '<' when the patch reaches outside the firmware
  const TPatchMessages* Messages = nullptr;  // the messages of its load
  std::string_view Text;         // the file's bytes, where they were kept
  std::string_view Description;  // the comment lines at its top
  std::string_view Cause;        // why it could not be read, where the system tells
};

/// What one run of tervik reports, event by event, in the order of the
/// console report. A report may leave out what it has no use for.
class TReport {
public:
  virtual ~TReport() = default;
  /// The task begins (Convert: the convert task, else the check task).
  virtual void TaskStart(bool Convert) = 0;
  /// Reader opened Path without error; its console lines are its own.
  virtual void Firmware(const TFwReader& Reader, const std::string& Path) = 0;
  /// The task ends with Message (the firmware did not open, the RAW file was
  /// not written), and its operating-system Cause where it has one.
  virtual void TaskError(std::string_view Message, std::string_view Cause) = 0;
  /// The check begins reporting patches.
  virtual void Legend() = 0;
  /// One patch; Check and Checks are what its status came from.
  virtual void Patch(const TPatchReport& Patch, const TCheck& Check, const TRecordChecks& Checks) = 0;
  /// The patch folder Path (as typed, or the program's own) could not be
  /// listed, for Cause; in its place among the patches.
  virtual void UnlistedFolder(std::string_view Path, std::string_view Cause) = 0;
  /// The pair of store entries A < B conflicts; First for the first pair.
  virtual void ConflictPair(const TPReader& Store, int A, int B, bool First) = 0;
  /// One overlapping record pair of the latest pair, in the full report:
  /// the overlap's first address, and Count bytes of each side.
  virtual void ConflictDetail(uint32_t Address, const uint8_t* OldA, const uint8_t* NewA,
                              const uint8_t* OldB, const uint8_t* NewB, size_t Count) = 0;
  /// The conflict search is done; Any when it found a pair.
  virtual void ConflictsEnd(bool Any) = 0;
  /// The check is done: Patches entries in the store.
  virtual void CheckDone(int Patches) = 0;
  /// The RAW file Path is written, Size bytes.
  virtual void RawWritten(const std::string& Path, uint64_t Size) = 0;
  /// --apply or --undo after the check: refused (Outcome.Refusals) or
  /// written and checked again.
  virtual void ChangeEnd(const TChangeOutcome& Outcome) = 0;
};

/// Hands every event to two reports, First before Second.
class TReportPair final : public TReport {
public:
  TReportPair(TReport& First, TReport& Second) : First(First), Second(Second) {}
  void TaskStart(bool Convert) override {
    First.TaskStart(Convert);
    Second.TaskStart(Convert);
  }
  void Firmware(const TFwReader& Reader, const std::string& Path) override {
    First.Firmware(Reader, Path);
    Second.Firmware(Reader, Path);
  }
  void TaskError(std::string_view Message, std::string_view Cause) override {
    First.TaskError(Message, Cause);
    Second.TaskError(Message, Cause);
  }
  void Legend() override {
    First.Legend();
    Second.Legend();
  }
  void Patch(const TPatchReport& Patch, const TCheck& Check, const TRecordChecks& Checks) override {
    First.Patch(Patch, Check, Checks);
    Second.Patch(Patch, Check, Checks);
  }
  void UnlistedFolder(std::string_view Path, std::string_view Cause) override {
    First.UnlistedFolder(Path, Cause);
    Second.UnlistedFolder(Path, Cause);
  }
  void ConflictPair(const TPReader& Store, int A, int B, bool IsFirst) override {
    First.ConflictPair(Store, A, B, IsFirst);
    Second.ConflictPair(Store, A, B, IsFirst);
  }
  void ConflictDetail(uint32_t Address, const uint8_t* OldA, const uint8_t* NewA,
                      const uint8_t* OldB, const uint8_t* NewB, size_t Count) override {
    First.ConflictDetail(Address, OldA, NewA, OldB, NewB, Count);
    Second.ConflictDetail(Address, OldA, NewA, OldB, NewB, Count);
  }
  void ConflictsEnd(bool Any) override {
    First.ConflictsEnd(Any);
    Second.ConflictsEnd(Any);
  }
  void CheckDone(int Patches) override {
    First.CheckDone(Patches);
    Second.CheckDone(Patches);
  }
  void RawWritten(const std::string& Path, uint64_t Size) override {
    First.RawWritten(Path, Size);
    Second.RawWritten(Path, Size);
  }
  void ChangeEnd(const TChangeOutcome& Outcome) override {
    First.ChangeEnd(Outcome);
    Second.ChangeEnd(Outcome);
  }

private:
  TReport& First;
  TReport& Second;
};
