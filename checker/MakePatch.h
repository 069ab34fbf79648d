// --make-patch=OUT: a VKP patch from an original and a modified firmware,
// written as a new file that takes its name only once the check has found
// it not set on the original and set on the modified firmware.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RunOptions.h"
#include "UFwReader.h"

/// Unchanged bytes between two changed runs that still join them into one
/// record: a new record line costs its 8-digit address, ": ", a blank and a
/// line end (13 characters), an unchanged byte kept inside a record 4 hex
/// digits (old and new), so up to 3 such bytes make the file shorter.
inline constexpr uint32_t MergeGap = 3;
/// The longest record: one line of 16 old and 16 new bytes.
inline constexpr uint32_t MaxRecordBytes = 16;
/// A difference larger than this and than 1/16 of the compared bytes is no
/// patch: another firmware version or a wrong base address.
inline constexpr uint64_t LargeDifference = 64 * 1024;

/// A span of the address space, [Start, End).
struct TSpan {
  uint64_t Start = 0;
  uint64_t End = 0;
};

/// The addresses a firmware's blocks hold, as sorted spans that share and
/// touch no byte.
std::vector<TSpan> HeldSpans(const TFwReader& Reader);

/// What comparing two firmware images found.
struct TDifference {
  std::vector<TSpan> Compared;   // held by both, inside the original's image
  uint64_t ComparedBytes = 0;
  uint64_t NotCompared = 0;      // held by the modified, outside the original's image
  uint64_t FirstNotCompared = 0;
  uint64_t LeftOut = 0;          // in the image but no block of the original, not FF
  uint64_t FirstLeftOut = 0;
  uint64_t ChangedBytes = 0;     // bytes that differ, over the compared spans
  uint64_t Records = 0;
  bool TooLarge = false;         // counting stopped: see LargeDifference
};

/// One record of the patch: its address and its old and new bytes, read as
/// the check reads them, from the record's start.
struct TMadeRecord {
  uint32_t Address = 0;
  uint32_t Size = 0;
  const uint8_t* Old = nullptr;
  const uint8_t* New = nullptr;
};

/// Compares Original with Modified in pieces (never either image whole),
/// and hands each record, in address order, to Record when given. Counts
/// stop at a difference too large to be a patch.
TDifference CompareImages(TFwReader& Original, TFwReader& Modified,
                          const std::function<void(const TMadeRecord&)>& Record = {});

/// The lines of the made patch: the header comments (Description, one line
/// each, the inputs and the counts), then the records. CR LF line ends.
struct TPatchHeader {
  std::string Description;
  std::string Original;         // the file-name part
  std::string Modified;
  uint32_t OriginalBase = 0;    // of a RAW input
  uint32_t ModifiedBase = 0;
  bool OriginalRaw = false;
  bool ModifiedRaw = false;
};
std::string HeaderText(const TPatchHeader& Header, const TDifference& Difference);
/// The line of one record.
std::string RecordLine(const TMadeRecord& Record);

/// tervik --make-patch=OUT: the whole run, console report and exit status.
int MakePatchMain(const std::vector<std::string>& CommandLine, const TRunOptions& Run);
