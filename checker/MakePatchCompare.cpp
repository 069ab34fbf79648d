// The comparison of two firmware images.
#include "MakePatchCompare.h"

#include <algorithm>
#include <cstring>
#include <new>

void THeldRuns::Drop() {
  Complete = false;
  std::vector<TSpan>().swap(Runs);
  std::vector<uint8_t>().swap(Old);
  std::vector<uint8_t>().swap(New);
}

void TByteCount::Add(const std::vector<TSpan>& Spans) {
  if (Bytes == 0 && !Spans.empty())
    First = Spans.front().Start;
  Bytes += SpanBytes(Spans);
}

namespace {

constexpr uint32_t Piece = 1u << 17;

// The two piece buffers, each starting on a page: reads into a buffer that
// starts a few bytes into a page (as a large heap block does) copy from the
// system's file cache several times slower.
class TPieces {
public:
  TPieces() : Buffer(2 * size_t(Piece)) {
    if (!Buffer)
      throw std::bad_alloc();
  }
  uint8_t* A() const { return Buffer.Data(); }
  uint8_t* B() const { return Buffer.Data() + Piece; }

private:
  TLargeBuffer Buffer;
};

// The non-FF bytes of Modified over Spans: what no record can put where the
// original has no block.
TByteCount NotFF(TFwReader& Modified, const std::vector<TSpan>& Spans, uint8_t* Buffer) {
  TByteCount Count;
  char Mark;
  for (const TSpan& S : Spans)
    for (uint64_t At = S.Start; At < S.End; At += Piece) {
      const uint32_t Size = uint32_t(std::min<uint64_t>(Piece, S.End - At));
      Modified.ReadRange(uint32_t(At), Size, Buffer, Mark);
      for (uint32_t K = 0; K < Size; ++K)
        if (Buffer[K] != 0xFF && Count.Bytes++ == 0)
          Count.First = At + K;
    }
  return Count;
}

// The changed runs over the compared spans, counted in Difference (with
// Count), their bytes kept in Held (when given), each handed to Run (when
// given).
class TRunFinder {
public:
  TRunFinder(TDifference& D, THeldRuns* Held, const std::function<void(const TSpan&)>& Run, bool Count)
      : D(D), Held(Held), Run(Run), Count(Count) {}

  // The changed bytes of A against B, which hold the Size bytes at At.
  void Piece(uint64_t At, const uint8_t* A, const uint8_t* B, uint32_t Size) {
    PieceStart = At;
    PieceA = A;
    PieceB = B;
    uint32_t K = 0;
    while (K < Size) {
      // Equal stretches are passed over in steps of 4 KiB, then 64 bytes.
      if (Size - K >= 4096 && std::memcmp(A + K, B + K, 4096) == 0) {
        K += 4096;
        continue;
      }
      if (Size - K >= 64 && std::memcmp(A + K, B + K, 64) == 0) {
        K += 64;
        continue;
      }
      if (A[K] != B[K])
        Changed(At + K);
      ++K;
    }
    // A run that may still join one of the next piece keeps the bytes of
    // this one up to its end.
    if (Open && At + Size - Current.End > MergeGap)
      Close();
    else if (Open)
      Keep(At + Size);
  }
  // A compared span ends: no run joins across it.
  void SpanEnd() {
    if (Open)
      Close();
  }
  bool TooLarge() const {
    return D.ChangedBytes > LargeDifference && D.ChangedBytes * 16 > D.ComparedBytes;
  }

private:
  void Changed(uint64_t X) {
    if (Count)
      ++D.ChangedBytes;
    if (Open && X - Current.End <= MergeGap) {
      Current.End = X + 1;
      return;
    }
    if (Open)
      Close();
    Open = true;
    Current = {X, X + 1};
    Kept = X;
  }
  // The bytes of the open run from Kept up to Upto, from this piece.
  void Keep(uint64_t Upto) {
    if (Held && Held->Complete && Held->WithBytes && Upto > Kept) {
      const size_t From = size_t(Kept - PieceStart), To = size_t(Upto - PieceStart);
      Held->Old.insert(Held->Old.end(), PieceA + From, PieceA + To);
      Held->New.insert(Held->New.end(), PieceB + From, PieceB + To);
      if (Held->Old.size() > Held->ByteLimit)
        Held->Drop();
    }
    Kept = Upto;
  }
  void Close() {
    Open = false;
    if (Count)
      D.Records += RecordsOfRun(Current.End - Current.Start);
    if (Held && Held->Complete && Held->WithBytes) {
      if (Kept < Current.End) {
        Keep(Current.End);
      } else {
        // Unchanged bytes kept past its end, that no run joined.
        Held->Old.resize(Held->Old.size() - size_t(Kept - Current.End));
        Held->New.resize(Held->New.size() - size_t(Kept - Current.End));
      }
    }
    if (Held && Held->Complete) {
      Held->Runs.push_back(Current);
      if (Held->Runs.size() > Held->RunLimit)
        Held->Drop();
    }
    if (Run)
      Run(Current);
  }

