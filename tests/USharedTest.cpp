// Tests of the shared address and hex texts.
#include "UShared.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseHexAddress, ReadsEightDigitsPaddedOrCut) {
  struct Case {
    const char* Text;
    std::optional<uint32_t> Expected;
  };
  const Case Cases[] = {
      {"44140000", 0x44140000},
      {"4414", 0x00004414},
      {"441400001", 0x44140000},     // only the first 8 characters count
      {"12345678.vkp", 0x12345678},  // whatever follows them
      {"0x441400", std::nullopt},    // the x is no hex digit
      {"mypatch.vkp", std::nullopt},
      {"", 0},
      {"aBcDeF09", 0xABCDEF09},
      {"FFFFFFFF", 0xFFFFFFFF},
      {"1234 678", std::nullopt},
      {"1234567g", std::nullopt},
      // The neighbours of the digit ranges, and a digit with its high bit set.
      {"/", std::nullopt},
      {"1:", std::nullopt},
      {"@", std::nullopt},
      {"G1", std::nullopt},
      {"`", std::nullopt},
      {"1234567\xB1", std::nullopt},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(C.Expected, ParseHexAddress(C.Text));
  }
}

TEST(HexTexts, UpperCaseDigitsWithLeadingZeros) {
  EXPECT_EQ("00000000", HexDWord(0));
  EXPECT_EQ("000004D2", HexDWord(1234));
  EXPECT_EQ("FFFFFFFF", HexDWord(0xFFFFFFFF));
  const uint8_t Bytes[] = {0x00, 0x0A, 0xBC, 0xFF};
  EXPECT_EQ("000ABCFF", HexBytes(Bytes, sizeof Bytes));
  EXPECT_EQ("", HexBytes(Bytes, 0));
}

}  // namespace
