// The address range of a patch record, and when two records overlap.
#pragma once

#include <cstdint>

#include "IntervalIndex.h"
#include "UPReader.h"

/// The inclusive address range [Start, End] of a record, End = Start +
/// size - 1 taken in 64-bit signed arithmetic. For every record that stays
/// below the top of the 32-bit address space this is its ordinary unsigned
/// range; a record that runs past FFFFFFFF keeps its true end (it does not
/// wrap onto address 0).
///
/// A record of 0 bytes at S has End = S - 1 (so [0, -1] at address 0: its
/// end does not wrap to FFFFFFFF). It changes no byte, yet it stands
/// between S - 1 and S: it overlaps a record of 1 byte or more that covers S
/// or S - 1, and never another 0-byte record. The overlap [max of the
/// starts, min of the ends] of two records that overlap always lies inside
/// both; it holds no byte when one of them is a 0-byte record, so a detail
/// line never reads outside a record's data.
struct TRecordRange {
  int64_t Start = 0;
  int64_t End = -1;

  bool Empty() const { return End < Start; }

  /// The addresses the record reaches, as the interval indexes hold it:
  /// the range itself, or [S - 1, S] for a 0-byte record at S (its range
  /// turned round). Two records overlap exactly when their reaches meet and
  /// they are not both 0-byte records.
  TInterval Reach() const { return Empty() ? TInterval{End, Start} : TInterval{Start, End}; }
};

/// The range of record J of patch P of Store.
inline TRecordRange RecordRange(const TPReader& Store, int P, int J) {
  int64_t Start = Store.RecordAddress(P, J);
  return {Start, Start + Store.DataSize(P, J) - 1};
}

/// True when the records of ranges A and B overlap (see TRecordRange).
inline bool RangesOverlap(const TRecordRange& A, const TRecordRange& B) {
  const TInterval X = A.Reach(), Y = B.Reach();
  return (!A.Empty() || !B.Empty()) && X.From <= Y.To && Y.From <= X.To;
}
