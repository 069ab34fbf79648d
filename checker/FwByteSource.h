// The bytes of an open firmware file, read at an offset: a page cache for
// the patch check's many short reads, a read-ahead window for the export's
// front-to-back pass, and long reads straight from the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "OsLayer.h"

/// A buffer of os::AllocateLargeBuffer, given back when it goes.
class TLargeBuffer {
public:
  TLargeBuffer() = default;
  /// Size bytes, or no buffer (false) when they cannot be had.
  explicit TLargeBuffer(size_t Size);
  ~TLargeBuffer();
  TLargeBuffer(TLargeBuffer&& Other) noexcept;
  TLargeBuffer& operator=(TLargeBuffer&& Other) noexcept;
  TLargeBuffer(const TLargeBuffer&) = delete;
  TLargeBuffer& operator=(const TLargeBuffer&) = delete;

  uint8_t* Data() const { return Bytes; }
  explicit operator bool() const { return Bytes != nullptr; }

private:
  uint8_t* Bytes = nullptr;
  size_t Size = 0;
};

/// How short reads are served; reads of 64 KiB or more always go straight
/// to the file.
enum class TReadMode {
  Cached,     // through a page cache: reads spread over the file, in address order
  Streaming,  // through a read-ahead window: one pass from front to back
  Scattered,  // straight from the file: reads far apart, each read once
};

/// One firmware file as it was when it was opened: Size bytes, the most any
/// read gives. The file itself stays open with its owner.
class TFwByteSource {
public:
  TFwByteSource() = default;
  TFwByteSource(os::FileHandle File, uint64_t Size) : File(File), Size(Size) {}

  /// The file's size when it was opened.
  uint64_t FileSize() const { return Size; }

  /// Switches how short reads are served and starts ShortRead afresh. The
  /// window of Streaming is held only while that mode lasts.
  void SetMode(TReadMode NewMode);
  TReadMode Mode() const { return ReadMode; }

  /// Copies the bytes the file held at open of [Offset, Offset + Length)
  /// to Out and returns how many it copied, from the start of Out; bytes
  /// past that end are not touched. When the file now gives fewer of them
  /// (it was cut meanwhile), the missing ones at the end are not touched
  /// either (the count is smaller) and ShortRead turns true. Run is
  /// the length of the whole stretch this read is a part of (0: the read
  /// alone): the parts of a long one go straight to the file.
  uint64_t Read(uint64_t Offset, uint8_t* Out, uint64_t Length, uint64_t Run = 0);

  /// Read for a stretch that lies wholly in the read-ahead window (inside
  /// the file as opened): true when it did, false (nothing copied) when the
  /// window does not hold it.
  bool ReadFromWindow(uint64_t Offset, uint8_t* Out, uint64_t Length) {
    if (Offset < WindowStart || Offset + Length > WindowStart + WindowLength)
      return false;
    Served += Length;
    std::memcpy(Out, Window.Data() + (Offset - WindowStart), static_cast<size_t>(Length));
    return true;
  }

  /// True once a read got fewer bytes than the file held at open.
  bool ShortRead() const { return Short; }

  /// Why the latest read that came short did so, as os::ReadAt tells it
  /// ("" at the end of the file).
  const std::string& ShortReadCause() const { return ShortCause; }

private:
  // Each copies a front part of the stretch and returns its length.
  uint64_t ReadStraight(uint64_t Offset, uint8_t* Out, uint64_t Length);
  uint64_t ReadWindowed(uint64_t Offset, uint8_t* Out, uint64_t Length);
  uint64_t ReadCached(uint64_t Offset, uint8_t* Out, uint64_t Length);
  /// The cached page that holds file offset Offset; Length tells how many
  /// bytes of it the file has.
  const uint8_t* CachedPage(uint64_t Offset, uint32_t& Length);
  void MakeCache();

  os::FileHandle File = os::NoFile;
  uint64_t Size = 0;
  TReadMode ReadMode = TReadMode::Cached;
  bool Short = false;
  std::string ShortCause;
  // Streaming: the window and the stretch of the file it holds.
  TLargeBuffer Window;
  uint64_t WindowStart = 0;
  uint64_t WindowLength = 0;
  uint64_t Served = 0;  // bytes the window served since it was last read
  // Cached: one slot per page, a page maps to slot (page mod slot count).
  // Made on first use; pages are read when first needed, in runs when read
  // in order.
  TLargeBuffer Cache;
  std::vector<uint64_t> CachePages;    // page held by each slot, or NoPage
  std::vector<uint32_t> CacheLengths;  // bytes of that page the file has
  uint64_t NextRunPage = 0;            // the page after the last run read
  uint64_t LastRunPages = 0;           // the length of that run
};
