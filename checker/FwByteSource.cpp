// Reads of the open firmware file: page cache, read-ahead window, long
// reads straight from the file.
#include "FwByteSource.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Runs this long or longer are read straight into the caller's buffer.
constexpr uint64_t ShortRun = uint64_t(64) << 10;
constexpr size_t WindowSize = size_t(1) << 20;
// The page cache holds at most this much of the file, in small pages. The
// check reads in address order, so a few megabytes keep each page until its
// last use; a miss at the page after the last read grows the read into a
// run of pages, so a front-to-back pass costs few large reads, while reads
// spread far apart cost one small page each.
constexpr uint64_t CacheLimit = uint64_t(4) << 20;
constexpr uint64_t CachePageSize = 4096;
constexpr uint64_t MaxRunPages = 16;
constexpr uint64_t NoPage = ~uint64_t(0);

}  // namespace

TLargeBuffer::TLargeBuffer(size_t Size) : Bytes(os::AllocateLargeBuffer(Size)), Size(Bytes ? Size : 0) {}

TLargeBuffer::~TLargeBuffer() { os::ReleaseLargeBuffer(Bytes, Size); }

TLargeBuffer::TLargeBuffer(TLargeBuffer&& Other) noexcept
    : Bytes(std::exchange(Other.Bytes, nullptr)), Size(std::exchange(Other.Size, 0)) {}

TLargeBuffer& TLargeBuffer::operator=(TLargeBuffer&& Other) noexcept {
  if (this != &Other) {
    os::ReleaseLargeBuffer(Bytes, Size);
    Bytes = std::exchange(Other.Bytes, nullptr);
    Size = std::exchange(Other.Size, 0);
  }
  return *this;
}

void TFwByteSource::SetMode(TReadMode NewMode) {
  ReadMode = NewMode;
  Short = false;
  ShortCause.clear();
  WindowStart = 0;
  WindowLength = 0;
  Served = WindowSize;  // the first read takes in a whole window
  Window = NewMode == TReadMode::Streaming ? TLargeBuffer(WindowSize) : TLargeBuffer();
  if (NewMode == TReadMode::Streaming && !Window)
    throw std::bad_alloc();
}

uint64_t TFwByteSource::Read(uint64_t Offset, uint8_t* Out, uint64_t Length, uint64_t Run) {
  if (Offset >= Size || Length == 0)
    return 0;
  Length = std::min(Length, Size - Offset);
  if (std::max(Length, Run) >= ShortRun || ReadMode == TReadMode::Scattered)
    return ReadStraight(Offset, Out, Length);
  if (ReadMode == TReadMode::Streaming)
    return ReadWindowed(Offset, Out, Length);
  return ReadCached(Offset, Out, Length);
}

uint64_t TFwByteSource::ReadStraight(uint64_t Offset, uint8_t* Out, uint64_t Length) {
  uint64_t Got = os::ReadAt(File, Offset, Out, static_cast<size_t>(Length), &ShortCause);
  if (Got != Length)
    Short = true;
  return Got;
}

// The window reads ahead about twice what the last one served: a pass in
// file order keeps it at its full size, reads all over the file shrink it
// to a page each. A read below the window moves it down so that it ends with
// that read: a pass from back to front costs as little as one from the front.
uint64_t TFwByteSource::ReadWindowed(uint64_t Offset, uint8_t* Out, uint64_t Length) {
  if (Offset < WindowStart || Offset + Length > WindowStart + WindowLength) {
    uint64_t Ahead = std::clamp<uint64_t>(2 * Served, CachePageSize, WindowSize);
    Ahead = std::max(Ahead, Length);
    uint64_t Start = Offset;
    if (Offset < WindowStart)
      Start = Offset + Length > Ahead ? Offset + Length - Ahead : 0;
    // The window never holds bytes past the file's size at open.
    uint64_t Want = std::min(Ahead, Size - Start);
    WindowStart = Start;
    WindowLength = os::ReadAt(File, Start, Window.Data(), static_cast<size_t>(Want), &ShortCause);
    if (WindowLength < Want)
      Short = true;
    Served = 0;
  }
  Served += Length;
  // The window starts at or below Offset here; a short read leaves it short.
  uint64_t WindowEnd = WindowStart + WindowLength;
  if (Offset >= WindowEnd)
    return 0;
  uint64_t Got = std::min(Length, WindowEnd - Offset);
  std::memcpy(Out, Window.Data() + (Offset - WindowStart), static_cast<size_t>(Got));
  return Got;
}

// A page the file gave short ends the copy there.
uint64_t TFwByteSource::ReadCached(uint64_t Offset, uint8_t* Out, uint64_t Length) {
  uint64_t Got = 0;
  while (Got < Length) {
    uint32_t Have = 0;
    const uint8_t* Page = CachedPage(Offset, Have);
    uint64_t In = Offset % CachePageSize;
    if (In >= Have)
      break;
    uint64_t N = std::min<uint64_t>(Length - Got, Have - In);
    std::memcpy(Out + Got, Page + In, N);
    Offset += N;
    Got += N;
  }
  return Got;
}

// The slots are not touched until used, so a file read in a few places
// costs a few pages of memory.
void TFwByteSource::MakeCache() {
  uint64_t Slots = std::min(Size / CachePageSize + 1, CacheLimit / CachePageSize);
  Cache = TLargeBuffer(static_cast<size_t>(Slots * CachePageSize));
  if (!Cache)
    throw std::bad_alloc();
  CachePages.assign(Slots, NoPage);
  CacheLengths.assign(Slots, 0);
}

const uint8_t* TFwByteSource::CachedPage(uint64_t Offset, uint32_t& Length) {
  if (!Cache)
    MakeCache();
  uint64_t Page = Offset / CachePageSize;
  size_t Slot = static_cast<size_t>(Page % CachePages.size());
  uint8_t* Data = Cache.Data() + Slot * CachePageSize;
  if (CachePages[Slot] != Page) {
    // The run ends at the last slot and at the file's last page.
    uint64_t Run = Page == NextRunPage ? std::min(2 * LastRunPages, MaxRunPages) : 1;
    Run = std::min<uint64_t>(Run, CachePages.size() - Slot);
    Run = std::min(Run, (Size + CachePageSize - 1) / CachePageSize - Page);
    Run = std::max<uint64_t>(Run, 1);
    uint64_t From = Page * CachePageSize;
    uint64_t Got = os::ReadAt(File, From, Data, static_cast<size_t>(Run * CachePageSize), &ShortCause);
    if (Got < std::min(Run * CachePageSize, Size - From))
      Short = true;
    for (uint64_t K = 0; K < Run; ++K) {
      CachePages[Slot + K] = Page + K;
      uint64_t Before = K * CachePageSize;
      CacheLengths[Slot + K] = static_cast<uint32_t>(Got > Before ? std::min(Got - Before, CachePageSize) : 0);
    }
    LastRunPages = Run;
    NextRunPage = Page + Run;
  }
  Length = CacheLengths[Slot];
  return Data;
}
