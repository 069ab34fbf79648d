// A stable sort of 64-bit keys by their top bits, for the check task's sweeps
// over many records and the firmware reader's order of blocks by address.
#pragma once

#include <cstdint>
#include <vector>

/// Sorts Keys in ascending order of their top KeyBits bits (1 to 64). Keys
/// whose top bits are equal keep their order, so the low bits can carry a
/// payload such as an index. Linear in the number of keys.
void SortByTopBits(std::vector<uint64_t>& Keys, unsigned KeyBits);
