// The RAW export: layout, then the image put together in a large buffer and
// written a whole buffer at a time, whatever the sizes of blocks and chunks.
#include "RawExport.h"

#include <algorithm>
#include <cstring>

namespace {

// The image goes out in pieces of this size.
constexpr uint64_t ImageChunk = uint64_t(1) << 20;
// Blocks this small on average leave the gaps to a buffer set to 0xFF first.
constexpr uint64_t SmallBlock = 256;
// With overlaps the chunks follow the first block's size, capped; size 0
// takes the cap.
constexpr uint64_t OverlapChunkCap = uint64_t(16) << 20;

/// The image's bytes in output order, gathered in one buffer of ImageChunk
/// bytes and written when it is full.
class TImageWriter {
public:
  /// PreFill: the buffer is all 0xFF whenever it is started, so that gaps
  /// only move on.
  TImageWriter(TImageSink& Out, TFwByteSource& Source, uint64_t Total, bool PreFill)
      : Out(Out), Source(Source), Size(static_cast<size_t>(std::min(ImageChunk, Total))),
        Image(Size), PreFill(PreFill) {
    Failed = Size > 0 && !Image;
    Start();
  }

  /// Count bytes of 0xFF.
  void PutFF(uint64_t Count) {
    if (!Failed && Count > 0 && Count <= Size - Filled) {  // a small gap: no loop
      if (!PreFill)
        std::memset(Image.Data() + Filled, 0xFF, static_cast<size_t>(Count));
      Filled += static_cast<size_t>(Count);
      return;
    }
    while (Count > 0 && !Failed) {
      size_t Part = Room(Count);
      if (!PreFill)
        std::memset(Image.Data() + Filled, 0xFF, Part);
      Filled += Part;
      Count -= Part;
    }
  }

  /// Count bytes of the file from Offset on; those the file did not hold
  /// at open are 0xFF.
  void PutFile(uint64_t Offset, uint64_t Count) {
    // Small blocks close together: straight from the read-ahead window.
    if (!Failed && Count > 0 && Count <= Size - Filled &&
        Source.ReadFromWindow(Offset, Image.Data() + Filled, Count)) {
      Filled += static_cast<size_t>(Count);
      return;
    }
    uint64_t FileSize = Source.FileSize();
    uint64_t InFile = Offset < FileSize ? std::min(Count, FileSize - Offset) : 0;
    for (uint64_t Rest = InFile; Rest > 0 && !Failed;) {
      size_t Part = Room(Rest);
      Source.Read(Offset, Image.Data() + Filled, Part, InFile);
      Filled += Part;
      Offset += Part;
      Rest -= Part;
    }
    PutFF(Count - InFile);
  }

  /// Count bytes of address A on as block Block (NoBlock: a gap) gives them.
  void PutRun(const TBlockTable& Table, uint32_t Block, uint64_t A, uint64_t Count) {
    if (Block == NoBlock)
      PutFF(Count);
    else
      PutFile(uint64_t(Table.Offsets[Block]) + (A - Table.Addresses[Block]), Count);
  }

  /// Writes what is left; true when every write and read went through.
  bool Finish() {
    Flush();
    return !Failed && !Source.ShortRead();
  }

private:
  // Room for up to Count more bytes, a full buffer written first.
  size_t Room(uint64_t Count) {
    if (Filled == Size)
      Flush();
    return static_cast<size_t>(std::min<uint64_t>(Count, Size - Filled));
  }

  void Flush() {
    if (Filled > 0 && !Failed)
      Failed = !Out.Take(Image.Data(), Filled);
    Filled = 0;
    Start();
  }

  void Start() {
    if (PreFill && !Failed)
      std::memset(Image.Data(), 0xFF, Size);
  }

