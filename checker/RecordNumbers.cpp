// Numbers of the patch store's records.
#include "RecordNumbers.h"

#include <algorithm>

TRecordNumbers::TRecordNumbers(const TPReader& Store)
    : First(static_cast<size_t>(Store.PatchCount()) + 1, 0) {
  for (int P = 0; P < Store.PatchCount(); ++P)
    First[size_t(P) + 1] = First[size_t(P)] + static_cast<size_t>(Store.RecordCount(P));
}

void TRecordNumbers::Find(size_t G, int& P, int& J) const {
  P = static_cast<int>(std::upper_bound(First.begin(), First.end(), G) - First.begin()) - 1;
  J = static_cast<int>(G - First[static_cast<size_t>(P)]);
}
