// Firmware reader: SSW containers and RAW images, their report lines, reads
// of the 32-bit address space and the RAW export.
#include "UFwReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <queue>

#include "UShared.h"

namespace {

constexpr uint32_t SswHeaderSize = 896;
constexpr uint32_t NoBlock = 0xFFFFFFFF;
constexpr uint64_t AddressSpaceEnd = uint64_t(1) << 32;

// Tables this much longer than the file could describe are refused (a
// damaged count); the file's own bytes may still hold 8 bytes per record.
constexpr uint64_t SpareTableEntries = 1048576;

// Export chunk sizes: without overlaps the chunk size changes no byte, and
// the image goes out in pieces of ImageChunk bytes; with overlaps the chunks
// follow the first block's size, capped.
constexpr uint64_t ImageChunk = uint64_t(8) << 20;
constexpr uint64_t OverlapChunkCap = uint64_t(16) << 20;
// Runs shorter than this go through the export's read-ahead window.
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

/// Little-endian fields of the open file, read through a small read-ahead
/// window; bytes past the end of the file read as 0.
class TFieldReader {
public:
  TFieldReader(os::FileHandle File, uint64_t Size) : File(File), Size(Size) {}

  /// The Width (1..4) bytes at Offset as a little-endian value.
  uint32_t Le(uint64_t Offset, unsigned Width) {
    uint32_t Value = 0;
    for (unsigned I = 0; I < Width; ++I)
      Value |= static_cast<uint32_t>(Byte(Offset + I)) << (8 * I);
    return Value;
  }

  /// Sets how much the next read takes in: records far apart (large blocks)
  /// want their 8-byte heads alone, close ones many heads in one read.
  void ExpectStride(uint64_t Stride) { ReadAhead = Stride >= sizeof Window / 4 ? 64 : sizeof Window; }

  /// True when Offset lies past the end of the file.
  bool PastEnd(uint64_t Offset) const { return Offset >= Size; }

private:
  uint8_t Byte(uint64_t Offset) {
    if (Offset >= Size)
      return 0;
    if (Offset < WindowStart || Offset - WindowStart >= WindowLength) {
      WindowStart = Offset;
      WindowLength = os::ReadAt(File, Offset, Window, ReadAhead);
      if (WindowLength == 0)
        return 0;
    }
    return Window[Offset - WindowStart];
  }

  os::FileHandle File;
  uint64_t Size;
  uint64_t WindowStart = 0;
  size_t WindowLength = 0;
  size_t ReadAhead = sizeof Window;
  uint8_t Window[16384];
};

std::string ColorText(uint8_t Byte) {
  if (Byte == 0x60)
    return "BROWN";
  if (Byte == 0xFF)
    return "BLUE";
  return "RED";
}

std::string PlatformText(uint32_t Id) {
  switch (Id) {
  case 0x20000100:
    return "DB2000";
  case 0x20001000:
    return "DB2010";
  case 0x20003000:
    return "DB2012";
  case 0x20010000:
    return "PNX5230";
  case 0x21100000:
    return "DB2020";
  default:
    return "DB????";
  }
}

// A block covers [start, start + size) cut at the end of the address space.
uint64_t BlockEnd(uint32_t Start, uint32_t Size) {
  return std::min<uint64_t>(uint64_t(Start) + Size, AddressSpaceEnd);
}

}  // namespace

// Nothing uses the file once the reader goes, so it is closed here.
TFwReader::~TFwReader() { CloseFile(); }

void TFwReader::CloseFile() {
  if (FileHandle != os::NoFile)
    os::CloseFile(FileHandle);
  FileHandle = os::NoFile;
}

