// The comparison of --make-patch on two RAW images in code: the changed
// runs it holds (joined across fewer than 4 unchanged bytes, also where a
// join crosses the edge of a piece read), their bytes, and the second pass
// that finds the same runs where too many were found to hold.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "FwReaderSupport.h"
#include "MakePatchCompare.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

constexpr uint32_t Base = 0x44140000;
constexpr size_t PieceEdge = 128 * 1024;  // where the comparison's reads are cut

// The runs of Original against Modified, byte by byte.
std::vector<TSpan> RunsByBytes(const std::string& Original, const std::string& Modified) {
  std::vector<TSpan> Runs;
  for (size_t I = 0; I < Original.size(); ++I) {
    if (Original[I] == Modified[I])
      continue;
    if (!Runs.empty() && Base + I - Runs.back().End <= MergeGap)
      Runs.back().End = Base + I + 1;
    else
      Runs.push_back({Base + I, Base + I + 1});
  }
  return Runs;
}

bool SameRuns(const std::vector<TSpan>& A, const std::vector<TSpan>& B) {
  if (A.size() != B.size())
    return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (A[I].Start != B[I].Start || A[I].End != B[I].End)
      return false;
  return true;
}

struct TPair {
  TempDir Dir;
  TFwReader Original, Modified;
  std::string A, B;
  TPair(std::string Old, std::string New) : A(std::move(Old)), B(std::move(New)) {
    WriteFile(Dir / "a.raw", A);
    WriteFile(Dir / "b.raw", B);
    OpenCaptured(Original, Dir / "a.raw", Base);
    OpenCaptured(Modified, Dir / "b.raw", Base);
  }
};

TEST(MakePatchCompare, HeldRunsAndTheirBytesAcrossTheEdgesOfPieces) {
  std::mt19937 Rng(3203);
  const std::string Image = RandomBytes(Rng, 3 * PieceEdge + 9999);
  std::string Changed = Image;
  auto Change = [&Changed](size_t At) { Changed[At] = char(Changed[At] ^ 0x5A); };
  // At the first and last byte; one run on both sides of an edge; runs 3
  // unchanged bytes apart (joined) and 4 apart (not) across the next edge;
  // a long run over the third; scattered bytes.
  Change(0);
  Change(Image.size() - 1);
  Change(PieceEdge - 1);
  Change(PieceEdge);
  Change(2 * PieceEdge - 2);
  Change(2 * PieceEdge + 2);
  Change(2 * PieceEdge + 7);
  Change(2 * PieceEdge + 12);
  for (size_t At = 3 * PieceEdge - 2500; At < 3 * PieceEdge + 2500; ++At)
    if (At % 5)
      Change(At);
  for (int K = 0; K < 200; ++K)
    Change(Rng() % Image.size());
  const std::vector<TSpan> Expected = RunsByBytes(Image, Changed);
  std::string Old, New;
  uint64_t Records = 0, Bytes = 0;
  for (const TSpan& R : Expected) {
    Old += Image.substr(R.Start - Base, R.End - R.Start);
    New += Changed.substr(R.Start - Base, R.End - R.Start);
    Records += RecordsOfRun(R.End - R.Start);
  }
  for (size_t I = 0; I < Image.size(); ++I)
    Bytes += Image[I] != Changed[I];

  TPair P(Image, Changed);
  THeldRuns Held;
  const TDifference D = CompareImages(P.Original, P.Modified, Held);
  EXPECT_FALSE(D.TooLarge);
  EXPECT_EQ(Bytes, D.ChangedBytes);
  EXPECT_EQ(Records, D.Records);
  EXPECT_EQ(uint64_t(Image.size()), D.ComparedBytes);
  ASSERT_TRUE(Held.Complete);
  EXPECT_TRUE(Held.WithBytes);
  EXPECT_TRUE(SameRuns(Expected, Held.Runs));
  EXPECT_EQ(Old, std::string(Held.Old.begin(), Held.Old.end()));
  EXPECT_EQ(New, std::string(Held.New.begin(), Held.New.end()));

  // Too many to hold, by runs or by bytes: none held, and the second pass
  // finds them all.
  for (auto [Runs, Bytes] : {std::pair<size_t, size_t>{3, 1 << 20}, std::pair<size_t, size_t>{1 << 20, 64}}) {
    SCOPED_TRACE(std::to_string(Runs) + " runs, " + std::to_string(Bytes) + " bytes");
    THeldRuns Few;
    Few.RunLimit = Runs;
    Few.ByteLimit = Bytes;
    const TDifference Again = CompareImages(P.Original, P.Modified, Few);
    EXPECT_EQ(D.Records, Again.Records);
    EXPECT_FALSE(Few.Complete);
    EXPECT_TRUE(Few.Runs.empty() && Few.Old.empty() && Few.New.empty());
    std::vector<TSpan> Found;
    CompareAgain(P.Original, P.Modified, Again, [&Found](const TSpan& R) { Found.push_back(R); });
    EXPECT_TRUE(SameRuns(Expected, Found));
  }
}

}  // namespace
