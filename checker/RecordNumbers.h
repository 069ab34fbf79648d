// Numbers of the patch store's records across all its patches, for the
// check task's sweeps over every record at once.
#pragma once

#include <cstddef>
#include <vector>

#include "UPReader.h"

/// Record J of patch P has the number First[P] + J; the numbers run from 0
/// to Total() - 1 in the order of the patches.
class TRecordNumbers {
public:
  explicit TRecordNumbers(const TPReader& Store);

  size_t Total() const { return First.back(); }
  /// The number of patch P's first record.
  size_t FirstOf(int P) const { return First[static_cast<size_t>(P)]; }
  /// The patch and record that number G stands for.
  void Find(size_t G, int& P, int& J) const;

private:
  std::vector<size_t> First;  // per patch, and the total at the end
};
