// The block records of an SSW file: a view of the file or a buffer.
#include "LoadedData.h"

#include <algorithm>

#include "ConvText.h"

namespace conv {

TLoadedData::TResult TLoadedData::Load(convos::FileHandle In, uint64_t At, uint32_t Size) {
  Release();
  File = In;
  Offset = At;
  if (const uint8_t* Mapped = convos::MapView(In, At, Size)) {
    View = Mapped;
    ViewSize = Size;
    Count = Size;
    // The first window is read at once: a file that shrank since its size
    // was taken shows in Length() before the records are walked.
    DWord(0);
    return TResult::Done;
  }
  return ReadIntoBuffer(Size);
}

TLoadedData::TResult TLoadedData::ReadWhole() {
  if (!View)
    return TResult::Done;
  // The buffer is as large as the view, so that no block taken from the
  // view can reach past it; the blocks taken so far lie within Length(),
  // and all of those bytes must still be there.
  const uint32_t Known = Count;
  TResult Result = ReadIntoBuffer(ViewSize);
  if (Result == TResult::Done && Count < Known)
    return TResult::ReadFailed;
  Count = std::min(Count, Known);
  return Result;
}

// Reads Size bytes from Offset on into a new buffer, which takes the place
// of the view, and closes the file; Count becomes the number read.
TLoadedData::TResult TLoadedData::ReadIntoBuffer(uint32_t Size) {
  uint8_t* Into = convos::AllocateBuffer(Size);
  if (!Into)
    return TResult::NoMemory;
  // The view goes first, so that the data is not held twice.
  if (View)
    convos::UnmapView(View, ViewSize);
  View = nullptr;
  ViewSize = 0;
  Buffer = Into;
  BufferSize = Size;
  size_t Got = 0;
  ErrorText Error = convos::ReadAt(File, Offset, Buffer, Size, Got);
  bool Closed = convos::CloseFile(File);
  File = convos::NoFile;
  Count = static_cast<uint32_t>(Got);
  return Error.empty() && Closed ? TResult::Done : TResult::ReadFailed;
}

uint32_t TLoadedData::DWord(uint64_t At) {
  if (!View)
    return ReadDWord(Buffer, Count, At);
  if (At >= Count)
    return 0;
  const uint64_t Need = std::min<uint64_t>(At + 4, Count);
  if (At < WindowStart || Need > WindowStart + WindowLength) {
    const bool Near = At >= WindowStart && At < WindowStart + WindowLength + WindowSize;
    WindowSize = Near ? std::min(2 * WindowSize, LargeWindow) : SmallWindow;
    const size_t Want = static_cast<size_t>(std::min<uint64_t>(WindowSize, Count - At));
    size_t Got = 0;
    convos::ReadAt(File, Offset + At, Window, Want, Got);
    WindowStart = At;
    WindowLength = static_cast<uint32_t>(Got);
    // The file ends sooner than it did (or cannot be read on): so do the
    // records. Blocks taken from the view past its new end fail to write.
    if (Got < Want)
      Count = static_cast<uint32_t>(At + Got);
  }
  const uint64_t Held = std::min<uint64_t>(WindowStart + WindowLength, Count) - WindowStart;
  return ReadDWord(Window, Held, At - WindowStart);
}

void TLoadedData::Release() {
  if (View)
    convos::UnmapView(View, ViewSize);
  convos::ReleaseBuffer(Buffer, BufferSize);
  if (File != convos::NoFile)
    convos::CloseFile(File);
  File = convos::NoFile;
  View = nullptr;
  ViewSize = 0;
  Buffer = nullptr;
  BufferSize = 0;
  Count = 0;
  WindowStart = 0;
  WindowLength = 0;
  WindowSize = SmallWindow;
}

}  // namespace conv
