// Numbers of the patch store's records.
#include "RecordNumbers.h"

TRecordNumbers::TRecordNumbers(const TPReader& Store)
    : First(static_cast<size_t>(Store.PatchCount()) + 1, 0) {
  for (int P = 0; P < Store.PatchCount(); ++P)
    First[size_t(P) + 1] = First[size_t(P)] + static_cast<size_t>(Store.RecordCount(P));
}

// The last patch whose first number is at most G (First[0] = 0 is, and the
// total after the last patch is not), by a binary search that narrows the
// range without a branch on the comparison: the numbers come in address
// order, so the comparisons follow no pattern a branch could learn. Patches
// without records share their first number with the next one, which holds G.
void TRecordNumbers::Find(size_t G, int& P, int& J) const {
  const size_t* Base = First.data();
  for (size_t Count = First.size(); Count > 1; Count -= Count / 2)
    Base += Base[Count / 2] <= G ? Count / 2 : 0;
  P = static_cast<int>(Base - First.data());
  J = static_cast<int>(G - *Base);
}
