// The patch status check: each record's bytes in the firmware against its
// old and new bytes, and the status of a patch from its records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RecordNumbers.h"
#include "Report.h"
#include "UFwReader.h"
#include "UPReader.h"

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

/// The status of checked patch P of Store from the results of its records,
/// with Outside when a record examined reaches outside the firmware.
struct TStatusMark {
  TPatchStatus Status = TPatchStatus::NotSet;
  bool Outside = false;
};
TStatusMark PatchStatus(const TPReader& Store, int P, const TRecordChecks& Checks);

/// The records of checked patch P of Store as their own comparisons judged
/// them (for the full report), made one by one as a report reads them:
/// their bytes are the store's and those the check kept, valid while both
/// are and while this source is.
struct TRecordSource {
  const TPReader& Store;
  const TRecordChecks& Checks;
  int P;
  TRecordResults Results() const;
};

/// Compares record J of patch P of Check.Store with the firmware; may only
/// clear Match.Old and Match.New; sets Match.RangeMark; leaves the record's
/// firmware, old and new bytes in Check.Work.
void CheckRecord(TCheck& Check, int P, int J, TRecordMatch& Match);
