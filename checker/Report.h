// TReport: where the tasks hand what they find, as plain values. The
// console report (ConsoleReport.h) writes the lines a person reads; the JSON
// report (JsonReport.h) writes objects for programs; the run's outcome
// (RunOutcome.h) keeps what the exit status needs; TReportPair feeds two of
// them from one run. A report formats what an event carries and reaches
// nothing else: not the firmware reader, the patch store or the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class TPatchMessages;
struct TChangeOutcome;

/// What the reports of a run need beyond their events: the firmware
/// reader's console lines, and the bytes of faulty patch files (to show
/// their lines).
struct TReportNeeds {
  bool ConsoleLines = true;
  bool PatchLines = false;
};

/// One firmware block: its number (from 1, as the block table has it), its
/// first address and its size.
struct TBlockFacts {
  uint64_t Number = 0;
  uint32_t Address = 0;
  uint32_t Size = 0;
};

/// The facts of a firmware that opened without error.
struct TFirmwareEvent {
  std::string_view Path;  // as given
  bool Raw = false;       // a RAW image, else an SSW file
  uint64_t FileSize = 0;
  uint32_t BaseAddress = 0;  // of a RAW image
  // Of an SSW file: its header facts and the size of its block table.
  uint64_t Version = 0;
  std::string_view Platform, Color;
  uint64_t Cid = 0;
  uint64_t BlockCount = 0;
  TBlockFacts FirstBlock, LastBlock;
  /// In the full report, every block in the order of the address space;
  /// else empty.
  std::span<const TBlockFacts> Blocks;
};

/// The status of a patch file, or of one record judged by itself (then one
/// of the first three).
enum class TPatchStatus : uint8_t {
  NotSet,      // the firmware holds the old bytes
  Set,         // the firmware holds the new bytes
  NotFound,    // the firmware holds neither
  Faulty,      // the file's text has messages
  Unreadable,  // the file could not be read at all
};

/// One record of a checked patch, judged by itself, in the full report:
/// its address, its old and new bytes, the firmware's bytes there.
struct TRecordResult {
  uint32_t Address = 0;
  std::span<const uint8_t> Old, New, Firmware;
  TPatchStatus Status = TPatchStatus::NotSet;
  bool Outside = false;  // part of its range lies in no block
};

/// The records of a checked patch in the full report, each made when it is
/// read: a patch of millions of records costs no list of them. Read by
/// index or walked in order; valid while the event is.
class TRecordResults {
public:
  /// Make(Source, I) gives record I of Count.
  using TMake = TRecordResult (*)(const void* Source, size_t I);
  TRecordResults() = default;
  TRecordResults(size_t Count, TMake Make, const void* Source)
      : Count(Count), Make(Make), Source(Source) {}
  /// The records of List, which must outlive the view.
  explicit TRecordResults(const std::span<const TRecordResult>& List)
      : Count(List.size()), Make(FromSpan), Source(&List) {}

  size_t size() const { return Count; }
  bool empty() const { return Count == 0; }
  TRecordResult operator[](size_t I) const { return Make(Source, I); }

  /// Walks the records in order, each made as it is reached.
  class iterator {
  public:
    iterator(const TRecordResults* Of, size_t I) : Of(Of), I(I) {}
    TRecordResult operator*() const { return (*Of)[I]; }
    iterator& operator++() {
      ++I;
      return *this;
    }
    bool operator!=(const iterator& Other) const { return I != Other.I; }

  private:
    const TRecordResults* Of;
    size_t I;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, Count}; }

private:
  static TRecordResult FromSpan(const void* List, size_t I) {
    return (*static_cast<const std::span<const TRecordResult>*>(List))[I];
  }
  size_t Count = 0;
  TMake Make = nullptr;
  const void* Source = nullptr;
};

/// One patch file as the check reports it, in the order of the report.
struct TPatchEvent {
  uint64_t Index = 0;     // the place of its line among the patch lines, from 0
  std::string_view Name;  // as its line shows it
  std::string_view Path;  // as it was opened
  TPatchStatus Status = TPatchStatus::Faulty;
  bool Outside = false;  // a record examined reaches outside the firmware
  uint64_t RecordCount = 0;  // records its text gave
  /// In the full report, for a checked patch: every record; else empty.
  TRecordResults Records;
  const TPatchMessages* Messages = nullptr;  // of its load; never null
  std::string_view Text;         // the file's bytes, where they were kept
  std::string_view Description;  // the comment lines at its top
  std::string_view Cause;        // why it could not be read, where the system tells
};

/// One patch of a conflicting pair: the name its status line shows and the
/// place of that line among the patch lines, from 0.
struct TConflictSide {
  std::string_view Name;
  uint64_t Index = 0;
};

/// One overlapping record pair of a conflicting pair, in the full report:
/// the overlap's first address, each side's old and new bytes over it (of
/// one length), and whether both sides are the same there.
struct TConflictDetail {
  uint32_t Address = 0;
  std::span<const uint8_t> OldA, NewA, OldB, NewB;
  bool Same = false;
};

/// Something about the data that a person must look at before flashing:
/// its kebab-case Code, the file it is about (Path, as given; none when
/// empty), the Block (from 1) or Line (from 1) it is about where it is about
/// one (else 0), and the Message, as standard error shows it after
/// "tervik: warning: ".
struct TWarningEvent {
  std::string_view Code;
  std::string_view Path;
  uint64_t Block = 0;
  uint64_t Line = 0;
  std::string_view Message;
  uint64_t Count = 0;  // more-warnings: the number of warnings it stands for
};

