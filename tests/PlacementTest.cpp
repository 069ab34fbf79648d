// durnel's placement over the loaded data: the record walk and the output it
// lays out, against the plain algorithm (an image of 0xFF, each block copied
// in file order).
#include <gtest/gtest.h>

#include <random>

#include "ConvOs.h"
#include "DurnelReference.h"
#include "LoadedData.h"
#include "Placement.h"

using namespace durneltest;
using testsupport::Fill;
using testsupport::Ramp;

namespace {

constexpr uint32_t ImageSize = 0x40000;

// What the placement makes of the records of Blocks: the output bytes, read
// back from its slices, and the facts of the walk, next to the reference.
void ExpectPlainAlgorithm(const TLayoutCase& C) {
  SCOPED_TRACE(C.Name);
  const std::string Records = SswBuilder::Uncounted(C.Blocks).Build().substr(896);
  testsupport::TempDir Dir;
  testsupport::WriteFile(Dir / "records", Records);
  convos::FileHandle File = convos::NoFile;
  convos::TFileStamp Stamp;
  std::string Cause;
  ASSERT_EQ("", convos::OpenInput(Dir / "records", File, Stamp, Cause));
  conv::TLoadedData Loaded;
  ASSERT_EQ(conv::TLoadedData::TResult::Done,
            Loaded.Load(File, 0, static_cast<uint32_t>(Records.size()), Cause));
  // Bytes of the image that no block lands on must not reach the output.
  std::vector<uint8_t> Image(ImageSize, 0xA5);
  conv::TPlacement Placement(Loaded, Image.data(), ImageSize);
  int Dots = 0;
  Placement.Walk([&] { ++Dots; });
  const TReference Want = Reference(Records, ImageSize);
  EXPECT_EQ(Want.Base, Placement.Base());
  EXPECT_EQ(Want.Placed, Dots);
  EXPECT_EQ(static_cast<uint32_t>(Want.Placed), Placement.PlacedCount());
  EXPECT_EQ(Want.LastAddress, Placement.LastPlaced().Address);
  EXPECT_EQ(Want.LastSize, Placement.LastPlaced().Size);
  EXPECT_LE(Placement.HighestEnd(), Want.Raw.size());
  std::string Out;
  for (const convos::TSlice& S : Placement.Output(static_cast<uint32_t>(Want.Raw.size())))
    Out.append(reinterpret_cast<const char*>(S.Data), S.Count);
  EXPECT_EQ(Want.Raw.size(), Out.size());
  EXPECT_IMAGE(Want.Raw, Out);
}

TEST(Placement, LayoutsMatchThePlainAlgorithm) {
  const uint32_t B = 0x44332211;
  std::vector<TLayoutCase> Cases = PlainLayouts(B);
  Cases.insert(Cases.end(), {
      {"one block", {{B, Ramp(10)}}},
      {"zero address and zero size skipped", {{B, "a"}, {0, "junk"}, {B + 8, ""}, {B + 4, "b"}}},
      {"a block below the base", {{B, "A"}, {B - 16, "below"}, {B + 2, "C"}}},
      {"a block past the image", {{B, "A"}, {B + ImageSize, "past"}, {B + 4, "D"}}},
      {"a block cut at the end of the image", {{B, "A"}, {B + ImageSize - 3, "cut here"}}},
      {"overlapping and cut at the end of the image",
       {{B + ImageSize - 8, Ramp(8)}, {B, "A"}, {B + ImageSize - 4, "cut here"}}},
      {"a lone record head at the end", {{B, Ramp(30)}, {B + 40, "", 4}}},
      {"no block placed", {{0, "abcd"}, {B, ""}}},
  });
  // Very many blocks, lying apart and piled on each other.
  for (bool Overlapping : {false, true}) {
    std::vector<SswBlock> Many;
    for (uint32_t I = 0; I < 70000; ++I)
      Many.push_back({B + 3 * (I % 40000) + (Overlapping ? 0 : 120000 * (I / 40000)),
                      std::string(Overlapping ? 4 : 2, static_cast<char>(I))});
    Cases.push_back({Overlapping ? "very many blocks, overlapping" : "very many blocks, apart", Many});
  }
  std::mt19937 Random(15);
  for (int N = 0; N < 30; ++N) {
    std::vector<SswBlock> Blocks;
    uint32_t At = B;
    const int Count = 1 + static_cast<int>(Random() % 30);
    for (int I = 0; I < Count; ++I) {
      const uint32_t Size = 1 + Random() % 2000;
      Blocks.push_back({At, Ramp(Size, static_cast<uint8_t>(Random()))});
      At += Size + Random() % 3000;
      if (N % 2 == 1 && Random() % 2 == 0)
        At -= std::min<uint32_t>(At - B, Random() % 600);
    }
    if (N % 3 == 0)
      std::shuffle(Blocks.begin(), Blocks.end(), Random);
    Cases.push_back({"random layout " + std::to_string(N), Blocks});
  }
  for (const TLayoutCase& C : Cases)
    ExpectPlainAlgorithm(C);
}

}  // namespace
