// durnel's run, one straight pass over the input file and two buffers.
//
// Reading rules of the converter: the hash section's length comes from the
// version byte alone (2: 256 bytes; 3: hash count; 4: hash count x 20), the
// hash count is the 16-bit value at offset 744, the magic bytes are not
// tested, and block records are walked up to the end of the file.
//
// The RAW file is made in two steps: the walk works out where each placed
// block lands, then the file is written. When no two placed blocks share a
// byte, the file is written straight from the loaded data (a view of the
// input file where the platform gives one), slice by slice with runs of 0xFF
// between them, and the image buffer is never touched. Blocks that overlap
// (the later one wins) and files of very many blocks are copied into the
// image buffer in file order, which is then written whole.
#include "Converter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ConvOs.h"
#include "ConvText.h"
#include "LoadedData.h"

using namespace conv;

namespace {

constexpr uint32_t HeaderSize = 896;
constexpr uint32_t RecordHeadSize = 8;
constexpr uint32_t NormalImageSize = 0x2000000;
constexpr uint32_t LargeImageSize = 0x20000000;
// Runs of placed bytes kept before the gaps are filled at once (16 bytes each).
constexpr size_t MaxPlacedRuns = 65536;
// Placed blocks kept for writing from the loaded data (12 bytes each); more
// go through the image buffer.
constexpr size_t MaxPieces = 65536;
// Largest run of 0xFF kept in memory for the gaps between slices.
constexpr size_t MaxFillRun = 1 << 20;

// A large buffer of the run, given back when the object goes.
class TBuffer {
public:
  TBuffer() = default;
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;
  ~TBuffer() { reset(); }
  bool Make(size_t Size) {
    reset();
    Data = convos::AllocateBuffer(Size);
    Length = Data ? Size : 0;
    return Data != nullptr;
  }
  void reset() {
    convos::ReleaseBuffer(Data, Length);
    Data = nullptr;
    Length = 0;
  }
  uint8_t* get() const { return Data; }

private:
  uint8_t* Data = nullptr;
  size_t Length = 0;
};

// Where a placed block went in the image.
struct TPlaced {
  uint64_t Offset;
  uint64_t Count;
};

// A placed block as the RAW file holds it: Count bytes of the loaded data
// from Source on, at image offset Offset.
struct TPiece {
  uint32_t Offset;
  uint32_t Count;
  uint32_t Source;
};

class TConverter {
public:
  explicit TConverter(bool Waits) : Waits(Waits) {}
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;
  ~TConverter() {
    if (Input != convos::NoFile)
      convos::CloseFile(Input);
  }
  int Run(const std::vector<std::string>& Args);

private:
  bool Fail(std::string_view Report);
  bool End(std::string_view Text, int ExitStatus);
  int Wait();
  bool ReadHeader();
  bool SetHashLength();
  bool SkipHashSection();
  bool LoadData();
  bool MakeImage();
  bool PlaceBlocks();
  bool PlaceBlock(uint32_t Position, uint32_t Address, uint32_t Size);
  bool PiecesApart();
  bool MoveToImage();
  void CopyIntoImage(const TPiece& Piece);
  void PrintSummary();
  void FillGaps(uint64_t Length);
  void PlanSlices(std::vector<convos::TSlice>& Slices);
  bool WriteRaw();