void TFwReader::Open(const std::string& Path, uint8_t FormatKind, uint32_t BaseAddress) {
  ErrorText.clear();
  Version = 0;
  Platform.clear();
  Cid = 0;
  CloseFile();
  BlockCount = 0;
  BlockOffsets.clear();
  BlockAddresses.clear();
  BlockSizes.clear();
  Bounds.clear();
  Winners.clear();
  Overlapping = false;
  Cache.reset();
  CachePages.clear();
  CacheLengths.clear();

  // Anything that is not a regular readable file (missing, a folder) fails here.
  FileHandle = os::OpenShared(Path);
  if (FileHandle == os::NoFile) {
    ErrorText = MsgCannotOpenFirmware;
    return;
  }
  // Offsets and sizes are 32-bit in this format's world: a file of 4 GiB or
  // more cannot be addressed, and is refused before anything is printed.
  int64_t Size = os::FileSize(FileHandle);
  if (Size < 0 || static_cast<uint64_t>(Size) >= AddressSpaceEnd) {
    CloseFile();
    ErrorText = MsgCannotOpenFirmware;
    return;
  }
  FileBytes = static_cast<uint64_t>(Size);
  PrintField("File size:", std::to_string(FileBytes), -1);

  if (FormatKind == FormatDetect)
    FormatKind = DetectRaw();
  if (FormatKind == FormatRaw && BaseAddress == NoAddress) {
    ErrorText = MsgAddressNotDefined;
    CloseFile();
    return;
  }
  if (FormatKind == FormatSsw) {
    PrintField("Firmware format:", "SSW (BABE)", -1);
    ReadSswHeader();
  } else if (FormatKind == FormatRaw) {
    PrintField("Firmware format:", "RAW", -1);
    BlockCount = 1;
    BlockOffsets.assign(1, 0);
    BlockAddresses.assign(1, BaseAddress);
    BlockSizes.assign(1, static_cast<uint32_t>(FileBytes));
    PrintBlock(0, 0);
  }
  if (ErrorText.empty())
    BuildIndex();
}

uint8_t TFwReader::DetectRaw() {
  TFieldReader Fields(FileHandle, FileBytes);
  bool Longer = FileBytes > SswHeaderSize;
  return Fields.Le(0, 2) == 0xBEBA && Longer ? FormatSsw : FormatRaw;
}

void TFwReader::ReadSswHeader() {
  TFieldReader Fields(FileHandle, FileBytes);
  Version = static_cast<uint8_t>(Fields.Le(3, 1));
  if (Version != 3 && Version != 4) {
    ErrorText = std::string(MsgUnsupportedVersion) + std::to_string(Version) + "!";
    return;
  }
  Color = ColorText(static_cast<uint8_t>(Fields.Le(4, 1)));
  Platform = PlatformText(Fields.Le(9, 4));
  Cid = static_cast<uint8_t>(Fields.Le(16, 1));
  PrintField("BABE version:", std::to_string(Version), -1);
  PrintField("FS version:", Platform, -1);
  PrintField("Color:", Color, -1);
  PrintField("CID:", std::to_string(Cid), -1);

  BlockCount = Fields.Le(744, 4);
  uint32_t HashEntry = Cid >= 50 && Cid <= 99 ? 20 : 1;
  uint32_t RecordStart = SswHeaderSize + BlockCount * HashEntry;  // 32-bit on purpose
  PrintField("Block count:", std::to_string(BlockCount), -1);

  // A count of 0 leaves nothing to report or read: the open fails.
  if (BlockCount == 0) {
    ErrorText = MsgNoBlocks;
    return;
  }
  // Missing records read as start 0 and size 0, so a cut-short table is fine;
  // only a count far beyond what the file could hold is refused.
  uint64_t Remaining = FileBytes > RecordStart ? FileBytes - RecordStart : 0;
  if (BlockCount > SpareTableEntries + Remaining / 8) {
    ErrorText = MsgTooManyBlocks;
    BlockCount = 0;  // no table was built; keep the count in step with it
    return;
  }
  ReadBlockTable(RecordStart);
}

