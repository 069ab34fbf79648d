// What --apply and --undo would change: from the check's outcome for each
// patch, the patches whose bytes go in, those already in place, and every
// reason that blocks the change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Report.h"
#include "UPReader.h"

/// Which way the patches go: their new bytes in, or their old bytes back.
enum class TApplyMode { Apply, Undo };

/// "apply" or "undo".
std::string_view ModeName(TApplyMode Mode);

/// Why a patch, a pair of patches, a record or a folder blocks the change.
enum class TRefusalCode {
  Faulty,         // the patch file has messages, or could not be read
  NotFound,       // the firmware holds neither its old nor its new bytes
  Outside,        // a record reaches outside the firmware's address space
  NoChange,       // no record changes a byte: it can never become set
  SelfConflict,   // two records of the patch write different bytes to one byte
  Conflict,       // apply: two patches write different new bytes to one byte
  Overlap,        // undo: two patches share a byte
  Warning,        // the firmware or the patch has a warning
  ImageMismatch,  // the image does not hold what the check read (overlapping blocks)
  EmptySet,       // no patch at all, or a folder that gave none
  MorePairs,      // Count more pairs of Conflict or Overlap, not listed
};

/// Pairs of patches listed one by one in a refusal, at most: a folder of
/// alternatives to one patch gives a pair for every two of them (3,000
/// patches give 4.5 million), and each listed pair costs a reason and a
/// line. The rest are counted and told in one MorePairs reason.
inline constexpr size_t PairsKept = 1000;

/// The code's name in a report for programs: "faulty", "not-found", ...
std::string_view RefusalCodeName(TRefusalCode Code);

/// True for the codes whose reason is about one address: a shared byte or
/// a record.
inline bool HasAddress(TRefusalCode Code) {
  return Code == TRefusalCode::SelfConflict || Code == TRefusalCode::Conflict ||
         Code == TRefusalCode::Overlap || Code == TRefusalCode::ImageMismatch;
}

/// One reason. Patch and Other are indexes into the plan's patch list (-1:
/// none); Record is a record of Patch (-1: none); Address the byte or
/// record it is about; Path the folder of an empty set ("" with no folder);
/// Count the pairs a MorePairs reason stands for.
struct TRefusal {
  TRefusalCode Code = TRefusalCode::Faulty;
  int Patch = -1;
  int Other = -1;
  int Record = -1;
  uint32_t Address = 0;
  std::string Path;
  uint64_t Count = 0;
  bool operator==(const TRefusal&) const = default;
};

/// One patch of the set as the check found it, in the order of the report.
struct TPlanPatch {
  int Entry = -1;  // its store entry; -1 when the file could not be read
  TPatchStatus Status = TPatchStatus::Faulty;
  bool Outside = false;  // a record reaches outside the firmware
  bool Warned = false;   // a warning about this patch
};

/// What the plan is made from.
struct TPlanInput {
  TApplyMode Mode = TApplyMode::Apply;
  const TPReader* Store = nullptr;
  std::vector<TPlanPatch> Patches;
  /// Folders among the patch arguments that gave no patch: they could not
  /// be listed or hold no patch file.
  std::vector<std::string> EmptyFolders;
  bool FirmwareWarned = false;
};

/// One record whose bytes the image must hold, in address order: From the
/// bytes the firmware's image holds now, To those the result must hold (the
/// same for a patch already in place).
struct TPlacedRecord {
  uint64_t Start = 0;
  uint32_t Size = 0;
  const uint8_t* From = nullptr;
  const uint8_t* To = nullptr;
  bool Write = false;  // its patch is written, not already in place
  int Patch = -1;      // index into the plan's patch list
  int Record = -1;
};

/// What the change does, or why it cannot be done.
struct TApplyPlan {
  std::vector<int> Written;  // patches whose bytes go in
  std::vector<int> InPlace;  // patches already set (undo: already not set)
  std::vector<TRefusal> Refusals;
  /// Every record of Written and InPlace with bytes, by start address.
  std::vector<TPlacedRecord> Records;
};

/// Works out the plan. Refusals come patch by patch in the order of the
/// list, then the folders, then the pairs by their first patch (the first
/// PairsKept of them, then one MorePairs reason for the rest). Records is
/// filled whether or not the change is refused.
TApplyPlan PlanChange(const TPlanInput& Input);
