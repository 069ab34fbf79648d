// The block records of an SSW file: a view of the file or a buffer, and
// the heads of its records.
#include "LoadedData.h"

#include <algorithm>

#include "ConvText.h"

namespace conv {

namespace {

constexpr uint32_t RecordHeadSize = 8;

}  // namespace

TLoadedData::TResult TLoadedData::Load(convos::FileHandle In, uint64_t At, uint32_t Size, std::string& Cause) {
  Release();
  Cause.clear();
  File = In;
  Offset = At;
  Count = Size;
  TResult Result = TResult::Done;
  View = convos::MapView(In, At, Size);
  ViewSize = View ? Size : 0;
  if (!View || !ReadHeads())
    Result = ReadIntoBuffer(Cause);
  std::string CloseCause;
  const bool Closed = convos::CloseFile(File, CloseCause);
  File = convos::NoFile;
  if (Result != TResult::Done || Closed)
    return Result;
  Cause = CloseCause;
  return TResult::ReadFailed;
}

// The heads of a view, read from the file; false when there are more than
// are kept.
bool TLoadedData::ReadHeads() {
  Window.resize(LargeWindow);
  bool All = true;
  Walk([this](uint64_t At) { return WindowDWord(At); },
       [&](const TRecordHead& Head) {
         All = Heads.size() < MaxHeads;
         if (All)
           Heads.push_back(Head);
         return All;
       });
  std::vector<uint8_t>().swap(Window);
  if (!All)
    std::vector<TRecordHead>().swap(Heads);
  return All;
}

// Reads the bytes whole into a new buffer, which takes the place of a view.
TLoadedData::TResult TLoadedData::ReadIntoBuffer(std::string& Cause) {
  if (View)
    convos::UnmapView(View, ViewSize);
  View = nullptr;
  ViewSize = 0;
  if (!Buffer.Make(Count))
    return TResult::NoMemory;
  size_t Got = 0;
  const std::string ErrorText = convos::ReadAt(File, Offset, Buffer.Data(), Count, Got, Cause);
  Count = static_cast<uint32_t>(Got);
  return ErrorText.empty() ? TResult::Done : TResult::ReadFailed;
}

void TLoadedData::VisitRecords(const std::function<void(const TRecordHead&)>& Visit) const {
  if (View) {
    for (const TRecordHead& Head : Heads)
      Visit(Head);
    return;
  }
  Walk([this](uint64_t At) { return ReadDWord(Buffer.Data(), Count, At); },
       [&](const TRecordHead& Head) {
         Visit(Head);
         return true;
       });
}

TRecordHead TLoadedData::FirstRecord() const {
  if (View)
    return Heads.front();
  return {0, ReadDWord(Buffer.Data(), Count, 0), ReadDWord(Buffer.Data(), Count, 4)};
}

void TLoadedData::Walk(const std::function<uint32_t(uint64_t)>& DWord,
                       const std::function<bool(const TRecordHead&)>& Visit) const {
  uint64_t Position = 0;
  for (;;) {
    const uint32_t Address = DWord(Position);
    const uint32_t Size = DWord(Position + 4);
    if (!Visit({static_cast<uint32_t>(Position), Address, Size}))
      return;
    // 64-bit, so a huge size cannot wrap the position back into the data.
    Position += uint64_t{RecordHeadSize} + Size;
    if (Position + RecordHeadSize == Count)
      Lone = {static_cast<uint32_t>(Position), DWord(Position), DWord(Position + 4)};
    if (Position + RecordHeadSize >= Count)
      return;
  }
}

uint32_t TLoadedData::WindowDWord(uint64_t At) {
  if (At >= Count)
    return 0;
  const uint64_t Need = std::min<uint64_t>(At + 4, Count);
  if (At < WindowStart || Need > WindowStart + WindowLength) {
    const bool Near = At >= WindowStart && At < WindowStart + WindowLength + WindowSize;
    WindowSize = Near ? std::min(2 * WindowSize, LargeWindow) : SmallWindow;
    const size_t Want = static_cast<size_t>(std::min<uint64_t>(WindowSize, Count - At));
    size_t Got = 0;
    std::string Cause;  // a failed read ends the records as the end of the file does
    convos::ReadAt(File, Offset + At, Window.data(), Want, Got, Cause);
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
  if (std::string Cause; File != convos::NoFile)
    convos::CloseFile(File, Cause);  // nothing of the file is in use
  File = convos::NoFile;
  View = nullptr;
  ViewSize = 0;
  Count = 0;
  std::vector<TRecordHead>().swap(Heads);
  WindowStart = 0;
  WindowLength = 0;
  WindowSize = SmallWindow;
  Lone = TRecordHead{};
}

}  // namespace conv