void TFwReader::ReadBlockTable(uint32_t RecordStart) {
  BlockOffsets.assign(BlockCount, 0);
  BlockAddresses.assign(BlockCount, 0);
  BlockSizes.assign(BlockCount, 0);
  TFieldReader Fields(FileHandle, FileBytes);
  // The position only moves forward (sizes are added unsigned, in 64 bits);
  // offsets past 4 GiB are kept at 0xFFFFFFFF, past any file of the design.
  uint64_t Position = RecordStart;
  uint32_t First = 0, Last = 0;
  for (uint32_t I = 0; I < BlockCount; ++I) {
    // Once past the end every remaining entry is start 0, size 0.
    if (!Fields.PastEnd(Position)) {
      BlockAddresses[I] = Fields.Le(Position, 4);
      BlockSizes[I] = Fields.Le(Position + 4, 4);
    }
    Position += 8;
    BlockOffsets[I] = static_cast<uint32_t>(std::min<uint64_t>(Position, 0xFFFFFFFF));
    Position += BlockSizes[I];
    Fields.ExpectStride(uint64_t(BlockSizes[I]) + 8);
    if (BlockAddresses[I] < BlockAddresses[First])
      First = I;
    // The report picks the last block by the 32-bit end, as the table holds it.
    if (static_cast<uint32_t>(BlockAddresses[I] + BlockSizes[I]) >
        static_cast<uint32_t>(BlockAddresses[Last] + BlockSizes[Last]))
      Last = I;
  }
  PrintBlockReport(First, Last);
}

void TFwReader::PrintBlockReport(uint32_t First, uint32_t Last) {
  if (!FullReport || BlockCount <= 1) {
    PrintBlock(First, Last);
    return;
  }
  os::WriteLine("\r\nBlocks in address space:");
  // Address order; a stable sort keeps equal starts in block order.
  std::vector<uint32_t> Order(BlockCount);
  for (uint32_t I = 0; I < BlockCount; ++I)
    Order[I] = I;
  std::stable_sort(Order.begin(), Order.end(),
                   [this](uint32_t A, uint32_t B) { return BlockAddresses[A] < BlockAddresses[B]; });
  for (uint32_t I : Order)
    PrintBlock(I, 0);
}

void TFwReader::PrintField(const std::string& Label, const std::string& Value, int Width) {
  if (Width == -1)
    Width = LabelColumn;
  std::string Line = Label;
  if (Width > static_cast<int>(Label.size()))
    Line.append(static_cast<size_t>(Width) - Label.size(), ' ');
  Line += Value;
  os::WriteLine(Line);
}

void TFwReader::PrintBlock(uint32_t First, uint32_t Last) {
  if (BlockCount == 1) {
    os::WriteLine("\r\nBlock in address space: address: " + HexDWord(BlockAddresses[0]) +
                  ", size: " + HexDWord(BlockSizes[0]));
  } else if (FullReport) {
    uint32_t LastAddress = BlockAddresses[First] + BlockSizes[First] - 1;
    os::WriteLine("Block N " + std::to_string(First + 1) + ", addresses: " +
                  HexDWord(BlockAddresses[First]) + " - " + HexDWord(LastAddress) +
                  ", size: " + HexDWord(BlockSizes[First]));
  } else {
    os::WriteLine("\r\nFirst block in address space: N " + std::to_string(First + 1) +
                  ", address: " + HexDWord(BlockAddresses[First]) + ", size: " +
                  HexDWord(BlockSizes[First]) + "\r\nLast block in address space:  N " +
                  std::to_string(Last + 1) + ", address: " + HexDWord(BlockAddresses[Last]) +
                  ", size: " + HexDWord(BlockSizes[Last]));
  }
}

