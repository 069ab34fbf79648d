// The block records of an SSW file: a view of the file or a buffer, and
// the heads of its records.
#include "LoadedData.h"

#include <algorithm>

#include "ConvText.h"

namespace conv {

namespace {

constexpr uint32_t RecordHeadSize = 8;

}  // namespace

TLoadedData::TResult TLoadedData::Load(convos::FileHandle In, uint64_t At, uint32_t Size) {
  Release();
  File = In;
  Offset = At;
  Count = Size;
  TResult Result = TResult::Done;
  if (const uint8_t* Mapped = convos::MapView(In, At, Size)) {
    View = Mapped;
    ViewSize = Size;
    Window.resize(LargeWindow);
  } else if (!Buffer.Make(Size)) {
    Result = TResult::NoMemory;
  } else {
    size_t Got = 0;
    if (!convos::ReadAt(In, At, Buffer.Data(), Size, Got).empty())
      Result = TResult::ReadFailed;
    Count = static_cast<uint32_t>(Got);
  }
  if (Result == TResult::Done)
    ReadHeads();
  std::vector<uint8_t>().swap(Window);
  const bool Closed = convos::CloseFile(File);
  File = convos::NoFile;
  return Result == TResult::Done && !Closed ? TResult::ReadFailed : Result;
}

void TLoadedData::ReadHeads() {
  uint64_t Position = 0;
  for (;;) {
    const uint32_t Address = DWord(Position);
    const uint32_t Size = DWord(Position + 4);
    RecordHeads.push_back({static_cast<uint32_t>(Position), Address, Size});
    // 64-bit, so a huge size cannot wrap the position back into the data.
    Position += uint64_t{RecordHeadSize} + Size;
    if (Position + RecordHeadSize >= Count)
      break;
  }
}

uint32_t TLoadedData::DWord(uint64_t At) {
  if (!View)
    return ReadDWord(Buffer.Data(), Count, At);
  if (At >= Count)
    return 0;
  const uint64_t Need = std::min<uint64_t>(At + 4, Count);
  if (At < WindowStart || Need > WindowStart + WindowLength) {
    const bool Near = At >= WindowStart && At < WindowStart + WindowLength + WindowSize;
    WindowSize = Near ? std::min(2 * WindowSize, LargeWindow) : SmallWindow;
    const size_t Want = static_cast<size_t>(std::min<uint64_t>(WindowSize, Count - At));
    size_t Got = 0;
    convos::ReadAt(File, Offset + At, Window.data(), Want, Got);
    WindowStart = At;
    WindowLength = static_cast<uint32_t>(Got);
    // The file ends sooner than it did (or cannot be read on): so do the
    // records. The change fails the RAW file's write in the end.
    if (Got < Want)
      Count = static_cast<uint32_t>(At + Got);
  }
  const uint64_t Held = std::min<uint64_t>(WindowStart + WindowLength, Count) - WindowStart;
  return ReadDWord(Window.data(), Held, At - WindowStart);
}

void TLoadedData::Release() {
  if (View)
    convos::UnmapView(View, ViewSize);
  Buffer.Release();
  if (File != convos::NoFile)
    convos::CloseFile(File);
  File = convos::NoFile;
  View = nullptr;
  ViewSize = 0;
  Count = 0;
  std::vector<TRecordHead>().swap(RecordHeads);
  WindowStart = 0;
  WindowLength = 0;
  WindowSize = SmallWindow;
}

}  // namespace conv
