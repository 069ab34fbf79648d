// The header comments of a made patch: every line a comment, whatever line
// ends the description or a file name holds (the parser ends a line at CR,
// LF or CR LF, so a CR left inside a comment would start a record line).
#include <gtest/gtest.h>

#include <string>

#include "MakePatchText.h"

namespace {

struct THeaderCase {
  std::string Description;
  std::string Modified;
  std::string Expected;  // the description's and the modified name's lines
};

}  // namespace

TEST(MakePatchText, EveryLineEndInTheHeaderStartsACommentLine) {
  const THeaderCase Cases[] = {
      {"one", "m.raw", "; one\r\n; Modified: m.raw\r\n"},
      {"a\nb", "m.raw", "; a\r\n; b\r\n; Modified: m.raw\r\n"},
      {"a\r\nb", "m.raw", "; a\r\n; b\r\n; Modified: m.raw\r\n"},
      {"a\rA0000010: 00 11", "m.raw", "; a\r\n; A0000010: 00 11\r\n; Modified: m.raw\r\n"},
      {"a\n\rb", "m.raw", "; a\r\n;\r\n; b\r\n; Modified: m.raw\r\n"},
      {"a\r\r\n", "m.raw", "; a\r\n;\r\n;\r\n; Modified: m.raw\r\n"},
      {"", "m\r+10", ";\r\n; Modified: m\r\n; +10\r\n"},
  };
  for (const THeaderCase& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(C.Description) + " " + testing::PrintToString(C.Modified));
    TPatchHeader Header;
    Header.Description = C.Description;
    Header.Original = "o.ssw";
    Header.Modified = C.Modified;
    const std::string Text = HeaderText(Header, 2, 1);
    EXPECT_EQ(C.Expected, [&] {
      std::string Kept;  // the lines other than the original's and the counts
      for (size_t At = 0; At < Text.size();) {
        const size_t End = Text.find("\r\n", At) + 2;
        const std::string Line = Text.substr(At, End - At);
        if (Line != "; Original: o.ssw\r\n" && Line != "; 2 bytes changed in 1 record\r\n")
          Kept += Line;
        At = End;
      }
      return Kept;
    }());
    for (size_t At = 0; At < Text.size(); ++At) {
      if (Text[At] == '\r') {
        EXPECT_EQ('\n', Text[At + 1]) << "a CR alone at " << At;
      }
      if (Text[At] == '\n' && At + 1 < Text.size()) {
        EXPECT_EQ(';', Text[At + 1]) << "a line that is no comment at " << At + 1;
      }
    }
  }
}