  TImageSink& Out;
  TFwByteSource& Source;
  size_t Size;
  TLargeBuffer Image;
  bool PreFill;
  size_t Filled = 0;
  bool Failed = false;
};

/// The source reads ahead for the export's one pass, and serves reads as
/// before (the patch check's from its cache) again afterwards.
class TStreamingScope {
public:
  explicit TStreamingScope(TFwByteSource& Source) : Source(Source), Before(Source.Mode()) {
    Source.SetMode(TReadMode::Streaming);
  }
  ~TStreamingScope() { Source.SetMode(Before); }
  TStreamingScope(const TStreamingScope&) = delete;
  TStreamingScope& operator=(const TStreamingScope&) = delete;

private:
  TFwByteSource& Source;
  TReadMode Before;
};

// Without overlaps the image is the blocks in address order with 0xFF in the
// gaps and where a block's data runs past the end of the file.
void FillBlocks(const TRawLayout& Layout, const TBlockTable& Table, const TAddressIndex& Index,
                TImageWriter& Writer) {
  uint64_t Position = Layout.Lowest;
  for (uint32_t K = 0; K < Table.Count; ++K) {
    uint32_t I = Index.InAddressOrder(K);
    if (Table.Sizes[I] == 0)
      continue;
    Writer.PutFF(Table.Addresses[I] - Position);
    Writer.PutFile(Table.Offsets[I], Table.Sizes[I]);
    Position = uint64_t(Table.Addresses[I]) + Table.Sizes[I];
  }
  Writer.PutFF(Layout.Highest - Position);
}

// With overlaps each chunk is read as one address-space read: the winner is
// chosen at the chunk's start and at the end of each run. Chunks that start
// in one piece and end inside the run met at their start are that run's
// bytes, back to back, and go in as one.
void FillChunks(const TRawLayout& Layout, const TBlockTable& Table, TAddressIndex& Index,
                TImageWriter& Writer) {
  const uint64_t Chunk = Layout.Chunk, Highest = Layout.Highest;
  for (uint64_t B = Layout.Lowest; B < Highest;) {
    uint64_t ChunkEnd = std::min(B + Chunk, Highest);
    TRun Run = Index.Find(B);
    uint64_t Stop = std::min(Run.End, Highest);
    if (ChunkEnd <= Stop) {
      // The last chunk j (from 0) that starts in the piece and ends by Stop.
      uint64_t InPiece = (Run.PieceEnd - 1 - B) / Chunk;
      uint64_t ByStop = Stop == Highest ? (Highest - 1 - B) / Chunk : (Stop - B) / Chunk - 1;
      uint64_t Through = std::min(B + (std::min(InPiece, ByStop) + 1) * Chunk, Highest);
      Writer.PutRun(Table, Run.Block, B, Through - B);
      B = Through;
      continue;
    }
    for (uint64_t A = B; A < ChunkEnd;) {
      if (A > B)
        Run = Index.Find(A);
      uint64_t Length = std::min(ChunkEnd, Run.End) - A;
      Writer.PutRun(Table, Run.Block, A, Length);
      A += Length;
    }
    B = ChunkEnd;
  }
}

}  // namespace

TRawLayout LayOutRaw(const TBlockTable& Table, const TAddressIndex& Index) {
  TRawLayout Layout;
  if (Table.Count == 0)
    return Layout;
  Layout.Lowest = Table.Addresses[0];
  Layout.Highest = uint64_t(Table.Addresses[0]) + Table.Sizes[0];
  uint64_t Data = 0;
  for (uint32_t I = 0; I < Table.Count; ++I) {
    uint64_t End = uint64_t(Table.Addresses[I]) + Table.Sizes[I];
    Data += Table.Sizes[I];
    // An image cut at 4 GiB would silently leave out bytes: refuse it.
    if (Table.Sizes[I] > 0 && End > AddressSpaceEnd)
      Layout.PastAddressSpace = true;
    Layout.Lowest = std::min<uint64_t>(Layout.Lowest, Table.Addresses[I]);
    Layout.Highest = std::max(Layout.Highest, End);
  }
  Layout.PreFill = Data < Layout.Highest - Layout.Lowest && Data < SmallBlock * Table.Count;
  if (Index.Overlapping()) {
    Layout.Chunk = Table.Sizes[0];
    if (Layout.Chunk == 0 || Layout.Chunk > OverlapChunkCap)
      Layout.Chunk = OverlapChunkCap;
  }
  return Layout;
}

bool FillRaw(const TRawLayout& Layout, const TBlockTable& Table, TAddressIndex& Index,
             TFwByteSource& Source, TImageSink& Out) {
  TStreamingScope Streaming(Source);
  TImageWriter Writer(Out, Source, Layout.Highest - Layout.Lowest, Layout.PreFill);
  if (Layout.Chunk > 0)
    FillChunks(Layout, Table, Index, Writer);
  else
    FillBlocks(Layout, Table, Index, Writer);
  return Writer.Finish();
}

bool FillRaw(const TRawLayout& Layout, const TBlockTable& Table, TAddressIndex& Index,
             TFwByteSource& Source, os::FileHandle Out, std::string& Cause) {
  class TFileSink final : public TImageSink {
  public:
    explicit TFileSink(os::FileHandle File) : File(File) {}
    bool Take(uint8_t* Data, size_t Size) override {
      Failed = !os::WriteAll(File, Data, Size, &Cause);
      return !Failed;
    }

    bool Failed = false;
    std::string Cause;

  private:
    os::FileHandle File;
  } Sink(Out);
  if (FillRaw(Layout, Table, Index, Source, Sink))
    return true;
  Cause = Sink.Failed ? Sink.Cause : Source.ShortReadCause();
  return false;
}
