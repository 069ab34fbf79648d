// The check task and the patch status check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RecordNumbers.h"
#include "Report.h"
#include "UFwReader.h"
#include "UPReader.h"
#include "RunOptions.h"

/// Checks one patch, or every *.vkp file of a folder (the one the patch
/// argument names, else the executable's), against the firmware
/// Run.Arguments[0], then reports conflicts and the patch count, all to
/// Report.
void CheckTask(const TRunOptions& Run, TReport& Report);

/// Every patch file the check task of this command line would read: each
/// patch argument (wildcards expanded), the files of each folder among them,
/// or in folder mode the files of that folder. For the names its outputs
/// must not take.
std::vector<std::string> CheckInputPaths(const TRunOptions& Run);

// Set by the check task when it checks several patch arguments as one set:
// the report then names each patch by its path as typed (a folder's entries
// by the folder as typed and the name), so that same-named files of two
// folders stay apart. Otherwise by its file name alone.
extern bool PatchPathsShown;

/// The name under which the report shows patch P of Store (PatchPathsShown),
/// as a report prints it (PrintableName).
std::string ShownPatchName(const TPReader& Store, int P);

/// What the status check found for each record of the store, by the
/// record's number across the patches.
struct TRecordChecks {
  explicit TRecordChecks(const TPReader& Store) : Numbers(Store) {}
  TRecordNumbers Numbers;
  std::vector<uint8_t> Flags;   // per record: OldFound, NewFound, OutsideMark
  // In the full report, the firmware bytes of each record that matched
  // neither its old nor its new bytes: FwBytes[FwSlot[record]].
  std::vector<uint32_t> FwSlot;  // record numbers fit in 32 bits (see CheckRecords)
  TDSArray FwBytes;
};
inline constexpr uint8_t OldFound = 1;     // the firmware holds the old bytes
inline constexpr uint8_t NewFound = 2;     // the firmware holds the new bytes
inline constexpr uint8_t OutsideMark = 4;  // part of the range lies in no block
inline constexpr uint32_t NoFwBytes = ~uint32_t(0);

/// The three work buffers of a check, sized anew for each record: the
/// firmware bytes of a record and its old and new bytes.
struct TWorkBuffers {
  std::vector<uint8_t> Fw, Old, New;
};

/// What a status check works on: the firmware, the patches and the
/// full-report choice of the task, and the work buffers it owns.
struct TCheck {
  TFwReader& Reader;
  const TPReader& Store;
  bool FullReport = false;
  TWorkBuffers Work;
};

/// What the comparison of one record gave: whether the firmware holds its
/// old bytes, its new bytes, and "<" when part of its range lies in no block.
struct TRecordMatch {
  bool Old = true;
  bool New = true;
  char RangeMark = ' ';
};

/// Compares every record of the patches P of Check.Store with Wanted[P] with
/// the firmware, in address order, and keeps what each record gave in Checks.
void CheckRecords(TCheck& Check, const std::vector<bool>& Wanted, TRecordChecks& Checks);

/// The status of patch P of Store from the results of its records: Status
/// '-' (not set), '+' (set) or '?' (not found), Mark '<' when a record
/// examined reaches outside the firmware, else ' '.
void PatchStatus(const TPReader& Store, int P, const TRecordChecks& Checks, char& Status,
                 char& Mark);

/// Compares record J of patch P of Check.Store with the firmware; may only
/// clear Match.Old and Match.New; sets Match.RangeMark; leaves the record's
/// firmware, old and new bytes in Check.Work.
void CheckRecord(TCheck& Check, int P, int J, TRecordMatch& Match);
