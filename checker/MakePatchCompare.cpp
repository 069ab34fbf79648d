// The comparison of two firmware images.
#include "MakePatchCompare.h"

#include <algorithm>
#include <cstring>

void TByteCount::Add(const std::vector<TSpan>& Spans) {
  if (Bytes == 0 && !Spans.empty())
    First = Spans.front().Start;
  Bytes += SpanBytes(Spans);
}

namespace {

constexpr uint32_t Piece = 1u << 20;

// The non-FF bytes of Modified over Spans: what no record can put where the
// original has no block.
TByteCount NotFF(TFwReader& Modified, const std::vector<TSpan>& Spans, std::vector<uint8_t>& Buffer) {
  TByteCount Count;
  char Mark;
  for (const TSpan& S : Spans)
    for (uint64_t At = S.Start; At < S.End; At += Piece) {
      const uint32_t Size = uint32_t(std::min<uint64_t>(Piece, S.End - At));
      Modified.ReadRange(uint32_t(At), Size, Buffer.data(), Mark);
      for (uint32_t K = 0; K < Size; ++K)
        if (Buffer[K] != 0xFF && Count.Bytes++ == 0)
          Count.First = At + K;
    }
  return Count;
}

// The changed runs over the compared spans, counted in Difference.
class TRunFinder {
public:
  TRunFinder(TDifference& D, const std::function<void(const TSpan&)>& Run, bool Count)
      : D(D), Run(Run), Count(Count) {}

  // The changed bytes of A against B, which hold the Size bytes at At.
  void Piece(uint64_t At, const uint8_t* A, const uint8_t* B, uint32_t Size) {
    uint32_t K = 0;
    while (K < Size) {
      // Equal stretches are passed over in steps of 64 bytes.
      if (Size - K >= 64 && std::memcmp(A + K, B + K, 64) == 0) {
        K += 64;
        continue;
      }
      if (A[K] != B[K])
        Changed(At + K);
      ++K;
    }
  }
  // A compared span ends: no run joins across it.
  void SpanEnd() {
    if (Open)
      Close();
    Open = false;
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
  }
  void Close() {
    if (Count)
      D.Records += RecordsOfRun(Current.End - Current.Start);
    if (Run)
      Run(Current);
  }

  TDifference& D;
  const std::function<void(const TSpan&)>& Run;
  const bool Count;
  bool Open = false;
  TSpan Current;
};

// One pass over the compared spans; false when it stopped at a difference
// too large.
bool FindRuns(TFwReader& Original, TFwReader& Modified, const std::vector<TSpan>& Compared,
              TRunFinder& Finder, std::vector<uint8_t>& A, std::vector<uint8_t>& B) {
  char Mark;
  for (const TSpan& S : Compared) {
    for (uint64_t At = S.Start; At < S.End; At += Piece) {
      const uint32_t Size = uint32_t(std::min<uint64_t>(Piece, S.End - At));
      Original.ReadRange(uint32_t(At), Size, A.data(), Mark);
      Modified.ReadRange(uint32_t(At), Size, B.data(), Mark);
      Finder.Piece(At, A.data(), B.data(), Size);
      if (Finder.TooLarge())
        return false;
    }
    Finder.SpanEnd();
  }
  return true;
}

}  // namespace

TDifference CompareImages(TFwReader& Original, TFwReader& Modified,
                          const std::function<void(const TSpan&)>& Run) {
  TDifference D;
  const TRawLayout Layout = Original.ImageLayout();
  const std::vector<TSpan> Image{{Layout.Lowest, Layout.Highest}};
  const std::vector<TSpan> Held = HeldSpans(Original);
  const std::vector<TSpan> Other = HeldSpans(Modified);
  const std::vector<TSpan> Both = Intersect(Held, Other);
  // Bytes past the end of a cut file read as FF: they are not compared.
  std::vector<TSpan> Missing = MissingSpans(Original);
  const std::vector<TSpan> MissingModified = MissingSpans(Modified);
  Missing.insert(Missing.end(), MissingModified.begin(), MissingModified.end());
  Missing = JoinSpans(std::move(Missing));
  D.Compared = Subtract(Both, Missing);
  D.ComparedBytes = SpanBytes(D.Compared);
  D.Missing.Add(Intersect(Both, Missing));
  D.NotCompared.Add(Subtract(Other, Image));

  std::vector<uint8_t> A(Piece), B(Piece);
  D.LeftOut = NotFF(Modified, Subtract(Subtract(Intersect(Other, Image), Held), MissingModified), B);
  TRunFinder Finder(D, Run, true);
  D.TooLarge = !FindRuns(Original, Modified, D.Compared, Finder, A, B);
  return D;
}

void CompareAgain(TFwReader& Original, TFwReader& Modified, const TDifference& Difference,
                  const std::function<void(const TSpan&)>& Run) {
  TDifference Scratch;
  TRunFinder Finder(Scratch, Run, false);
  std::vector<uint8_t> A(Piece), B(Piece);
  FindRuns(Original, Modified, Difference.Compared, Finder, A, B);
}
