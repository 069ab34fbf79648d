// Tests of the text of a firmware's facts: colour, platform, a block's line.
#include "FwFactText.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

TEST(FwFactText, ColoursAndPlatformsByTheirBytes) {
  const struct {
    uint8_t Byte;
    const char* Name;
  } Colours[] = {{0x60, "BROWN"}, {0xFF, "BLUE"}, {0x00, "RED"}, {0x61, "RED"}, {0xFE, "RED"}};
  for (const auto& C : Colours) {
    SCOPED_TRACE(int(C.Byte));
    EXPECT_EQ(C.Name, ColorName(C.Byte));
  }
  const struct {
    uint32_t Id;
    const char* Name;
  } Platforms[] = {{0x20000100, "DB2000"}, {0x20001000, "DB2010"}, {0x20003000, "DB2012"},
                   {0x20010000, "PNX5230"}, {0x21100000, "DB2020"}, {0x00000000, "DB????"},
                   {0x20001001, "DB????"},  {0x00100021, "DB????"}};
  for (const auto& P : Platforms) {
    SCOPED_TRACE(P.Id);
    EXPECT_EQ(P.Name, PlatformName(P.Id));
  }
}

TEST(FwFactText, ABlockLineHoldsItsNumberAndRangeInUpperCaseHex) {
  const struct {
    uint32_t Number, Start, Size;
    const char* Line;
  } Cases[] = {
      {1, 0x00001000, 0x100, "Block N 1, addresses: 00001000 - 000010FF, size: 00000100"},
      {4294967295u, 0xA0000000, 0x0FEDCBA0, "Block N 4294967295, addresses: A0000000 - AFEDCB9F, size: 0FEDCBA0"},
      {10, 0xFFFFFFF0, 0x10, "Block N 10, addresses: FFFFFFF0 - FFFFFFFF, size: 00000010"},
      {7, 0x9ABCDEF0, 1, "Block N 7, addresses: 9ABCDEF0 - 9ABCDEF0, size: 00000001"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Line);
    char Room[BlockLineRoom];
    char* End = PutBlockLine(Room, C.Number, C.Start, C.Size);
    ASSERT_LE(End - Room + 2, static_cast<std::ptrdiff_t>(BlockLineRoom));
    EXPECT_EQ(C.Line, std::string(Room, static_cast<size_t>(End - Room)));
  }
}
