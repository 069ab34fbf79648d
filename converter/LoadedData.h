// The block records of an SSW file, as durnel holds them during its run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Buffer.h"
#include "ConvOs.h"

namespace conv {

/// The head of a block record the walk visits: where it lies in the loaded
/// data, and its address and size fields.
struct TRecordHead {
  uint32_t Position;
  uint32_t Address;
  uint32_t Size;
};

/// The bytes of an SSW file after its hash section and the heads of the
/// block records in them. The bytes are a read-only view of the file where
/// the platform gives one, else read whole into a buffer; either way the
/// file is closed once they are taken. A view is only ever read by write
/// requests, so that a file cut meanwhile fails a write instead of ending
/// the program with a signal; its record heads are read from the file in
/// windows while it is open.
class TLoadedData {
public:
  enum class TResult { Done, NoMemory, ReadFailed };

  TLoadedData() = default;
  TLoadedData(const TLoadedData&) = delete;
  TLoadedData& operator=(const TLoadedData&) = delete;
  ~TLoadedData() { Release(); }

  /// Takes the Count bytes of File from Offset on and the file with it,
  /// which is closed here, and reads the heads of the records the walk
  /// visits: from position 0 on, each record after the data of the one
  /// before, as long as at least 9 bytes lie from its position on (the
  /// first always). NoMemory when no buffer can be had; ReadFailed when the
  /// read or the close fails. Length() tells how many bytes there are.
  TResult Load(convos::FileHandle File, uint64_t Offset, uint32_t Count);

  /// Number of bytes; fewer than asked when the file turned out shorter.
  uint32_t Length() const { return Count; }

  /// The bytes, for write requests only while they are a view.
  const uint8_t* Bytes() const { return View ? View : Buffer.Data(); }

  /// The heads of the visited records in file order; never empty after a
  /// Load of 8 or more bytes.
  const std::vector<TRecordHead>& Heads() const { return RecordHeads; }

  /// Gives back the view or the buffer and the heads.
  void Release();

private:
  void ReadHeads();
  uint32_t DWord(uint64_t At);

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
  TBuffer Buffer;
  std::vector<TRecordHead> RecordHeads;
  std::vector<uint8_t> Window;
  uint64_t WindowStart = 0;
  uint32_t WindowLength = 0;
  uint32_t WindowSize = SmallWindow;
};

}  // namespace conv
