// Overlapping patch records: the record-pair search and the conflict
// report.
#pragma once

#include <cstdint>
#include <vector>

#include "PatchSet.h"
#include "RecordRange.h"
#include "Report.h"
#include "UPReader.h"

/// Two overlapping records: record I of patch A and record J of patch B,
/// with A < B.
struct TRecordPair {
  int A = 0, I = 0, B = 0, J = 0;
  friend bool operator==(const TRecordPair&, const TRecordPair&) = default;
};

/// The overlapping record pairs of Store, ordered by (A, B), then by (I, J).
/// With AllRecordPairs false only the first record pair of each pair of
/// patches.
std::vector<TRecordPair> FindOverlaps(const TPReader& Store, bool AllRecordPairs);

/// Searches every pair of loaded patches of Store for overlapping records and
/// hands the pairs to Report (with FullReport, every overlapping record
/// pair), each patch named as Refs has it by store entry. Returns the number
/// of conflicting pairs.
uint64_t FindConflicts(const TPReader& Store, const std::vector<TPatchRef>& Refs, bool FullReport,
                       TReport& Report);