// Cuts the address space at every start and end of a block with data, and
// gives each piece the highest-numbered block covering it. That block is the
// one the linear search from the last index down finds for every address of
// the piece. A block of size 0 covers nothing and only splits a gap, which
// changes neither a byte nor the mark, so it is left out.
void TFwReader::BuildIndex() {
  std::vector<uint32_t> ByStart;
  for (uint32_t I = 0; I < BlockCount; ++I)
    if (BlockSizes[I] > 0) {
      ByStart.push_back(I);
      Bounds.push_back(BlockAddresses[I]);
      Bounds.push_back(BlockEnd(BlockAddresses[I], BlockSizes[I]));
    }
  std::sort(Bounds.begin(), Bounds.end());
  Bounds.erase(std::unique(Bounds.begin(), Bounds.end()), Bounds.end());
  std::stable_sort(ByStart.begin(), ByStart.end(),
                   [this](uint32_t A, uint32_t B) { return BlockAddresses[A] < BlockAddresses[B]; });

  uint64_t FurthestEnd = 0;
  Overlapping = false;
  for (uint32_t I : ByStart) {
    if (BlockAddresses[I] < FurthestEnd)
      Overlapping = true;
    FurthestEnd = std::max(FurthestEnd, BlockEnd(BlockAddresses[I], BlockSizes[I]));
  }

  // Sweep: blocks enter at their start; the heap's top is the highest index
  // still open (blocks that ended are dropped when they reach the top).
  Winners.assign(Bounds.size(), NoBlock);
  std::priority_queue<uint32_t> Open;
  size_t Next = 0;
  for (size_t K = 0; K < Bounds.size(); ++K) {
    while (Next < ByStart.size() && BlockAddresses[ByStart[Next]] == Bounds[K])
      Open.push(ByStart[Next++]);
    while (!Open.empty() && BlockEnd(BlockAddresses[Open.top()], BlockSizes[Open.top()]) <= Bounds[K])
      Open.pop();
    if (!Open.empty())
      Winners[K] = Open.top();
  }
}

void TFwReader::ReadRange(uint32_t Address, uint32_t Count, uint8_t* Buffer, char& Mark) {
  Mark = ' ';
  if (Count == 0)
    return;
  std::memset(Buffer, 0xFF, Count);
  // 64-bit addresses: a range may pass 0xFFFFFFFF, and nothing lies beyond.
  uint64_t A = Address;
  uint64_t Rest = Count;
  uint8_t* Out = Buffer;
  while (Rest > 0) {
    uint64_t Length = Rest;
    auto Above = std::upper_bound(Bounds.begin(), Bounds.end(), A);
    uint32_t Winner = Above == Bounds.begin() ? NoBlock : Winners[size_t(Above - Bounds.begin()) - 1];
    if (Winner != NoBlock) {
      // The run goes on to the winner's end, whatever begins inside it.
      uint64_t Start = BlockAddresses[Winner];
      Length = std::min(Rest, BlockEnd(BlockAddresses[Winner], BlockSizes[Winner]) - A);
      ReadFileBytes(uint64_t(BlockOffsets[Winner]) + (A - Start), Out, Length);
    } else {
      // In a gap the next bound is the lowest start above A.
      Mark = '<';
      if (Above != Bounds.end())
        Length = std::min(Rest, *Above - A);
    }
    A += Length;
    Out += Length;
    Rest -= Length;
  }
}

// Bytes the file does not have keep their 0xFF.
void TFwReader::ReadFileBytes(uint64_t Offset, uint8_t* Out, uint64_t Length) {
  if (Offset >= FileBytes)
    return;
  Length = std::min(Length, FileBytes - Offset);
  if (Length >= ShortRun) {
    if (os::ReadAt(FileHandle, Offset, Out, Length) != Length)
      ShortRead = true;
    return;
  }
  if (Window.empty()) {
    // Short reads outside the export go through the page cache.
    while (Length > 0) {
      uint32_t Have = 0;
      const uint8_t* Page = CachedPage(Offset, Have);
      uint64_t In = Offset % CachePageSize;
      if (In >= Have)
        return;
      uint64_t N = std::min<uint64_t>(Length, Have - In);
      std::memcpy(Out, Page + In, N);
      Out += N;
      Offset += N;
      Length -= N;
    }
    return;
  }
  if (Offset < WindowStart || Offset + Length > WindowStart + WindowLength) {
    WindowStart = Offset;
    WindowLength = os::ReadAt(FileHandle, Offset, Window.data(), Window.size());
    if (WindowLength < std::min<uint64_t>(Window.size(), FileBytes - Offset))
      ShortRead = true;
  }
  // Offset >= WindowStart here; a failed read leaves the window short.
  uint64_t WindowEnd = WindowStart + WindowLength;
  if (Offset < WindowEnd)
    std::memcpy(Out, Window.data() + (Offset - WindowStart), std::min(Length, WindowEnd - Offset));
}

