// The platform-neutral part of the checker's OS layer: the wildcard match
// by which the Windows build expands a patch argument such as *.vkp, and
// the file names between 8-bit texts and the units of a Windows name.
#include <gtest/gtest.h>

#include "OsCommon.h"

TEST(MatchesWildcard, StarsQuestionMarksAndLetterCase) {
  struct Case {
    std::string Name, Pattern;
    bool Matches;
  } Cases[] = {
      {"a.vkp", "*.vkp", true},
      {"A.VKP", "*.vkp", true},
      {".vkp", "*.vkp", true},
      {"a.vkpx", "*.vkp", false},   // no 8.3 short-name match
      {"a.vkp.bak", "*.vkp", false},
      {"x1.vkp", "x?.vkp", true},
      {"x.vkp", "x?.vkp", false},
      {"x10.vkp", "x?.vkp", false},
      {"abcabd", "*abd", true},     // the star takes up more after a false start
      {"abcab", "*abd", false},
      {"a", "***", true},
      {"", "*", true},
      {"", "?", false},
      {"ab", "a*b*", true},
      {"\xC3\xA9t\xC3\xA9.vkp", "\xC3\x89T?.VKP", true},  // letters beyond ASCII, one "?" each
      {"\xF0\x9F\x98\x80.vkp", "?.vkp", true},             // a surrogate pair is one character
      {"mixed", "MiXeD", true},
      {"mixed", "mixes", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name + " ~ " + C.Pattern);
    EXPECT_EQ(C.Matches, os::common::MatchesWildcard(C.Name, C.Pattern));
  }
}

// Two names of files yet to be made are one name when they differ only in
// letter case, by the listing's table: in every script, but not where the
// table keeps a letter apart (the dotless i is no I, the long s no S).
TEST(SameNameAnyCase, LetterCaseByTheListingsTable) {
  struct Case {
    std::string A, B;
    bool Same;
  } Cases[] = {
      {"fw.raw", "FW.RAW", true},
      {"\xD0\xB4\xD0\xBE\xD0\xBC.raw", "\xD0\x94\xD0\x9E\xD0\x9C.RAW", true},  // дом, ДОМ
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},                          // été, ÉTÉ
      {"\xC4\xB1.raw", "I.raw", false},                                         // ı is no I
      {"\xC5\xBF.raw", "S.raw", false},                                         // ſ is no S
      {"fw.raw", "fw.raw.", false},  // the dots that end a name are the platform's (PathAsTaken)
      {"fw.raw", "fw.rav", false},
      {"", "", true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.A + " ~ " + C.B);
    EXPECT_EQ(C.Same, os::SameNameAnyCase(C.A, C.B));
    EXPECT_EQ(C.Same, os::SameNameAnyCase(C.B, C.A));
  }
}

// The key by which two names of one file are told, from what the system
// gives: a 128-bit id where there is one, else the index; the final path
// goes with either, so that one index given to two files (two mounts under
// wine) keeps them apart. An index of 0 tells nothing: without a final
// path there is no key, and the file is merged with none.
TEST(MakeFileKey, NeverMergesOnAnIndexOf0AndConfirmsByTheFinalPath) {
  using os::common::TFileFacts;
  struct Case {
    const char* Name;
    TFileFacts A, B;
    bool KeyA, KeyB, Same;
  } Cases[] = {
      {"one index, one volume", {7, 12, false, 0, 0, ""}, {7, 12, false, 0, 0, ""}, true, true, true},
      {"two indexes", {7, 12, false, 0, 0, ""}, {7, 13, false, 0, 0, ""}, true, true, false},
      {"two volumes", {7, 12, false, 0, 0, ""}, {8, 12, false, 0, 0, ""}, true, true, false},
      {"index 0 twice", {7, 0, false, 0, 0, ""}, {7, 0, false, 0, 0, ""}, false, false, false},
      {"index 0, one final path", {7, 0, false, 0, 0, "C:\\p\\a.vkp"}, {7, 0, false, 0, 0, "C:\\p\\a.vkp"},
       true, true, true},
      {"index 0, two final paths", {7, 0, false, 0, 0, "C:\\p\\a.vkp"}, {7, 0, false, 0, 0, "C:\\q\\a.vkp"},
       true, true, false},
      {"one index, two final paths (two mounts)", {7, 2, false, 0, 0, "Z:\\m1\\a.vkp"},
       {7, 2, false, 0, 0, "Z:\\m2\\a.vkp"}, true, true, false},
      {"one index, one final path", {7, 2, false, 0, 0, "Z:\\m1\\a.vkp"}, {7, 2, false, 0, 0, "Z:\\m1\\a.vkp"},
       true, true, true},
      {"one 128-bit id", {7, 2, true, 5, 9, "C:\\a"}, {7, 3, true, 5, 9, "C:\\a"}, true, true, true},
      {"two 128-bit ids, one index", {7, 2, true, 5, 9, "C:\\a"}, {7, 2, true, 6, 9, "C:\\a"}, true, true, false},
      {"a 128-bit id of 0 is none: the index", {7, 2, true, 0, 0, ""}, {7, 2, false, 0, 0, ""}, true, true, true},
      {"a 128-bit id of 0 and index 0", {7, 0, true, 0, 0, ""}, {7, 0, true, 0, 0, ""}, false, false, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    os::TFileKey A, B;
    EXPECT_EQ(C.KeyA, os::common::MakeFileKey(C.A, A));
    EXPECT_EQ(C.KeyB, os::common::MakeFileKey(C.B, B));
    if (C.KeyA && C.KeyB) {
      EXPECT_EQ(C.Same, A == B);
    }
  }
}

// A Windows name is 16-bit units, paired or not: every one of them comes back
// from the 8-bit text the program holds, and only the console's text turns
// the units that are no character into U+FFFD.
TEST(NameUnits, EveryUnitSequenceComesBackAndOnlyTheDisplayReplacesLoneSurrogates) {
  using os::common::NameOfUtf16;
  using os::common::Utf16ForDisplay;
  using os::common::Utf16OfName;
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
    EXPECT_EQ(C.Text, NameOfUtf16(C.Units));
    EXPECT_EQ(C.Units, Utf16OfName(C.Text));
    EXPECT_EQ(C.Display, Utf16ForDisplay(C.Text));
  }
  // Every unit alone, and every two of the units at the edges of the forms.
  for (char32_t Unit = 0; Unit <= 0xFFFF; ++Unit) {
    const std::u16string Units(1, static_cast<char16_t>(Unit));
    ASSERT_EQ(Units, Utf16OfName(NameOfUtf16(Units))) << std::hex << static_cast<unsigned>(Unit);
  }
  const char16_t Edges[] = {0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
  for (char16_t A : Edges)
    for (char16_t B : Edges)
      for (char16_t C : Edges) {
        const std::u16string Units{A, B, C};
        ASSERT_EQ(Units, Utf16OfName(NameOfUtf16(Units))) << std::hex << unsigned{A} << ' ' << unsigned{B} << ' ' << unsigned{C};
      }
}

// Text that no name gave: each byte of no sequence is U+FFFD, as before; two
// halves of a pair written apart join into the pair.
TEST(NameUnits, BytesOfNoSequenceBecomeReplacementCharacters) {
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
    EXPECT_EQ(C.Units, os::common::Utf16OfName(C.Text));
    EXPECT_EQ(C.Units, os::common::Utf16ForDisplay(C.Text));
  }
}
