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
