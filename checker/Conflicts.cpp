// The patch conflict report over the overlap search.
#include "Conflicts.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "OsLayer.h"
#include "OverlapSearch.h"
#include "UShared.h"

// Record ranges are taken in 64-bit signed arithmetic: [s, s + n - 1] with s
// the record's address and n its size. For every record that stays below the
// top of the 32-bit address space this is its ordinary unsigned range. A
// record that passes FFFFFFFF keeps its true extent (it does not wrap onto
// address 0), and a 0-byte record at address 0 has the range [0, -1]: it
// meets a record that covers address 0, and its end does not wrap to
// FFFFFFFF. The four conditions below are evaluated on these values, so a
// 0-byte record at S meets a record that covers S or S - 1, and two 0-byte
// records never meet. The overlap [max of the starts, min of the ends] of two
// records that meet then always lies inside both records; it holds no byte
// when one of them is a 0-byte record, so a detail line never reads outside
// a record's data.

TRecordRange RecordRange(const TPReader& Store, int P, int J) {
  int64_t Start = Store.RecordAddress(P, J);
  return {Start, Start + Store.DataSize(P, J) - 1};
}

bool RangesOverlap(const TRecordRange& A, const TRecordRange& B) {
  return (A.Start <= B.Start && B.Start <= A.End) || (A.Start <= B.End && B.End <= A.End) ||
         (B.Start <= A.Start && A.Start <= B.End) || (B.Start <= A.End && A.End <= B.End);
}

std::vector<TRecordPair> FindOverlaps(const TPReader& Store, bool AllRecordPairs) {
  TOverlapSearch Search(Store);
  std::vector<TRecordPair> Pairs;
  for (int A = 0; A + 1 < Store.PatchCount(); ++A)
    for (int B : Search.PartnersOf(A))
      Search.RecordPairs(A, B, [&](int I, int J) {
        Pairs.push_back({A, I, B, J});
        return AllRecordPairs;
      });
  return Pairs;
}

namespace {

// One side of an overlap: the old and the new bytes of a record over it.
struct TOverlapBytes {
  const uint8_t* Old;
  const uint8_t* New;
};

// Writes the names of the pair of patches A and B, "[1] " and "[2] " before
// them in the full report.
void WritePairLine(const TPReader& Store, int A, int B, bool FullReport) {
  std::string Line = FullReport ? "-----\r\n[1] " : "-----\r\n";
  Line += FileNamePart(Store.PatchName(A));
  Line += FullReport ? "\r\n[2] " : "\r\n";
  Line += FileNamePart(Store.PatchName(B));
  os::WriteLine(Line);
}

// Writes the detail of one overlapping record pair: the overlap's first
// address, the first patch's old and new bytes over it after "[1]", and on a
// line of its own, in the same column, "[2]" and the second patch's bytes,
// or "same" when both are the same. Count bytes on each side.
void WriteDetailLine(uint32_t Address, TOverlapBytes First, TOverlapBytes Second, size_t Count) {
  std::string Line = "    ";
  Line += HexDWord(Address);
  Line += ": [1] ";
  AppendHexBytes(Line, First.Old, Count);
  Line += ' ';
  AppendHexBytes(Line, First.New, Count);
  Line += "\r\n              [2] ";
  if (Count == 0 || (std::memcmp(First.Old, Second.Old, Count) == 0 &&
                     std::memcmp(First.New, Second.New, Count) == 0)) {
    Line += "same";
  } else {
    AppendHexBytes(Line, Second.Old, Count);
    Line += ' ';
    AppendHexBytes(Line, Second.New, Count);
  }
  os::WriteLine(Line);
}

// The bytes of record J of patch P from address At on.
TOverlapBytes BytesFrom(const TPReader& Store, int P, int J, int64_t At) {
  size_t Offset = static_cast<size_t>(At - Store.RecordAddress(P, J));
  return {Store.OldBytes(P, J) + Offset, Store.NewBytes(P, J) + Offset};
}

// The detail of record I of patch A and record J of patch B, which overlap:
// only the bytes over the overlap [max of the starts, min of the ends] are
// read, straight from the store.
void AddConflictLine(const TPReader& Store, int A, int I, int B, int J) {
  TRecordRange RangeA = RecordRange(Store, A, I), RangeB = RecordRange(Store, B, J);
  int64_t Start = std::max(RangeA.Start, RangeB.Start);
  int64_t End = std::min(RangeA.End, RangeB.End);
  size_t Count = End >= Start ? static_cast<size_t>(End - Start + 1) : 0;
  WriteDetailLine(static_cast<uint32_t>(Start), BytesFrom(Store, A, I, Start),
                  BytesFrom(Store, B, J, Start), Count);
}

}  // namespace

// The report is written as the search finds it, pair by pair of patches in
// their order; nothing of it is kept.
void FindConflicts(const TPReader& Store, bool FullReport) {
  TOverlapSearch Search(Store);
  bool Any = false;
  for (int A = 0; A + 1 < Store.PatchCount(); ++A) {
    const std::vector<int>& Partners = Search.PartnersOf(A);
    if (!Any && !Partners.empty())
      os::WriteLine("\r\nPatch conflicts:");
    Any = Any || !Partners.empty();
    for (int B : Partners) {
      WritePairLine(Store, A, B, FullReport);
      if (FullReport)
        Search.RecordPairs(A, B, [&](int I, int J) {
          AddConflictLine(Store, A, I, B, J);
          return true;
        });
    }
  }
  if (!Any)
    os::WriteLine("\r\nPatch conflicts: NOT FOUND.");
}
