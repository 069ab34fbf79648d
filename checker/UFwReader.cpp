// Firmware reader: SSW containers and RAW images, their header facts, block
// table and report lines (their text in FwFactText). Reads of the address
// space and the RAW export go through the byte source, the address index and
// the export (RawExport).
#include "UFwReader.h"

#include <algorithm>
#include <cstring>

#include "Console.h"
#include "FwFactText.h"
#include "OutputFile.h"
#include "RawExport.h"
#include "UShared.h"

namespace {

constexpr uint32_t SswHeaderSize = 896;

// Tables this much longer than the file could describe are refused (a
// damaged count); the file's own bytes may still hold 8 bytes per record.
constexpr uint64_t SpareTableEntries = 1048576;

// The block report goes out in pieces of many lines.
constexpr size_t ReportBatch = 64 * 1024;

/// Little-endian fields of the open file, read through a read-ahead window;
/// bytes past the end of the file read as 0.
class TFieldReader {
public:
  TFieldReader(os::FileHandle File, uint64_t Size) : File(File), Size(Size) {}

  /// The Width (1..4) bytes at Offset as a little-endian value.
  uint32_t Le(uint64_t Offset, unsigned Width) {
    if (Width == 4 && Offset >= WindowStart && Offset - WindowStart + 4 <= WindowLength)
      return LoadLE32(Window.data() + (Offset - WindowStart));
    uint32_t Value = 0;
    for (unsigned I = 0; I < Width; ++I)
      Value |= static_cast<uint32_t>(Byte(Offset + I)) << (8 * I);
    return Value;
  }

  /// The 8-byte head of a block record at Offset: start address and size.
  void Head(uint64_t Offset, uint32_t& Start, uint32_t& Length) {
    if (Offset >= WindowStart && Offset - WindowStart + 8 <= WindowLength) {
      const uint8_t* At = Window.data() + (Offset - WindowStart);
      Start = LoadLE32(At);
      Length = LoadLE32(At + 4);
      return;
    }
    Start = Le(Offset, 4);
    Length = Le(Offset + 4, 4);
  }

  /// Sets how much the next read takes in: records far apart (large blocks)
  /// want their 8-byte heads alone, close ones many heads in one read.
  void ExpectStride(uint64_t Stride) { ReadAhead = Stride >= FarApart ? 64 : WindowSize; }

  /// Reads of the header alone: its fields lie in the first page.
  void ExpectHeader() { ReadAhead = HeaderRead; }

  /// True when Offset lies past the end of the file.
  bool PastEnd(uint64_t Offset) const { return Offset >= Size; }

private:
  uint8_t Byte(uint64_t Offset) {
    if (Offset >= Size)
      return 0;
    if (Offset < WindowStart || Offset - WindowStart >= WindowLength) {
      // The window grows to the read-ahead when first needed, not before.
      if (Window.size() < ReadAhead)
        Window.resize(ReadAhead);
      WindowStart = Offset;
      WindowLength = os::ReadAt(File, Offset, Window.data(), ReadAhead);
      if (WindowLength == 0)
        return 0;
    }
    return Window[Offset - WindowStart];
  }

  os::FileHandle File;
  uint64_t Size;
  uint64_t WindowStart = 0;
  size_t WindowLength = 0;
  static constexpr size_t WindowSize = 256 * 1024;
  static constexpr uint64_t FarApart = 16384;
  static constexpr size_t HeaderRead = 4096;
  size_t ReadAhead = WindowSize;
  std::vector<uint8_t> Window;
};

}  // namespace

// Nothing uses the file once the reader goes, so it is closed here.
TFwReader::~TFwReader() { CloseFile(); }

void TFwReader::CloseFile() {
  if (FileHandle != os::NoFile)
    os::CloseFile(FileHandle);
  FileHandle = os::NoFile;
}

TBlockTable TFwReader::Table() const {
  return {BlockOffsets.data(), BlockAddresses.data(), BlockSizes.data(), BlockCount};
}