const uint8_t* TFwReader::CachedPage(uint64_t Offset, uint32_t& Length) {
  if (!Cache) {
    // The slots are not touched until used, so a file read in a few places
    // costs a few pages of memory.
    uint64_t Slots = std::min(FileBytes / CachePageSize + 1, CacheLimit / CachePageSize);
    size_t Bytes = static_cast<size_t>(Slots * CachePageSize);
    Cache = std::unique_ptr<uint8_t[], TCacheRelease>(os::AllocateLargeBuffer(Bytes), TCacheRelease{Bytes});
    if (!Cache)
      throw std::bad_alloc();
    CachePages.assign(Slots, NoPage);
    CacheLengths.assign(Slots, 0);
  }
  uint64_t Page = Offset / CachePageSize;
  size_t Slot = static_cast<size_t>(Page % CachePages.size());
  uint8_t* Data = Cache.get() + Slot * CachePageSize;
  if (CachePages[Slot] != Page) {
    // The run ends at the last slot and at the file's last page.
    uint64_t Run = Page == NextRunPage ? std::min(2 * LastRunPages, MaxRunPages) : 1;
    Run = std::min<uint64_t>(Run, CachePages.size() - Slot);
    Run = std::min(Run, (FileBytes + CachePageSize - 1) / CachePageSize - Page);
    Run = std::max<uint64_t>(Run, 1);
    uint64_t Got = os::ReadAt(FileHandle, Page * CachePageSize, Data, static_cast<size_t>(Run * CachePageSize));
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

void TFwReader::SaveRaw(const std::string& Path) {
  ErrorText.clear();
  // Layout first: the image spans the lowest start to the highest end. A
  // reader without blocks exports an empty file.
  uint64_t Lowest = BlockCount ? BlockAddresses[0] : 0;
  uint64_t Highest = BlockCount ? uint64_t(BlockAddresses[0]) + BlockSizes[0] : 0;
  for (uint32_t I = 0; I < BlockCount; ++I) {
    uint64_t End = uint64_t(BlockAddresses[I]) + BlockSizes[I];
    // An image cut at 4 GiB would silently leave out bytes: refuse it.
    if (BlockSizes[I] > 0 && End > AddressSpaceEnd) {
      ErrorText = MsgBlockPastAddressSpace;
      return;
    }
    Lowest = std::min<uint64_t>(Lowest, BlockAddresses[I]);
    Highest = std::max(Highest, End);
  }
  // Overlapping blocks are resolved anew at every chunk start, so then the
  // chunks follow the first block's size (capped; size 0 takes the cap).
  uint64_t Chunk = ImageChunk;
  if (Overlapping) {
    Chunk = BlockCount ? BlockSizes[0] : 0;
    if (Chunk == 0 || Chunk > OverlapChunkCap)
      Chunk = OverlapChunkCap;
  }

  bool MadeFile = false;
  os::FileHandle Out = os::CreateExclusive(Path, FileHandle, MadeFile);
  if (Out == os::NoFile) {
    ErrorText = MsgCannotCreateRaw;
    return;
  }
  // A failed or short write (a full disk) is reported, not left as a short image.
  // Every byte the file held at Open goes into the image: a read that falls
  // short of them (the file was cut meanwhile) fails the export.
  Window.resize(WindowSize);
  WindowLength = 0;
  ShortRead = false;
  bool Written = Overlapping ? ExportChunks(Out, Lowest, Highest, Chunk) : ExportBlocks(Out, Lowest, Highest);
  Written = Written && !ShortRead;
  std::vector<uint8_t>().swap(Window);
  bool Closed = os::CloseFile(Out);
  if (Written && Closed)
    return;
  // A part image must not stay under the name a user flashes from: the file
  // this export made goes (never the firmware, which CreateExclusive refused).
  ErrorText = MsgCannotWriteRaw;
  if (MadeFile)
    os::RemoveFile(Path);
}

// Chunk by chunk through ReadRange, each chunk start deciding anew which of
// the overlapping blocks supplies it.
bool TFwReader::ExportChunks(os::FileHandle Out, uint64_t Lowest, uint64_t Highest, uint64_t Chunk) {
  std::vector<uint8_t> Buffer(Highest > Lowest ? std::min(Chunk, Highest - Lowest) : 0);
  for (uint64_t B = Lowest; B < Highest; B += Chunk) {
    uint32_t N = static_cast<uint32_t>(std::min(Chunk, Highest - B));
    char Mark;
    ReadRange(static_cast<uint32_t>(B), N, Buffer.data(), Mark);
    if (!os::WriteAll(Out, Buffer.data(), N))
      return false;
  }
  return true;
}

// Without overlaps the image is the blocks in address order with 0xFF in the
// gaps and where a block's data runs past the end of the file. It is put
// together in a buffer of ImageChunk bytes, each block read straight into
// its place, and written a whole buffer at a time: few, large writes that
// begin and end at the same places of the output whatever the blocks' sizes.
bool TFwReader::ExportBlocks(os::FileHandle Out, uint64_t Lowest, uint64_t Highest) {
  size_t Size = static_cast<size_t>(std::min(ImageChunk, Highest - Lowest));
  if (Size == 0)
    return true;
  std::unique_ptr<uint8_t[], TCacheRelease> Image(os::AllocateLargeBuffer(Size), TCacheRelease{Size});
  if (!Image)
    return false;
  uint8_t* Data = Image.get();
  size_t Filled = 0;  // bytes of Data in use
  auto Flush = [&] {
    bool Ok = Filled == 0 || os::WriteAll(Out, Data, Filled);
    Filled = 0;
    return Ok;
  };
  // Room for the next bytes, flushing a full buffer first.
  auto Room = [&](uint64_t Count) -> size_t {
    if (Filled == Size && !Flush())
      return 0;
    return static_cast<size_t>(std::min<uint64_t>(Count, Size - Filled));
  };
  auto PutFF = [&](uint64_t Count) {
    while (Count > 0) {
      size_t Part = Room(Count);
      if (Part == 0)
        return false;
      std::memset(Data + Filled, 0xFF, Part);
      Filled += Part;
      Count -= Part;
    }
    return true;
  };
  std::vector<uint32_t> Order;
  for (uint32_t I = 0; I < BlockCount; ++I)
    if (BlockSizes[I] > 0)
      Order.push_back(I);
  std::sort(Order.begin(), Order.end(),
            [this](uint32_t A, uint32_t B) { return BlockAddresses[A] < BlockAddresses[B]; });
  uint64_t Position = Lowest;
  for (uint32_t I : Order) {
    uint64_t Start = BlockAddresses[I], BlockSize = BlockSizes[I];
    if (!PutFF(Start - Position))
      return false;
    uint64_t Offset = BlockOffsets[I];
    uint64_t InFile = Offset < FileBytes ? std::min(BlockSize, FileBytes - Offset) : 0;
    // Long runs are read straight from the file: it held these bytes when
    // it was opened, so a read that now falls short (the file was cut
    // meanwhile) fails the export. Short ones go through the read-ahead
    // window, where bytes the file no longer has stay 0xFF.
    for (uint64_t Rest = InFile; Rest > 0;) {
      size_t Part = Room(Rest);
      if (Part == 0)
        return false;
      if (InFile >= ShortRun) {
        if (os::ReadAt(FileHandle, Offset, Data + Filled, Part) != Part)
          return false;
      } else {
        std::memset(Data + Filled, 0xFF, Part);
        ReadFileBytes(Offset, Data + Filled, Part);
      }
      Filled += Part;
      Offset += Part;
      Rest -= Part;
    }
    if (!PutFF(BlockSize - InFile))
      return false;
    Position = Start + BlockSize;
  }
  return PutFF(Highest - Position) && Flush();
}