  TDifference& D;
  THeldRuns* Held;
  const std::function<void(const TSpan&)>& Run;
  const bool Count;
  bool Open = false;
  TSpan Current;
  uint64_t Kept = 0;  // the bytes of the open run up to here are in Held
  uint64_t PieceStart = 0;
  const uint8_t* PieceA = nullptr;
  const uint8_t* PieceB = nullptr;
};

// One pass over the compared spans; false when it stopped at a difference
// too large.
bool FindRuns(TFwReader& Original, TFwReader& Modified, const std::vector<TSpan>& Compared,
              TRunFinder& Finder, const TPieces& Pieces) {
  char Mark;
  for (const TSpan& S : Compared) {
    for (uint64_t At = S.Start; At < S.End; At += Piece) {
      const uint32_t Size = uint32_t(std::min<uint64_t>(Piece, S.End - At));
      Original.ReadRange(uint32_t(At), Size, Pieces.A(), Mark);
      Modified.ReadRange(uint32_t(At), Size, Pieces.B(), Mark);
      Finder.Piece(At, Pieces.A(), Pieces.B(), Size);
      if (Finder.TooLarge())
        return false;
    }
    Finder.SpanEnd();
  }
  return true;
}

}  // namespace

TDifference CompareImages(TFwReader& Original, TFwReader& Modified, THeldRuns& Held) {
  TDifference D;
  const TRawLayout Layout = Original.ImageLayout();
  const std::vector<TSpan> Image{{Layout.Lowest, Layout.Highest}};
  const std::vector<TSpan> Blocks = HeldSpans(Original);
  const std::vector<TSpan> Other = HeldSpans(Modified);
  const std::vector<TSpan> Both = Intersect(Blocks, Other);
  // Bytes past the end of a cut file read as FF: they are not compared.
  std::vector<TSpan> Missing = MissingSpans(Original);
  const std::vector<TSpan> MissingModified = MissingSpans(Modified);
  Missing.insert(Missing.end(), MissingModified.begin(), MissingModified.end());
  Missing = JoinSpans(std::move(Missing));
  D.Compared = Subtract(Both, Missing);
  D.ComparedBytes = SpanBytes(D.Compared);
  D.Missing.Add(Intersect(Both, Missing));
  D.NotCompared.Add(Subtract(Other, Image));

  const TPieces Pieces;
  D.LeftOut = NotFF(Modified, Subtract(Subtract(Intersect(Other, Image), Blocks), MissingModified), Pieces.B());
  Held.WithBytes = Layout.Chunk == 0 && Modified.ImageLayout().Chunk == 0;
  const std::function<void(const TSpan&)> NoRun;
  TRunFinder Finder(D, &Held, NoRun, true);
  D.TooLarge = !FindRuns(Original, Modified, D.Compared, Finder, Pieces);
  return D;
}

void CompareAgain(TFwReader& Original, TFwReader& Modified, const TDifference& Difference,
                  const std::function<void(const TSpan&)>& Run) {
  TDifference Scratch;
  TRunFinder Finder(Scratch, nullptr, Run, false);
  FindRuns(Original, Modified, Difference.Compared, Finder, TPieces());
}
