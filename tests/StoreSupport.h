// Support of the apply tests: a patch store entry made in code, record by
// record, as the patch reader would leave it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UPReader.h"

namespace testsupport {

/// One record of a store entry: its address and its old and new bytes.
struct TStoreRecord {
  uint32_t Address;
  std::string Old, New;
};

/// Adds an entry named "pN.vkp" (N its index) holding Records; returns N.
inline int AddStoreEntry(TPReader& Store, const std::vector<TStoreRecord>& Records) {
  Store.Records.emplace_back();
  Store.Names.push_back("p" + std::to_string(Store.Names.size()) + ".vkp");
  for (const TStoreRecord& R : Records) {
    std::string Bytes(4, '\0');
    for (int K = 0; K < 4; ++K)
      Bytes[size_t(K)] = char(R.Address >> (8 * K));
    Store.Records.back().Add(Bytes + R.Old + R.New);
  }
  return Store.PatchCount() - 1;
}

}  // namespace testsupport
