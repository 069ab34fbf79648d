// The platform-neutral part of the checker's OS layer: the wildcard match
// by which the Windows build expands a patch argument such as *.vkp.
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
