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

// A name as a report prints it: the C0 controls, DEL and the C1 controls
// (two bytes in UTF-8) each one "?"; every other byte as it is.
TEST(PrintableName, ControlCharactersAreQuestionMarks) {
  const std::pair<std::string, std::string> Cases[] = {
      {"plain.vkp", "plain.vkp"},
      {"a\tb\r\n\x1B[0m\x7F", "a?b???[0m?"},
      {"\xC2\x80\xC2\x9F\xC2\x9B" "1m", "???1m"},   // U+0080, U+009F, U+009B
      {"\xC2\xA0\xC2\x7F\xC3\x80", "\xC2\xA0\xC2?\xC3\x80"},  // U+00A0, a cut sequence, U+00C0
      {"\xD0\x94\xD0\x9E\xD0\x9C", "\xD0\x94\xD0\x9E\xD0\x9C"},  // Cyrillic letters ending in 0x9x
      {"end\xC2", "end\xC2"},
      {"\x9B" "1m", "\x9B" "1m"},  // no UTF-8: a byte of another encoding
  };
  for (const auto& [Name, Shown] : Cases) {
    SCOPED_TRACE(::testing::PrintToString(Name));
    EXPECT_EQ(Shown, PrintableName(Name));
  }
}

}  // namespace
