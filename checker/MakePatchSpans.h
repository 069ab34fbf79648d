// Spans of the address space: what a firmware's blocks hold, and the sums
// and differences of such lists, for --make-patch.
#pragma once

#include <cstdint>
#include <vector>

#include "UFwReader.h"

/// A span of the address space, [Start, End).
struct TSpan {
  uint64_t Start = 0;
  uint64_t End = 0;
};

/// The addresses a firmware's blocks hold, as sorted spans that share and
/// touch no byte.
std::vector<TSpan> HeldSpans(const TFwReader& Reader);

/// The addresses of blocks whose data the end of a cut file does not hold
/// (the reader gives FF there), as sorted spans that share and touch no
/// byte; empty for a whole file.
std::vector<TSpan> MissingSpans(const TFwReader& Reader);

/// The addresses both A and B hold; A and B sorted, sharing no byte.
std::vector<TSpan> Intersect(const std::vector<TSpan>& A, const std::vector<TSpan>& B);

/// The addresses of A that B does not hold; A and B sorted, sharing no byte.
std::vector<TSpan> Subtract(const std::vector<TSpan>& A, const std::vector<TSpan>& B);

/// Spans sorted and joined where they share or touch a byte.
std::vector<TSpan> JoinSpans(std::vector<TSpan> Spans);

/// The bytes the spans hold, in all.
uint64_t SpanBytes(const std::vector<TSpan>& Spans);