void TFwReader::Open(const std::string& Path, uint8_t FormatKind, uint32_t BaseAddress) {
  ErrorText.clear();
  ErrorCause.clear();
  Version = 0;
  Platform.clear();
  Cid = 0;
  OpenedSize = -1;
  Format = FormatDetect;
  FirstBlock = LastBlock = 0;
  Cut = TFwCut();
  if (!OpenFile(Path)) {
    ErrorText = MsgCannotOpenFirmware;
    return;
  }
  OpenedSize = static_cast<int64_t>(Source.FileSize());
  PrintField("File size:", std::to_string(Source.FileSize()), -1);

  if (FormatKind == FormatDetect)
    FormatKind = DetectRaw();
  Format = FormatKind;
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
    TakeRawImage(BaseAddress);
  }
}

bool TFwReader::SetCause(const std::string& What, const std::string& Cause) {
  ErrorCause = Cause.empty() ? std::string() : What + Cause;
  return false;
}

bool TFwReader::OpenFile(const std::string& Path) {
  // What an earlier Open left goes: the file, its table and what serves it.
  CloseFile();
  BlockCount = 0;
  Source = TFwByteSource();
  Index = TAddressIndex();
  // Anything that is not a regular readable file (missing, a folder) fails here.
  std::string Cause;
  FileHandle = os::OpenShared(Path, &Cause);
  if (FileHandle == os::NoFile)
    return SetCause(PrintableName(Path) + ": ", Cause);
  // Offsets and sizes are 32-bit in this format's world: a file of 4 GiB or
  // more cannot be addressed, and is refused before anything is printed.
  int64_t Size = os::FileSize(FileHandle, &Cause);
  if (Size < 0 || static_cast<uint64_t>(Size) >= AddressSpaceEnd) {
    if (Size >= 0)
      Cause = "File too large (4 GiB or more)";
    CloseFile();
    return SetCause(PrintableName(Path) + ": ", Cause);
  }
  Source = TFwByteSource(FileHandle, static_cast<uint64_t>(Size));
  OpenPath = Path;
  OpenStamp = os::TFileStamp();
  os::StampOfFile(FileHandle, OpenStamp);
  return true;
}

bool TFwReader::FileAsOpened() const {
  os::TFileStamp Now;
  return os::StampOfPath(OpenPath, Now) && Now == OpenStamp;
}

// A RAW image is one block: the whole file at the base address.
void TFwReader::TakeRawImage(uint32_t BaseAddress) {
  BlockCount = 1;
  BlockOffsets.assign(1, 0);
  BlockAddresses.assign(1, BaseAddress);
  BlockSizes.assign(1, static_cast<uint32_t>(Source.FileSize()));
  Index.Build(Table());
  PrintBlock(0, 0);
}

uint8_t TFwReader::DetectRaw() {
  TFieldReader Fields(FileHandle, Source.FileSize());
  Fields.ExpectHeader();
  bool Longer = Source.FileSize() > SswHeaderSize;
  return Fields.Le(0, 2) == 0xBEBA && Longer ? FormatSsw : FormatRaw;
}

void TFwReader::ReadSswHeader() {
  TFieldReader Fields(FileHandle, Source.FileSize());
  Fields.ExpectHeader();
  Version = static_cast<uint8_t>(Fields.Le(3, 1));
  if (Version != 3 && Version != 4) {
    ErrorText = std::string(MsgUnsupportedVersion) + std::to_string(Version) + "!";
    return;
  }
  Color = ColorName(static_cast<uint8_t>(Fields.Le(4, 1)));
  Platform = PlatformName(Fields.Le(9, 4));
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
  uint64_t Remaining = Source.FileSize() > RecordStart ? Source.FileSize() - RecordStart : 0;
  if (BlockCount > SpareTableEntries + Remaining / 8) {
    ErrorText = MsgTooManyBlocks;
    BlockCount = 0;  // no table was built; keep the count in step with it
    return;
  }
  ReadBlockTable(RecordStart);
}

