// Spans of the address space.
#include "MakePatchSpans.h"

#include <algorithm>

std::vector<TSpan> JoinSpans(std::vector<TSpan> Spans) {
  std::sort(Spans.begin(), Spans.end(), [](const TSpan& A, const TSpan& B) { return A.Start < B.Start; });
  std::vector<TSpan> Merged;
  for (const TSpan& S : Spans) {
    if (!Merged.empty() && S.Start <= Merged.back().End)
      Merged.back().End = std::max(Merged.back().End, S.End);
    else
      Merged.push_back(S);
  }
  return Merged;
}

std::vector<TSpan> HeldSpans(const TFwReader& Reader) {
  std::vector<TSpan> Spans;
  for (uint32_t I = 0; I < Reader.BlockCount; ++I)
    if (Reader.BlockSizes[I] > 0)
      Spans.push_back({Reader.BlockAddresses[I], uint64_t(Reader.BlockAddresses[I]) + Reader.BlockSizes[I]});
  return JoinSpans(std::move(Spans));
}

std::vector<TSpan> MissingSpans(const TFwReader& Reader) {
  std::vector<TSpan> Spans;
  if (Reader.Cut.Block == 0 || Reader.OpenedSize < 0)
    return Spans;
  const uint64_t FileSize = uint64_t(Reader.OpenedSize);
  for (uint32_t I = Reader.Cut.Block - 1; I < Reader.BlockCount; ++I) {
    const uint64_t Offset = Reader.BlockOffsets[I], Size = Reader.BlockSizes[I];
    if (Size == 0 || Offset + Size <= FileSize)
      continue;
    const uint64_t Held = Offset < FileSize ? FileSize - Offset : 0;
    Spans.push_back({Reader.BlockAddresses[I] + Held, uint64_t(Reader.BlockAddresses[I]) + Size});
  }
  return JoinSpans(std::move(Spans));
}

std::vector<TSpan> Intersect(const std::vector<TSpan>& A, const std::vector<TSpan>& B) {
  std::vector<TSpan> Out;
  size_t I = 0, J = 0;
  while (I < A.size() && J < B.size()) {
    const uint64_t Start = std::max(A[I].Start, B[J].Start);
    const uint64_t End = std::min(A[I].End, B[J].End);
    if (Start < End)
      Out.push_back({Start, End});
    (A[I].End < B[J].End) ? ++I : ++J;
  }
  return Out;
}

std::vector<TSpan> Subtract(const std::vector<TSpan>& A, const std::vector<TSpan>& B) {
  std::vector<TSpan> Out;
  size_t J = 0;
  for (TSpan S : A) {
    while (J < B.size() && B[J].End <= S.Start)
      ++J;
    for (size_t K = J; K < B.size() && B[K].Start < S.End && S.Start < S.End; ++K) {
      if (B[K].Start > S.Start)
        Out.push_back({S.Start, B[K].Start});
      S.Start = std::max(S.Start, B[K].End);
    }
    if (S.Start < S.End)
      Out.push_back(S);
  }
  return Out;
}

uint64_t SpanBytes(const std::vector<TSpan>& Spans) {
  uint64_t Sum = 0;
  for (const TSpan& S : Spans)
    Sum += S.End - S.Start;
  return Sum;
}
