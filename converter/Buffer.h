// A large buffer of durnel's run, from the OS layer's allocator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ConvOs.h"

namespace conv {

/// Owns one buffer of convos::AllocateBuffer and gives it back when it goes.
class TBuffer {
public:
  TBuffer() = default;
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;
  ~TBuffer() { Release(); }

  /// Makes a new buffer of Size uninitialised bytes in place of the old
  /// one; false when it cannot be had.
  bool Make(size_t Size) {
    Release();
    Bytes = convos::AllocateBuffer(Size);
    Length = Bytes ? Size : 0;
    return Bytes != nullptr;
  }

  /// Gives the buffer back; Data() is then nullptr.
  void Release() {
    convos::ReleaseBuffer(Bytes, Length);
    Bytes = nullptr;
    Length = 0;
  }

  uint8_t* Data() const { return Bytes; }

private:
  uint8_t* Bytes = nullptr;
  size_t Length = 0;
};

}  // namespace conv
