// The block records of an SSW file, as durnel holds them during its run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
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

/// The bytes of an SSW file after its hash section, taken in one of two
/// forms, and the file closed once they are taken: a read-only view of the
/// file where the platform gives one, or the bytes read whole into a buffer.
/// A view is only ever read by write requests, so that a file cut
/// meanwhile fails a write instead of ending the program with a signal; the
/// heads of its records are read from the file in windows while it is open
/// and kept. A file of more records than are kept is read into a buffer.
class TLoadedData {
public:
  enum class TResult { Done, NoMemory, ReadFailed };

  TLoadedData() = default;
  TLoadedData(const TLoadedData&) = delete;
  TLoadedData& operator=(const TLoadedData&) = delete;
  ~TLoadedData() { Release(); }

  /// Takes the Count bytes of File from Offset on and the file with it,
  /// which is closed here. NoMemory when no buffer can be had; ReadFailed
  /// when a read or the close fails, with Cause (as ConvOs.h tells).
  /// Length() tells how many bytes there are.
  TResult Load(convos::FileHandle File, uint64_t Offset, uint32_t Count, std::string& Cause);

  /// Number of bytes; fewer than asked when the file turned out shorter.
  uint32_t Length() const { return Count; }

  /// The bytes, for write requests only unless InMemory().
  const uint8_t* Bytes() const { return View ? View : Buffer.Data(); }

  /// True when the bytes are in a buffer, which the program may read.
  bool InMemory() const { return !View; }

  /// Calls Visit with the head of each record the walk visits, in file
  /// order: from position 0 on, each record after the data of the one
  /// before, as long as at least 9 bytes lie from its position on (the
  /// first always).
  void VisitRecords(const std::function<void(const TRecordHead&)>& Visit) const;

  /// The head of the first record, at position 0 (its fields 0 where the
  /// bytes end before them).
  TRecordHead FirstRecord() const;

  /// A whole record head that the walk never visits, as the last 8 bytes
  /// behind the records; its size 0 where there is none. Known once the
  /// records have been visited.
  const TRecordHead& LoneHead() const { return Lone; }

  /// Gives back the view or the buffer and the heads.
  void Release();

private:
  bool ReadHeads();
  TResult ReadIntoBuffer(std::string& Cause);
  uint32_t WindowDWord(uint64_t At);
  // The walk over the record heads, their fields read by DWord; Visit
  // returns false to end it early.
  void Walk(const std::function<uint32_t(uint64_t)>& DWord,
            const std::function<bool(const TRecordHead&)>& Visit) const;

  // Record heads of a view are read in windows of the file: small ones
  // where the records lie far apart, growing to the largest where each
  // window holds several heads.
  static constexpr uint32_t SmallWindow = 4096;
  static constexpr uint32_t LargeWindow = 65536;
  // Heads kept for a view (12 bytes each).
  static constexpr size_t MaxHeads = 65536;

  convos::FileHandle File = convos::NoFile;
  uint64_t Offset = 0;  // of the data in the file
  uint32_t Count = 0;
  const uint8_t* View = nullptr;
  uint32_t ViewSize = 0;
  TBuffer Buffer;
  std::vector<TRecordHead> Heads;  // of a view
  std::vector<uint8_t> Window;
  uint64_t WindowStart = 0;
  uint32_t WindowLength = 0;
  uint32_t WindowSize = SmallWindow;
  mutable TRecordHead Lone{};  // found by the walk
};

}  // namespace conv