/// The counts of a check that ran to its end.
struct TCheckSummary {
  uint64_t Patches = 0;  // entries of the store: every file read
  uint64_t Set = 0, NotSet = 0, NotFound = 0, Faulty = 0, Unreadable = 0;
  uint64_t Outside = 0;    // patches with '<'
  uint64_t Conflicts = 0;  // conflicting pairs
  uint64_t Unlisted = 0;   // patch folders that could not be listed
  uint64_t Reported = 0;   // patch lines, unreadable files included
  /// Counts Patch by its status.
  void Count(const TPatchEvent& Patch) {
    ++Reported;
    Outside += Patch.Outside;
    switch (Patch.Status) {
    case TPatchStatus::NotSet:
      ++NotSet;
      break;
    case TPatchStatus::Set:
      ++Set;
      break;
    case TPatchStatus::NotFound:
      ++NotFound;
      break;
    case TPatchStatus::Faulty:
      ++Faulty;
      break;
    case TPatchStatus::Unreadable:
      ++Unreadable;
      break;
    }
  }
};

/// What one run of tervik reports, event by event, in the order of the
/// console report. A report may leave out what it has no use for.
class TReport {
public:
  virtual ~TReport() = default;
  /// The task begins (Convert: the convert task, else the check task).
  virtual void TaskStart(bool Convert) = 0;
  /// The firmware opened without error; its console lines are the reader's.
  virtual void Firmware(const TFirmwareEvent& Firmware) = 0;
  /// The task ends with Message (the firmware did not open, the RAW file was
  /// not written), and its operating-system Cause where it has one.
  virtual void TaskError(std::string_view Message, std::string_view Cause) = 0;
  /// The check begins reporting patches.
  virtual void Legend() = 0;
  /// One patch file.
  virtual void Patch(const TPatchEvent& Patch) = 0;
  /// The patch folder Path (as typed, or the program's own) could not be
  /// listed, for Cause; in its place among the patches.
  virtual void UnlistedFolder(std::string_view Path, std::string_view Cause) = 0;
  /// A conflicting pair, A loaded before B; First for the first pair.
  virtual void ConflictPair(const TConflictSide& A, const TConflictSide& B, bool First) = 0;
  /// One overlapping record pair of the latest pair, in the full report.
  virtual void ConflictDetail(const TConflictDetail& Detail) = 0;
  /// The conflict search is done; Any when it found a pair.
  virtual void ConflictsEnd(bool Any) = 0;
  /// The check is done.
  virtual void CheckDone(const TCheckSummary& Summary) = 0;
  /// The RAW file Path is written, Size bytes.
  virtual void RawWritten(const std::string& Path, uint64_t Size) = 0;
  /// --apply or --undo after the check: the image is written to its new
  /// file and checked again, and is about to take its name. What a report
  /// says of it here reaches the console before the name is taken.
  virtual void ChangeChecked(const TChangeOutcome&) {}
  /// --apply or --undo after the check: refused (Outcome.Refusals) or
  /// written, checked again and under its name.
  virtual void ChangeEnd(const TChangeOutcome& Outcome) = 0;
  /// A warning, before the check's or the conversion's end; its line on
  /// standard error is the task's. Of no use to the console report.
  virtual void Warning(const TWarningEvent&) {}
};

/// Hands every event to two reports, First before Second.
class TReportPair final : public TReport {
public:
  TReportPair(TReport& First, TReport& Second) : First(First), Second(Second) {}
  void TaskStart(bool Convert) override {
    First.TaskStart(Convert);
    Second.TaskStart(Convert);
  }
  void Firmware(const TFirmwareEvent& Firmware) override {
    First.Firmware(Firmware);
    Second.Firmware(Firmware);
  }
  void TaskError(std::string_view Message, std::string_view Cause) override {
    First.TaskError(Message, Cause);
    Second.TaskError(Message, Cause);
  }
  void Legend() override {
    First.Legend();
    Second.Legend();
  }
  void Patch(const TPatchEvent& Patch) override {
    First.Patch(Patch);
    Second.Patch(Patch);
  }
  void UnlistedFolder(std::string_view Path, std::string_view Cause) override {
    First.UnlistedFolder(Path, Cause);
    Second.UnlistedFolder(Path, Cause);
  }
  void ConflictPair(const TConflictSide& A, const TConflictSide& B, bool IsFirst) override {
    First.ConflictPair(A, B, IsFirst);
    Second.ConflictPair(A, B, IsFirst);
  }
  void ConflictDetail(const TConflictDetail& Detail) override {
    First.ConflictDetail(Detail);
    Second.ConflictDetail(Detail);
  }
  void ConflictsEnd(bool Any) override {
    First.ConflictsEnd(Any);
    Second.ConflictsEnd(Any);
  }
  void CheckDone(const TCheckSummary& Summary) override {
    First.CheckDone(Summary);
    Second.CheckDone(Summary);
  }
  void RawWritten(const std::string& Path, uint64_t Size) override {
    First.RawWritten(Path, Size);
    Second.RawWritten(Path, Size);
  }
  void Warning(const TWarningEvent& Warning) override {
    First.Warning(Warning);
    Second.Warning(Warning);
  }
  void ChangeChecked(const TChangeOutcome& Outcome) override {
    First.ChangeChecked(Outcome);
    Second.ChangeChecked(Outcome);
  }
  void ChangeEnd(const TChangeOutcome& Outcome) override {
    First.ChangeEnd(Outcome);
    Second.ChangeEnd(Outcome);
  }

private:
  TReport& First;
  TReport& Second;
};
