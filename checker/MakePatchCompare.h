// The comparison of an original with a modified firmware, for --make-patch:
// what was compared, what could not be, and the runs of changed bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "MakePatchSpans.h"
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

/// A count of bytes and the first of them.
struct TByteCount {
  uint64_t Bytes = 0;
  uint64_t First = 0;
  void Add(const std::vector<TSpan>& Spans);
};

/// What comparing two firmware images found.
struct TDifference {
  std::vector<TSpan> Compared;   // held by both, inside the original's image, read from both files
  uint64_t ComparedBytes = 0;
  TByteCount NotCompared;        // held by the modified, outside the original's image
  TByteCount Missing;            // held by both, but past the end of a cut file
  TByteCount LeftOut;            // in the image but no block of the original, not FF
  uint64_t ChangedBytes = 0;     // bytes that differ, over the compared spans
  uint64_t Records = 0;
  bool TooLarge = false;         // counting stopped: see LargeDifference
};

/// The records a changed run of Size bytes takes.
inline uint64_t RecordsOfRun(uint64_t Size) { return (Size + MaxRecordBytes - 1) / MaxRecordBytes; }

/// The changed runs of a comparison and their bytes (old and new, one run
/// after another), held for the writing while they take at most
/// RunLimit runs and ByteLimit bytes on each side: 16 MiB in all,
/// which keeps the run of two 512 MiB images well under 64 MiB. A
/// difference of more (a patch of half a million records, or 4 MiB of
/// changed bytes, some 20 MiB of text) is found again by CompareAgain, which
/// costs little beside writing and proving such a file.
struct THeldRuns {
  size_t RunLimit = size_t(1) << 19;
  size_t ByteLimit = size_t(4) << 20;
  std::vector<TSpan> Runs;
  /// The bytes of the runs, as a read of the whole piece gave them: only
  /// where neither firmware has overlapping blocks (over those a read gives
  /// the bytes of the block the read starts in, so a record's bytes are
  /// read from its start).
  std::vector<uint8_t> Old, New;
  bool WithBytes = true;
  bool Complete = true;  // false: too many to hold, none held
  /// Gives up holding.
  void Drop();
};

/// Compares Original with Modified in one pass, in pieces (never either
/// image whole): the changed runs (runs fewer than MergeGap + 1 unchanged
/// bytes apart joined, never across a byte that is not compared), in
/// address order, go into Held while they fit. Stops at a difference too
/// large to be a patch.
TDifference CompareImages(TFwReader& Original, TFwReader& Modified, THeldRuns& Held);

/// Hands the changed runs of the two images to Run, in order, as
/// CompareImages found them (a second pass over both).
void CompareAgain(TFwReader& Original, TFwReader& Modified, const TDifference& Difference,
                  const std::function<void(const TSpan&)>& Run);
