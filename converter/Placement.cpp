// The placement of durnel's blocks: the record walk, the pieces, which piece
// supplies each stretch of the image, and the output as slices.
#include "Placement.h"

#include <algorithm>
#include <cstring>
#include <queue>

namespace conv {

namespace {

constexpr uint32_t RecordHeadSize = 8;
// Pieces kept for the layout after the walk (12 bytes each).
constexpr size_t MaxPieces = 65536;
// The run of 0xFF that the slices of the stretches no block supplies take
// their bytes from.
constexpr size_t FillRunSize = 1 << 16;

}  // namespace

TPlacement::TPlacement(const TLoadedData& Loaded, uint8_t* Image, uint32_t ImageSize)
    : Loaded(Loaded), Image(Image), ImageSize(ImageSize), First(Loaded.FirstRecord()),
      Last(First) {}

void TPlacement::Walk(const std::function<void()>& Placed) {
  Loaded.VisitRecords([&](const TRecordHead& Head) {
    const uint32_t Before = Count;
    ++Visited;
    Latest = Head;
    if (Head.Address != 0 && Head.Size != 0)
      Place(Head);
    else if (Head.Size != 0)
      Misfit(TMisfit::TKind::AtZero, Head);
    if (Count != Before) {
      Last = Head;
      Placed();
    }
  });
}

void TPlacement::Place(const TRecordHead& Head) {
  const uint32_t Base = First.Address;
  if (Head.Address < Base || Head.Address - Base >= ImageSize) {
    Misfit(Head.Address < Base ? TMisfit::TKind::BelowBase : TMisfit::TKind::PastImage, Head);
    return;
  }
  const uint32_t Offset = Head.Address - Base;
  // Data that the file does not hold is the cut's (CutShort), not a misfit.
  const uint64_t Start = uint64_t{Head.Position} + RecordHeadSize;
  if (Start >= Loaded.Length())
    return;
  uint64_t Bytes = std::min<uint64_t>(Head.Size, Loaded.Length() - Start);
  if (uint64_t{Offset} + Head.Size > ImageSize)
    Misfit(TMisfit::TKind::CutAtEnd, Head, static_cast<uint32_t>(uint64_t{Offset} + Head.Size - ImageSize));
  Bytes = std::min<uint64_t>(Bytes, ImageSize - Offset);
  const TPiece Piece{Offset, static_cast<uint32_t>(Bytes), static_cast<uint32_t>(Start)};
  // Copying reads the data: only where it is in memory. A view holds no
  // more records than there are pieces kept.
  if (!Copying && Pieces.size() == MaxPieces && Loaded.InMemory())
    StartCopying();
  if (Copying)
    Copy(Piece);
  else
    Pieces.push_back(Piece);
  ++Count;
  Highest = std::max<uint64_t>(Highest, uint64_t{Offset} + Piece.Count);
}

void TPlacement::Misfit(TMisfit::TKind Kind, const TRecordHead& Head, uint32_t Lost) {
  if (Kept.size() < MaxMisfits)
    Kept.push_back({Kind, Visited, Head.Address, Head.Size, Lost});
  ++Misfitting;
}

// The walk ends where fewer than 9 bytes lie from the next record's
// position on: past the last record visited, the bytes hold its data or
// they are cut in it; a rest of 1 to 7 bytes is a cut record head, a rest
// of 8 bytes a head never visited. The header's count, where it counts the
// records, tells of heads missing after them.
TCut TPlacement::CutShort(uint32_t Counted) const {
  TCut Cut;
  if (Visited == 0)
    return Cut;
  const uint64_t Length = Loaded.Length();
  const uint64_t End = uint64_t{Latest.Position} + RecordHeadSize + Latest.Size;
  uint32_t Whole = Visited;  // records counted up to where the bytes end
  const uint64_t Rest = End < Length ? Length - End : 0;
  if (End > Length) {
    Cut = {true, Visited, false, End - Length};
  } else if (Rest > 0 && Rest < RecordHeadSize) {
    Whole = Visited + 1;
    Cut = {true, Whole, false, RecordHeadSize - Rest};
  } else if (Rest == RecordHeadSize && Loaded.LoneHead().Size != 0) {
    // A head with no data behind it.
    Whole = Visited + 1;
    Cut = {true, Whole, false, Loaded.LoneHead().Size};
  } else {
    Whole = Visited + (Rest == RecordHeadSize ? 1 : 0);
    if (Counted > Whole)
      Cut = {true, Whole + 1, true, 0};
  }
  if (Cut.Cut && Counted > Whole)
    Cut.Missing += uint64_t{RecordHeadSize} * (Counted - Whole);
  return Cut;
}

// From here on each block is copied as it comes; the pieces kept so far go
// first, in the file order they were kept in.
void TPlacement::StartCopying() {
  Copying = true;
  for (const TPiece& P : Pieces)
    Copy(P);
  std::vector<TPiece>().swap(Pieces);
}

// Copies a piece into the image, after setting to 0xFF the bytes between
// the highest one set so far and the piece: every image byte below Filled
// is then a placed byte or 0xFF, whatever the order of the blocks.
void TPlacement::Copy(const TPiece& Piece) {
  FillTo(Piece.Offset);
  std::memcpy(Image + Piece.Offset, Loaded.Bytes() + Piece.Source, Piece.Count);
  Filled = std::max(Filled, Piece.Offset + Piece.Count);
}

void TPlacement::FillTo(uint32_t End) {
  if (End > Filled) {
    std::memset(Image + Filled, 0xFF, End - Filled);
    Filled = End;
  }
}

std::vector<convos::TSlice> TPlacement::Output(uint32_t OutputLength) {
  if (!Copying)
    return SlicesOf(OutputLength);
  FillTo(OutputLength);
  return {{Image, OutputLength}};
}

// Sweeps the pieces in image order, with those that cover the sweep's
// position by file order (the ones that ended are dropped as they come to
// the top): the latest of them supplies the image up to the next start of a
// piece or its own end, whichever comes first.
std::vector<convos::TSlice> TPlacement::SlicesOf(uint32_t OutputLength) {
  std::vector<uint32_t> ByOffset(Pieces.size());
  for (uint32_t I = 0; I < ByOffset.size(); ++I)
    ByOffset[I] = I;
  std::stable_sort(ByOffset.begin(), ByOffset.end(),
                   [&](uint32_t A, uint32_t B) { return Pieces[A].Offset < Pieces[B].Offset; });
  auto End = [&](uint32_t I) { return Pieces[I].Offset + Pieces[I].Count; };
  std::priority_queue<uint32_t> Covering;  // the latest in file order on top
  std::vector<convos::TSlice> Slices;
  FillRun.assign(FillRunSize, 0xFF);
  bool AfterData = false;  // the last slice is of the data
  size_t Next = 0;
  for (uint32_t At = 0; At < OutputLength;) {
    for (; Next < ByOffset.size() && Pieces[ByOffset[Next]].Offset <= At; ++Next)
      Covering.push(ByOffset[Next]);
    while (!Covering.empty() && End(Covering.top()) <= At)
      Covering.pop();
    uint32_t To = Next < ByOffset.size() ? Pieces[ByOffset[Next]].Offset : OutputLength;
    if (Covering.empty()) {
      To = std::min(To, OutputLength);
      AddGap(Slices, To - At);
      AfterData = false;
    } else {
      const TPiece& P = Pieces[Covering.top()];
      To = std::min({To, End(Covering.top()), OutputLength});
      const uint8_t* From = Loaded.Bytes() + P.Source + (At - P.Offset);
      if (AfterData && Slices.back().Data + Slices.back().Count == From)
        Slices.back().Count += To - At;
      else
        Slices.push_back({From, To - At});
      AfterData = true;
    }
    At = To;
  }
  return Slices;
}

void TPlacement::AddGap(std::vector<convos::TSlice>& Slices, uint32_t Gap) {
  while (Gap > 0) {
    const uint32_t Part = std::min<uint32_t>(Gap, static_cast<uint32_t>(FillRun.size()));
    Slices.push_back({FillRun.data(), Part});
    Gap -= Part;
  }
}

}  // namespace conv
