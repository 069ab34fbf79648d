// durnel's file names between 8-bit texts and the 16-bit units of a Windows
// name, paired or not.
#include <gtest/gtest.h>

#include <string>

#include "ConvUnits.h"
// A Windows name is 16-bit units, paired or not: every one of them comes back
// from the 8-bit text the program holds, and only the console's text turns
// the units that are no character into U+FFFD.
TEST(DurnelNameUnits, EveryUnitSequenceComesBackAndOnlyTheDisplayReplacesLoneSurrogates) {
  using convos::TextOfUnits;
  using convos::DisplayUnitsOfText;
  using convos::UnitsOfText;
  struct Case {
    const char* Name;
    std::u16string Units;
    std::string Text;
    std::u16string Display;
  } Cases[] = {
      {"empty", u"", "", u""},
      {"ASCII", u"a.vkp", "a.vkp", u"a.vkp"},
      {"two bytes", u"\x00E9t\x00E9", "\xC3\xA9t\xC3\xA9", u"\x00E9t\x00E9"},
      {"three bytes, both ends of the BMP", u"\x0800\xD7FF\xE000\xFFFF",
       "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", u"\x0800\xD7FF\xE000\xFFFF"},
      {"a pair", u"\xD83D\xDE00.vkp", "\xF0\x9F\x98\x80.vkp", u"\xD83D\xDE00.vkp"},
      {"the first and last pair", u"\xD800\xDC00\xDBFF\xDFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       u"\xD800\xDC00\xDBFF\xDFFF"},
      {"a high surrogate alone", u"\xD800", "\xED\xA0\x80", u"\xFFFD"},
      {"a low surrogate alone", u"\xDFFF", "\xED\xBF\xBF", u"\xFFFD"},
      {"a lone high one first", u"\xDBFFs.vkp", "\xED\xAF\xBFs.vkp", u"\xFFFDs.vkp"},
      {"a lone high one last", u"s.vkp\xD800", "s.vkp\xED\xA0\x80", u"s.vkp\xFFFD"},
      {"a lone low one first", u"\xDC00s.vkp", "\xED\xB0\x80s.vkp", u"\xFFFDs.vkp"},
      {"a lone low one last", u"s.vkp\xDC00", "s.vkp\xED\xB0\x80", u"s.vkp\xFFFD"},
      {"a lone one inside", u"s\xD800.vkp", "s\xED\xA0\x80.vkp", u"s\xFFFD.vkp"},
      {"low before high is no pair", u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80", u"\xFFFD\xFFFD"},
      {"two highs", u"\xD800\xDBFF", "\xED\xA0\x80\xED\xAF\xBF", u"\xFFFD\xFFFD"},
      {"two lows", u"\xDC00\xDFFF", "\xED\xB0\x80\xED\xBF\xBF", u"\xFFFD\xFFFD"},
      {"a high one, then a pair", u"\xD800\xD83D\xDE00", "\xED\xA0\x80\xF0\x9F\x98\x80",
       u"\xFFFD\xD83D\xDE00"},
      {"a pair, then a low one", u"\xD83D\xDE00\xDC00", "\xF0\x9F\x98\x80\xED\xB0\x80",
       u"\xD83D\xDE00\xFFFD"},
      {"a NUL unit", std::u16string(u"a\0b", 3), std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Text, TextOfUnits(C.Units));
    EXPECT_EQ(C.Units, UnitsOfText(C.Text));
    EXPECT_EQ(C.Display, DisplayUnitsOfText(C.Text));
  }
  // Every unit alone, and every two of the units at the edges of the forms.
  for (char32_t Unit = 0; Unit <= 0xFFFF; ++Unit) {
    const std::u16string Units(1, static_cast<char16_t>(Unit));
    ASSERT_EQ(Units, UnitsOfText(TextOfUnits(Units))) << std::hex << static_cast<unsigned>(Unit);
  }
  const char16_t Edges[] = {0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
  for (char16_t A : Edges)
    for (char16_t B : Edges)
      for (char16_t C : Edges) {
        const std::u16string Units{A, B, C};
        ASSERT_EQ(Units, UnitsOfText(TextOfUnits(Units))) << std::hex << unsigned{A} << ' ' << unsigned{B} << ' ' << unsigned{C};
      }
}

// Text that no name gave: each byte of no sequence is U+FFFD, as before; two
// halves of a pair written apart join into the pair.
TEST(DurnelNameUnits, BytesOfNoSequenceBecomeReplacementCharacters) {
  struct Case {
    const char* Name;
    std::string Text;
    std::u16string Units;
  } Cases[] = {
      {"a byte that starts nothing", "a\xFF" "b", u"a\xFFFD" "b"},
      {"a continuation byte alone", "\x80", u"\xFFFD"},
      {"cut short at the end", "a\xF0\x9F\x98", u"a\xFFFD\xFFFD\xFFFD"},
      {"overlong", "\xC0\x80\xE0\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"past 10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"halves of a pair apart", "\xED\xA0\xBD\xED\xB8\x80", u"\xD83D\xDE00"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Units, convos::UnitsOfText(C.Text));
    EXPECT_EQ(C.Units, convos::DisplayUnitsOfText(C.Text));
  }
}
