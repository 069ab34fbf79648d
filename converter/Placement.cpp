// The placement of durnel's blocks: the record walk, the kept pieces, the
// overlap test, and the output as slices of the data or of the image.
#include "Placement.h"

#include <algorithm>
#include <cstring>

#include "ConvText.h"

namespace conv {

namespace {

constexpr uint32_t RecordHeadSize = 8;
// Pieces kept for the choice after the walk (12 bytes each); a file of more
// placed blocks goes through the image from then on.
constexpr size_t MaxPieces = 65536;
// Largest run of 0xFF kept in memory for the gaps between slices.
constexpr size_t MaxFillRun = 1 << 20;

}  // namespace

TPlacement::TPlacement(const uint8_t* Data, uint32_t Length, uint8_t* Image, uint32_t ImageSize)
    : Data(Data), Length(Length), Image(Image), ImageSize(ImageSize),
      BaseAddress(ReadDWord(Data, Length, 0)) {}

void TPlacement::Walk(const std::function<void()>& Placed) {
  uint64_t Position = 0;
  for (;;) {
    const uint32_t Address = ReadDWord(Data, Length, Position);
    const uint32_t Size = ReadDWord(Data, Length, Position + 4);
    const uint32_t Before = Count;
    if (Address != 0 && Size != 0)
      Place(static_cast<uint32_t>(Position), Address, Size);
    if (Count != Before)
      Placed();
    // 64-bit, so a huge size cannot wrap the position back into the data.
    Position += uint64_t{RecordHeadSize} + Size;
    if (Position + RecordHeadSize >= Length)
      break;
  }
}

void TPlacement::Place(uint32_t Position, uint32_t Address, uint32_t Size) {
  if (Address < BaseAddress || Address - BaseAddress >= ImageSize)
    return;
  const uint32_t Offset = Address - BaseAddress;
  const uint64_t Start = uint64_t{Position} + RecordHeadSize;
  if (Start >= Length)
    return;
  uint64_t Bytes = std::min<uint64_t>(Size, Length - Start);
  Bytes = std::min<uint64_t>(Bytes, ImageSize - Offset);
  const TPiece Piece{Offset, static_cast<uint32_t>(Bytes), static_cast<uint32_t>(Start)};
  if (Mode == TMode::Keeping && Pieces.size() == MaxPieces)
    StartCopying();
  if (Mode == TMode::Copying)
    Copy(Piece);
  else
    Pieces.push_back(Piece);
  LastPosition = Position;
  ++Count;
  Highest = std::max<uint64_t>(Highest, uint64_t{Offset} + Piece.Count);
}

// From here on each block is copied as it comes; the pieces kept so far go
// first, in the file order they were kept in.
void TPlacement::StartCopying() {
  for (const TPiece& P : Pieces)
    Copy(P);
  std::vector<TPiece>().swap(Pieces);
  Mode = TMode::Copying;
}

// Copies a piece into the image, after setting to 0xFF the bytes between
// the highest one set so far and the piece: every image byte below Filled
// is then a placed byte or 0xFF, whatever the order of the blocks, and no
// byte above the highest placed one is touched.
void TPlacement::Copy(const TPiece& Piece) {
  FillTo(Piece.Offset);
  std::memcpy(Image + Piece.Offset, Data + Piece.Source, Piece.Count);
  Filled = std::max(Filled, Piece.Offset + Piece.Count);
}

void TPlacement::FillTo(uint32_t End) {
  if (End > Filled) {
    std::memset(Image + Filled, 0xFF, End - Filled);
    Filled = End;
  }
}

std::vector<convos::TSlice> TPlacement::Output(uint32_t OutputLength) {
  if (Mode == TMode::Keeping) {
    std::vector<TPiece> ByOffset = Pieces;
    if (PiecesApart(ByOffset))
      return SlicesOf(ByOffset, OutputLength);
    StartCopying();
  }
  FillTo(OutputLength);
  return {{Image, OutputLength}};
}

// Sorts ByOffset by image offset; true when no two pieces share a byte.
bool TPlacement::PiecesApart(std::vector<TPiece>& ByOffset) const {
  auto Lower = [](const TPiece& A, const TPiece& B) { return A.Offset < B.Offset; };
  if (!std::is_sorted(ByOffset.begin(), ByOffset.end(), Lower))
    std::sort(ByOffset.begin(), ByOffset.end(), Lower);
  for (size_t I = 1; I < ByOffset.size(); ++I)
    if (ByOffset[I].Offset < uint64_t{ByOffset[I - 1].Offset} + ByOffset[I - 1].Count)
      return false;
  return true;
}

// The output as slices of the loaded data in address order, with runs of
// 0xFF where no block lands.
std::vector<convos::TSlice> TPlacement::SlicesOf(const std::vector<TPiece>& ByOffset,
                                                 uint32_t OutputLength) {
  uint64_t Covered = 0;
  uint64_t LongestGap = 0;
  for (const TPiece& P : ByOffset) {
    LongestGap = std::max<uint64_t>(LongestGap, P.Offset - Covered);
    Covered = uint64_t{P.Offset} + P.Count;
  }
  LongestGap = std::max<uint64_t>(LongestGap, OutputLength - std::min<uint64_t>(Covered, OutputLength));
  FillRun.assign(static_cast<size_t>(std::min<uint64_t>(LongestGap, MaxFillRun)), 0xFF);
  std::vector<convos::TSlice> Slices;
  Slices.reserve(2 * ByOffset.size() + 1);
  auto AddGap = [&](uint64_t Gap) {
    while (Gap > 0) {
      const size_t Part = static_cast<size_t>(std::min<uint64_t>(Gap, FillRun.size()));
      Slices.push_back({FillRun.data(), Part});
      Gap -= Part;
    }
  };
  Covered = 0;
  for (const TPiece& P : ByOffset) {
    if (P.Offset >= OutputLength)
      break;
    AddGap(P.Offset - Covered);
    const uint32_t Part = std::min(P.Count, OutputLength - P.Offset);
    Slices.push_back({Data + P.Source, Part});
    Covered = uint64_t{P.Offset} + Part;
  }
  AddGap(OutputLength - Covered);
  return Slices;
}

}  // namespace conv
