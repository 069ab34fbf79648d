// The block records of an SSW file, as durnel holds them during its run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ConvOs.h"

namespace conv {

/// The bytes of an SSW file after its hash section, taken in one of two
/// forms: read whole into a buffer, or (where the platform gives one) a
/// read-only view of the file, whose bytes reach the RAW file through the
/// write requests alone while the record heads are read from the file in
/// small windows. The view spares reading the data into memory; the
/// converter reads it whole only when it must copy blocks itself.
class TLoadedData {
public:
  enum class TResult { Done, NoMemory, ReadFailed };

  TLoadedData() = default;
  TLoadedData(const TLoadedData&) = delete;
  TLoadedData& operator=(const TLoadedData&) = delete;
  ~TLoadedData() { Release(); }

  /// Takes the Count bytes of File from Offset on and the file with them:
  /// it is closed here once read whole, else when the data is released.
  /// NoMemory when no buffer can be had; ReadFailed when the read or the
  /// close fails. Length() tells how many bytes there are.
  TResult Load(convos::FileHandle File, uint64_t Offset, uint32_t Count);

  /// Reads the data whole into a buffer and closes the file, when it is a
  /// view; a file found shorter than the view counts as ReadFailed.
  TResult ReadWhole();

  /// Number of bytes; it drops when the record heads show the file shrank.
  uint32_t Length() const { return Count; }

  /// The unsigned little-endian 32-bit value at Offset; bytes at or past
  /// Length() read as 0.
  uint32_t DWord(uint64_t Offset);

  /// The bytes, for write requests only while they are a view.
  const uint8_t* Bytes() const { return View ? View : Buffer; }

  /// True when the bytes are in memory and the program may read them.
  bool InMemory() const { return Buffer != nullptr; }

  /// Gives back the buffer or the view and closes the file when open.
  void Release();

private:
  TResult ReadIntoBuffer(uint32_t Size);

  // Record heads of a view are read in windows of the file: small ones
  // where the records lie far apart, growing to the largest where each
  // window holds several heads.
  static constexpr uint32_t SmallWindow = 4096;
  static constexpr uint32_t LargeWindow = 65536;

  convos::FileHandle File = convos::NoFile;
  uint64_t Offset = 0;  // of the data in the file
  uint32_t Count = 0;
  const uint8_t* View = nullptr;
  uint32_t ViewSize = 0;
  uint8_t* Buffer = nullptr;
  uint32_t BufferSize = 0;
  uint8_t Window[LargeWindow];
  uint64_t WindowStart = 0;
  uint32_t WindowLength = 0;
  uint32_t WindowSize = SmallWindow;
};

}  // namespace conv