  bool Waits;
  int Status = 0;
  std::string InputPath;
  std::string HeaderType;
  uint32_t ImageSize = NormalImageSize;
  convos::FileHandle Input = convos::NoFile;
  convos::TFileId InputId;
  uint64_t FileSize = 0;
  uint8_t Version = 0;
  uint16_t HashCount = 0;
  uint32_t HashLength = 0;
  TLoadedData Loaded;
  TBuffer Image;
  std::vector<TPiece> Pieces;   // placed blocks, until InImage
  bool InImage = false;         // placed blocks are copied into the image
  std::vector<uint8_t> FillRun;  // 0xFF for the gaps between slices
  std::vector<TPlaced> Placed;  // runs of placed bytes in the image, until Filled
  bool Filled = false;           // every image byte set (placed or 0xFF)
  uint32_t Base = 0;
  uint32_t LastPlaced = 0;
  uint32_t PlacedCount = 0;
  uint32_t LastAddress = 0;
  uint32_t LastSize = 0;
  uint64_t HighestEnd = 0;  // image offset past the last byte copied
  uint32_t OutputLength = 0;
};

// An unguarded failure: the report ends the current line, status 1.
bool TConverter::Fail(std::string_view Report) { return End(Report, 1); }

bool TConverter::End(std::string_view Text, int ExitStatus) {
  convos::WriteLine(Text);
  Status = ExitStatus;
  return false;
}

int TConverter::Wait() {
  if (!Waits)
    return 0;
  ErrorText Error = convos::WaitForLine();
  if (!Error.empty()) {
    Fail(Error);
    return Status;
  }
  return 0;
}

int TConverter::Run(const std::vector<std::string>& Args) {
  convos::WriteLine(BannerLine1);
  convos::WriteLine(BannerLine2);
  convos::WriteLine(BannerLine3);
  convos::WriteLine("");
  if (Args.empty()) {
    convos::WriteLine(UsageText);
    return Wait();
  }
  InputPath = Args[0];
  HeaderType = Args.size() >= 2 ? Args[1] : std::string(DefaultHeaderType);
  convos::WriteFragment("Loading " + InputPath + " header as " + HeaderType + "...");
  if (HeaderType == "512")
    ImageSize = LargeImageSize;
  if (!ReadHeader() || !SetHashLength() || !SkipHashSection() || !LoadData() || !MakeImage() ||
      !PlaceBlocks())
    return Status;
  PrintSummary();
  if (!WriteRaw())
    return Status;
  Image.reset();
  Loaded.Release();
  convos::WriteLine("OK! $" + DWordToHex(OutputLength) + " bytes has been writen");
  convos::WriteLine(FinalPromptText);
  return Wait();
}

bool TConverter::ReadHeader() {
  ErrorText Error = convos::OpenInput(InputPath, Input, InputId);
  if (Error.empty())
    Error = convos::FileSize(Input, FileSize);
  // Bytes past the end of a short file read as 0.
  uint8_t Header[HeaderSize] = {};
  size_t Got = 0;
  if (Error.empty())
    Error = convos::ReadAt(Input, 0, Header, HeaderSize, Got);
  if (!Error.empty())
    return Fail(Error);
  Version = Header[3];
  HashCount = static_cast<uint16_t>(Header[744] | Header[745] << 8);
  convos::WriteLine("OK!");
  return true;
}

bool TConverter::SetHashLength() {
  switch (Version) {
  case 2:
    HashLength = 256;
    convos::WriteLine("SSW uses static hash len: " + Decimal(HashLength));
    return true;
  case 3:
  case 4:
    HashLength = Version == 3 ? HashCount : HashCount * 20u;
    convos::WriteLine("SSW uses dinamic hash len: " + Decimal(HashLength));
    return true;
  default:
    return End(UnknownTypeText, 0);
  }
}

bool TConverter::SkipHashSection() {
  convos::WriteFragment("Skiping hash section..." + WordToHex(static_cast<uint16_t>(HashLength)));
  if (HashLength > 0) {
    std::unique_ptr<uint8_t[]> Hash(new (std::nothrow) uint8_t[HashLength]);
    if (!Hash)
      return Fail(convos::OutOfMemoryText);
    size_t Got = 0;
    ErrorText Error = convos::ReadAt(Input, HeaderSize, Hash.get(), HashLength, Got);
    if (!Error.empty())
      return Fail(Error);
  }
  convos::WriteLine("OK!");
  return true;
}

bool TConverter::LoadData() {
  convos::WriteFragment("Loading entry file " + InputPath + " to memory...");
  const uint64_t Start = uint64_t{HeaderSize} + HashLength;
  // Without one whole record head there is no base address to work from.
  if (FileSize < Start + RecordHeadSize)
    return Fail(NoBlockRecordText);
  // The loaded length is a 32-bit count: a larger rest cannot be held.
  const uint64_t Want = FileSize - Start;
  if (Want > UINT32_MAX)
    return Fail(convos::OutOfMemoryText);
  // Guarded step: taking the rest, and closing the file once read whole.
  // The file goes with the data, which closes it in the end.
  const TLoadedData::TResult Result = Loaded.Load(Input, Start, static_cast<uint32_t>(Want));
  Input = convos::NoFile;
  if (Result == TLoadedData::TResult::NoMemory)
    return Fail(convos::OutOfMemoryText);
  if (Result == TLoadedData::TResult::ReadFailed)
    return End(BlockReadFailedText, 0);
  convos::WriteLine("OK! $" + DWordToHex(Loaded.Length()) + " bytes has been read");
  // The file shrank after its size was taken.
  if (Loaded.Length() < RecordHeadSize)
    return Fail(NoBlockRecordText);
  return true;
}

bool TConverter::MakeImage() {
  convos::WriteLine("Allocating memory for raw image: $" + DWordToHex(ImageSize) + " (" +
                    Decimal(ImageSize / 0x100000) + "Mb)");
  // Only made here: blocks that are written straight from the loaded data
  // never touch it. Otherwise the 0xFF of the bytes no block covers is
  // filled in once the output length is known (FillGaps), and the rest of
  // the image is never written.
  if (!Image.Make(ImageSize))
    return Fail(convos::OutOfMemoryText);
  Base = Loaded.DWord(0);
  convos::WriteLine("First flash block offset: $" + DWordToHex(Base));
  return true;
}

// Walks the records in file order. A record with a zero address or size is
// skipped, data and all. Any other block is copied as far as it fits: its
// data is cut at the end of the loaded data and at the end of the image, and
// a block below the base address or starting past the image is not copied.
// A block counts as placed (a ".", the placed count, the last placed
// position) only when at least one of its bytes was copied. The walk ends
// when a record's end passes the loaded length or fewer than 9 bytes remain.
// Blocks that overlap go into the image before the line is completed.
bool TConverter::PlaceBlocks() {
  convos::WriteFragment("Start flashing");
  uint64_t Position = 0;
  for (;;) {
    uint32_t Address = Loaded.DWord(Position);
    uint32_t Size = Loaded.DWord(Position + 4);
    if (Address != 0 && Size != 0 && !PlaceBlock(static_cast<uint32_t>(Position), Address, Size))
      return false;
    Position += uint64_t{RecordHeadSize} + Size;
    // 64-bit, so a huge size cannot wrap the position back into the data.
    if (Position + RecordHeadSize >= Loaded.Length())
      break;
  }
  if (!InImage && !PiecesApart() && !MoveToImage())
    return false;
  convos::WriteLine("OK!");
  return true;
}

bool TConverter::PlaceBlock(uint32_t Position, uint32_t Address, uint32_t Size) {
  if (Address < Base || Address - Base >= ImageSize)
    return true;
  const uint32_t Offset = Address - Base;
  const uint64_t DataStart = uint64_t{Position} + RecordHeadSize;
  // The loaded length drops, should the file turn out shorter than it was.
  if (DataStart >= Loaded.Length())
    return true;
  uint64_t Count = std::min<uint64_t>(Size, Loaded.Length() - DataStart);
  Count = std::min<uint64_t>(Count, ImageSize - Offset);
  const TPiece Piece{Offset, static_cast<uint32_t>(Count), static_cast<uint32_t>(DataStart)};
  if (!InImage && Pieces.size() == MaxPieces && !MoveToImage())
    return false;
  if (InImage)
    CopyIntoImage(Piece);
  else
    Pieces.push_back(Piece);
  convos::WriteFragment(".");
  LastPlaced = Position;
  ++PlacedCount;
  HighestEnd = std::max<uint64_t>(HighestEnd, Offset + Count);
  return true;
}

// Sorts the pieces by image offset; true when no two share a byte.
bool TConverter::PiecesApart() {
  auto ByOffset = [](const TPiece& A, const TPiece& B) { return A.Offset < B.Offset; };
  if (!std::is_sorted(Pieces.begin(), Pieces.end(), ByOffset))
    std::sort(Pieces.begin(), Pieces.end(), ByOffset);
  for (size_t I = 1; I < Pieces.size(); ++I)
    if (Pieces[I].Offset < uint64_t{Pieces[I - 1].Offset} + Pieces[I - 1].Count)
      return false;
  return true;
}

// From now on blocks are copied into the image, which needs the data in
// memory; the ones kept so far go first, in file order (the order of their
// data in the file).
bool TConverter::MoveToImage() {
  const TLoadedData::TResult Result = Loaded.ReadWhole();
  if (Result == TLoadedData::TResult::NoMemory)
    return Fail(convos::OutOfMemoryText);
  if (Result == TLoadedData::TResult::ReadFailed)
    return End(BlockReadFailedText, 0);
  InImage = true;
  std::sort(Pieces.begin(), Pieces.end(),
            [](const TPiece& A, const TPiece& B) { return A.Source < B.Source; });
  for (const TPiece& P : Pieces)
    CopyIntoImage(P);
  std::vector<TPiece>().swap(Pieces);
  return true;
}

void TConverter::CopyIntoImage(const TPiece& Piece) {
  const uint64_t Offset = Piece.Offset;
  const uint64_t Count = Piece.Count;
  std::memcpy(Image.get() + Offset, Loaded.Bytes() + Piece.Source, Count);
  if (!Filled) {
    // Blocks that follow each other make one run; a file of very many
    // scattered blocks has its gaps filled now, to keep the list short.
    if (!Placed.empty() && Offset <= Placed.back().Offset + Placed.back().Count &&
        Offset + Count >= Placed.back().Offset) {
      TPlaced& Last = Placed.back();
      uint64_t End = std::max(Last.Offset + Last.Count, uint64_t{Offset} + Count);
      Last.Offset = std::min<uint64_t>(Last.Offset, Offset);
      Last.Count = End - Last.Offset;
    } else {
      Placed.push_back({Offset, Count});
    }
    if (Placed.size() > MaxPlacedRuns) {
      FillGaps(ImageSize);
      Filled = true;
    }
  }
}

// The summary reports the last block placed in file order (the first record
// when none was placed), which need not be the highest one.
void TConverter::PrintSummary() {
  LastAddress = Loaded.DWord(LastPlaced);
  LastSize = Loaded.DWord(uint64_t{LastPlaced} + 4);
  std::string Count = "$";
  Count += WordToHex(static_cast<uint16_t>(PlacedCount));
  convos::WriteLine(Count + " blok(s) flashed successfull");
  convos::WriteLine("Last flash block offset: $" + DWordToHex(LastAddress) + ", length: $" +
                    DWordToHex(LastSize));
}

// The image ends at the end of the last placed block, or further when a
// block placed earlier reaches higher (records out of address order), so
// every copied byte is in the file; never past the image size.
bool TConverter::WriteRaw() {
  const std::string OutputName = RawName(InputPath);
  convos::WriteFragment("Writing raw image file " + OutputName + " ...");
  const uint32_t LastEnd = LastAddress - Base + LastSize;
  OutputLength = std::min(ImageSize, LastEnd);
  OutputLength = static_cast<uint32_t>(std::max<uint64_t>(OutputLength, HighestEnd));
  ImageSize = OutputLength;
  std::vector<convos::TSlice> Slices;
  if (!InImage) {
    PlanSlices(Slices);
  } else {
    if (!Filled)
      FillGaps(OutputLength);
    Slices = {{Image.get(), OutputLength}};
  }
  // Guarded step; an output that leads to the input file is refused, so the
  // SSW file is never emptied.
  if (!convos::WriteNewFile(OutputName, InputId, Slices.data(), Slices.size()))
    return End(WriteFailedText, 0);
  return true;
}

// The output as slices of the loaded data in address order (the pieces lie
// apart and are sorted), with runs of 0xFF where no block lands.
void TConverter::PlanSlices(std::vector<convos::TSlice>& Slices) {
  uint64_t Covered = 0;
  uint64_t LongestGap = 0;
  for (const TPiece& P : Pieces) {
    LongestGap = std::max<uint64_t>(LongestGap, P.Offset - Covered);
    Covered = uint64_t{P.Offset} + P.Count;
  }
  LongestGap = std::max<uint64_t>(LongestGap, OutputLength - Covered);
  FillRun.assign(static_cast<size_t>(std::min<uint64_t>(LongestGap, MaxFillRun)), 0xFF);
  Slices.reserve(2 * Pieces.size() + 1);
  auto AddGap = [&](uint64_t Length) {
    while (Length > 0) {
      size_t Part = static_cast<size_t>(std::min<uint64_t>(Length, FillRun.size()));
      Slices.push_back({FillRun.data(), Part});
      Length -= Part;
    }
  };
  Covered = 0;
  for (const TPiece& P : Pieces) {
    AddGap(P.Offset - Covered);
    Slices.push_back({Loaded.Bytes() + P.Source, P.Count});
    Covered = uint64_t{P.Offset} + P.Count;
  }
  AddGap(OutputLength - Covered);
}

// Sets to 0xFF every byte of the output that no placed block covers, so the
// image holds exactly what a fill before the placement would have left.
void TConverter::FillGaps(uint64_t Length) {
  std::sort(Placed.begin(), Placed.end(),
            [](const TPlaced& A, const TPlaced& B) { return A.Offset < B.Offset; });
  uint64_t Covered = 0;
  for (const TPlaced& P : Placed) {
    if (P.Offset >= Length)
      break;
    if (P.Offset > Covered)
      std::memset(Image.get() + Covered, 0xFF, static_cast<size_t>(P.Offset - Covered));
    Covered = std::max(Covered, P.Offset + P.Count);
  }
  if (Covered < Length)
    std::memset(Image.get() + Covered, 0xFF, static_cast<size_t>(Length - Covered));
  std::vector<TPlaced>().swap(Placed);
}

}  // namespace

int RunConverter(const std::vector<std::string>& Args, bool Waits) {
  try {
    TConverter Converter(Waits);
    return Converter.Run(Args);
  } catch (const std::bad_alloc&) {
    convos::WriteLine(convos::OutOfMemoryText);
    return 1;
  }
}
