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
