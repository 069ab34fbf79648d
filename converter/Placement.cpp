// The placement of durnel's blocks: the record walk, the pieces, which piece
// supplies each stretch of the image, and the output as slices.
#include "Placement.h"

#include <algorithm>
#include <queue>

namespace conv {

namespace {

constexpr uint32_t RecordHeadSize = 8;
// Largest run of 0xFF kept in memory for the gaps between slices.
constexpr size_t MaxFillRun = 1 << 20;

}  // namespace

TPlacement::TPlacement(const uint8_t* Data, uint32_t Length,
                       const std::vector<TRecordHead>& Heads, uint32_t ImageSize)
    : Data(Data), Length(Length), Heads(Heads), ImageSize(ImageSize),
      BaseAddress(Heads.front().Address) {}

void TPlacement::Walk(const std::function<void()>& Placed) {
  for (size_t I = 0; I < Heads.size(); ++I) {
    const size_t Before = Pieces.size();
    if (Heads[I].Address != 0 && Heads[I].Size != 0)
      Place(Heads[I]);
    if (Pieces.size() != Before) {
      LastHead = I;
      Placed();
    }
  }
}

void TPlacement::Place(const TRecordHead& Head) {
  if (Head.Address < BaseAddress || Head.Address - BaseAddress >= ImageSize)
    return;
  const uint32_t Offset = Head.Address - BaseAddress;
  const uint64_t Start = uint64_t{Head.Position} + RecordHeadSize;
  if (Start >= Length)
    return;
  uint64_t Bytes = std::min<uint64_t>(Head.Size, Length - Start);
  Bytes = std::min<uint64_t>(Bytes, ImageSize - Offset);
  Pieces.push_back({Offset, static_cast<uint32_t>(Bytes), static_cast<uint32_t>(Start)});
  Highest = std::max<uint64_t>(Highest, uint64_t{Offset} + Bytes);
}

// Sweeps the starts and ends of the pieces in image order, with the pieces
// that cover the sweep's position by file order: the latest of them
// supplies the stretch up to the next start or end. Neighbouring stretches
// of one piece, and of none, are joined.
std::vector<TPlacement::TStretch> TPlacement::Stretches(uint32_t OutputLength) const {
  struct TEdge {
    uint32_t At;
    uint32_t Piece;
    bool Start;
  };
  std::vector<TEdge> Edges;
  Edges.reserve(2 * Pieces.size());
  for (uint32_t I = 0; I < Pieces.size(); ++I) {
    Edges.push_back({Pieces[I].Offset, I, true});
    Edges.push_back({Pieces[I].Offset + Pieces[I].Count, I, false});
  }
  std::sort(Edges.begin(), Edges.end(),
            [](const TEdge& A, const TEdge& B) { return A.At < B.At; });
  std::priority_queue<uint32_t> Covering;  // latest on top; ended ones left behind
  std::vector<bool> Ended(Pieces.size(), false);
  std::vector<TStretch> Out;
  auto Add = [&](uint32_t From, uint32_t To, uint32_t Piece) {
    To = std::min(To, OutputLength);
    if (From >= To)
      return;
    if (!Out.empty() && Out.back().Piece == Piece && Out.back().To == From)
      Out.back().To = To;
    else
      Out.push_back({From, To, Piece});
  };
  uint32_t Swept = 0;
  for (size_t E = 0; E < Edges.size();) {
    const uint32_t At = Edges[E].At;
    Add(Swept, At, Covering.empty() ? NoPiece : Covering.top());
    for (; E < Edges.size() && Edges[E].At == At; ++E) {
      if (Edges[E].Start)
        Covering.push(Edges[E].Piece);
      else
        Ended[Edges[E].Piece] = true;
    }
    while (!Covering.empty() && Ended[Covering.top()])
      Covering.pop();
    Swept = At;
  }
  Add(Swept, OutputLength, NoPiece);
  return Out;
}

std::vector<convos::TSlice> TPlacement::Output(uint32_t OutputLength) {
  const std::vector<TStretch> Layout = Stretches(OutputLength);
  uint32_t LongestGap = 0;
  for (const TStretch& S : Layout)
    if (S.Piece == NoPiece)
      LongestGap = std::max(LongestGap, S.To - S.From);
  FillRun.assign(std::min<size_t>(LongestGap, MaxFillRun), 0xFF);
  std::vector<convos::TSlice> Slices;
  Slices.reserve(Layout.size());
  for (const TStretch& S : Layout) {
    if (S.Piece != NoPiece) {
      const TPiece& P = Pieces[S.Piece];
      Slices.push_back({Data + P.Source + (S.From - P.Offset), S.To - S.From});
      continue;
    }
    for (uint32_t Gap = S.To - S.From; Gap > 0;) {
      const size_t Part = std::min<size_t>(Gap, FillRun.size());
      Slices.push_back({FillRun.data(), Part});
      Gap -= static_cast<uint32_t>(Part);
    }
  }
  return Slices;
}

}  // namespace conv