void TFwReader::ReadBlockTable(uint32_t RecordStart) {
  // Each array is sized once from the count, in large pages where the
  // system has them: a million blocks then cost a few page faults.
  for (std::vector<uint32_t>* Array : {&BlockOffsets, &BlockAddresses, &BlockSizes}) {
    std::vector<uint32_t>().swap(*Array);
    Array->reserve(BlockCount);
    os::PreferLargePages(Array->data(), size_t(BlockCount) * sizeof(uint32_t));
    Array->assign(BlockCount, 0);
  }
  TFieldReader Fields(FileHandle, Source.FileSize());
  // The position only moves forward (sizes are added unsigned, in 64 bits);
  // offsets past 4 GiB are kept at 0xFFFFFFFF, past the end of the file.
  uint64_t Position = RecordStart;
  uint32_t First = 0, Last = 0;
  const uint64_t FileSize = Source.FileSize();
  for (uint32_t I = 0; I < BlockCount; ++I) {
    // Once past the end every remaining entry is start 0, size 0.
    if (!Fields.PastEnd(Position))
      Fields.Head(Position, BlockAddresses[I], BlockSizes[I]);
    if (Cut.Block == 0 && Position + 8 + BlockSizes[I] > FileSize)
      Cut.Block = I + 1;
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
  if (Cut.Block != 0)
    Cut.Missing = Position - FileSize;
  Index.Build(Table());
  FirstBlock = First;
  LastBlock = Last;
  PrintBlockReport(First, Last);
}

// The full listing is in address order, equal starts in block order. Its
// lines go out many at a time, line ends included, as one piece of text: the
// same output in fewer writes and copies.
void TFwReader::PrintBlockReport(uint32_t First, uint32_t Last) {
  if (!ConsoleLines)
    return;
  if (!FullReport || BlockCount <= 1) {
    PrintBlock(First, Last);
    return;
  }
  os::WriteLine("\r\nBlocks in address space:");
  std::vector<char> Batch(ReportBatch + BlockLineRoom);
  char* const Begin = Batch.data();
  char* P = Begin;
  for (uint32_t K = 0; K < BlockCount; ++K) {
    uint32_t I = Index.InAddressOrder(K);
    P = PutBlockLine(P, I + 1, BlockAddresses[I], BlockSizes[I]);
    *P++ = '\r';
    *P++ = '\n';
    if (P - Begin >= static_cast<ptrdiff_t>(ReportBatch) || K + 1 == BlockCount) {
      os::WriteFragment(std::string_view(Begin, static_cast<size_t>(P - Begin)));
      P = Begin;
    }
  }
}

void TFwReader::PrintField(const std::string& Label, const std::string& Value, int Width) {
  if (!ConsoleLines)
    return;
  if (Width == -1)
    Width = LabelColumn;
  std::string Line = Label;
  if (Width > static_cast<int>(Label.size()))
    Line.append(static_cast<size_t>(Width) - Label.size(), ' ');
  Line += Value;
  os::WriteLine(Line);
}

void TFwReader::PrintBlock(uint32_t First, uint32_t Last) {
  if (!ConsoleLines)
    return;
  if (BlockCount == 1) {
    os::WriteLine("\r\nBlock in address space: address: " + HexDWord(BlockAddresses[0]) +
                  ", size: " + HexDWord(BlockSizes[0]));
  } else if (FullReport) {
    char Line[BlockLineRoom];
    char* End = PutBlockLine(Line, First + 1, BlockAddresses[First], BlockSizes[First]);
    os::WriteLine(std::string_view(Line, static_cast<size_t>(End - Line)));
  } else {
    os::WriteLine("\r\nFirst block in address space: N " + std::to_string(First + 1) +
                  ", address: " + HexDWord(BlockAddresses[First]) + ", size: " +
                  HexDWord(BlockSizes[First]) + "\r\nLast block in address space:  N " +
                  std::to_string(Last + 1) + ", address: " + HexDWord(BlockAddresses[Last]) +
                  ", size: " + HexDWord(BlockSizes[Last]));
  }
}

void TFwReader::ReadRange(uint32_t Address, uint32_t Count, uint8_t* Buffer, char& Mark) {
  Mark = ' ';
  // 64-bit addresses: a range may pass 0xFFFFFFFF, and nothing lies beyond.
  uint64_t A = Address;
  uint64_t Rest = Count;
  uint8_t* Out = Buffer;
  while (Rest > 0) {
    TRun Run = Index.Find(A);
    uint64_t Length = std::min(Rest, Run.End - A);
    uint64_t Got = 0;
    if (Run.Block != NoBlock)
      Got = Source.Read(uint64_t(BlockOffsets[Run.Block]) + (A - BlockAddresses[Run.Block]), Out, Length);
    else
      Mark = '<';
    // Bytes the file does not have are 0xFF: a gap, the part of a block
    // past the end of a cut file, or what the file no longer gives.
    if (Got < Length)
      std::memset(Out + Got, 0xFF, static_cast<size_t>(Length - Got));
    A += Length;
    Out += Length;
    Rest -= Length;
  }
}

void TFwReader::SaveRaw(const std::string& Path) {
  ErrorText.clear();
  ErrorCause.clear();
  RawSize = 0;
  const TBlockTable Blocks = Table();
  const TRawLayout Layout = LayOutRaw(Blocks, Index);
  if (Layout.PastAddressSpace) {
    ErrorText = MsgBlockPastAddressSpace;
    return;
  }
  os::TOutputFile Out;
  std::string Cause;
  if (!os::CreateOutput(Path, FileHandle, Out, &Cause)) {
    ErrorText = MsgCannotCreateRaw;
    // The one refusal with no cause of the system's: the firmware itself.
    if (os::TFileStamp Now; Cause.empty() && os::StampOfPath(Path, Now) &&
                            Now.Volume == OpenStamp.Volume && Now.Index == OpenStamp.Index)
      Cause = "it is the firmware file itself, which is never written over; convert a copy of "
              "it under another name";
    SetCause("cannot create " + PrintableName(Path) + ": ", Cause);
    return;
  }
  // A failed or short write (a full disk), or a firmware file that is not
  // the one Open read (cut, grown, written over or replaced since), is
  // reported, not left as a short or mixed image. The image takes the RAW
  // name only once it is complete, so a failed export leaves that name as
  // it was.
  const std::string Cannot = "cannot write " + PrintableName(Path) + ": ";
  // A firmware changed meanwhile is the cause of any failure it comes with
  // (a read cut short by a firmware cut).
  const bool Filled = FillRaw(Layout, Blocks, Index, Source, Out.File, Cause);
  const bool Changed = !FileAsOpened();
  if (!Filled || Changed) {
    SetCause(Cannot, Changed ? PrintableName(OpenPath) + " changed while it was read" : Cause);
    os::DiscardOutput(Out);
  } else if (os::CommitOutput(Out, FileHandle, &Cause)) {
    RawSize = Layout.Highest - Layout.Lowest;
    return;
  } else {
    SetCause(Cannot, Cause);
  }
  ErrorText = MsgCannotWriteRaw;
}

bool TFwReader::StreamImage(TImageSink& Sink, bool& Changed, std::string* ReadCause) {
  const TBlockTable Blocks = Table();
  const bool Filled = FillRaw(LayOutRaw(Blocks, Index), Blocks, Index, Source, Sink);
  Changed = !FileAsOpened();
  if (ReadCause)
    *ReadCause = Source.ShortRead() ? Source.ShortReadCause() : std::string();
  return Filled && !Changed;
}
