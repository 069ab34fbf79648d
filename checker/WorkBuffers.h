// The check task's work buffers, handed to the helpers that use them.
#pragma once

#include <cstdint>
#include <vector>

/// The three work buffers of a check: the firmware bytes of a record and
/// the old and new bytes of a record. They refer to the task's own buffers.
struct TWorkBuffers {
  std::vector<uint8_t>& Fw;
  std::vector<uint8_t>& Old;
  std::vector<uint8_t>& New;
};
