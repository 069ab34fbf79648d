// durnel's command line: long options, "--", and the runs that --help,
// --version and a refused option make.
#include <gtest/gtest.h>

#include "ConvCommandLine.h"
#include "ConvText.h"
#include "TestSupport.h"

using namespace testsupport;

// Reads each line with ReadCommandLine alone, without starting the program. A word with a single
// dash is positional, and only the first "--" is dropped: {"--", "--help", "--", "x"} leaves
// "--help", "--" and "x" as arguments and sets no option.
TEST(DurnelCommandLine, LongOptionsAndPositionalArguments) {
  struct Case {
    std::vector<std::string> Line;
    std::vector<std::string> Arguments;
    // Giving --help twice is accepted and still yields true, whereas a second --json in any form
    // is an error.
    bool Help, Version;
    // Empty means the line is accepted. The first error wins, and a control character in the name
    // is shown as "?": {"--a\tb=c", "--d"} gives "unknown option --a?b", without the value and
    // without a word about --d.
    std::string Error;
  } Cases[] = {
      {{"fw.ssw", "512"}, {"fw.ssw", "512"}, false, false, ""},
      {{"-fw.ssw", "-", "-512"}, {"-fw.ssw", "-", "-512"}, false, false, ""},
      {{"--help"}, {}, true, false, ""},
      {{"fw.ssw", "--version"}, {"fw.ssw"}, false, true, ""},
      {{"--", "--help", "--", "x"}, {"--help", "--", "x"}, false, false, ""},
      {{"fw.ssw", "--"}, {"fw.ssw"}, false, false, ""},
      {{"--HELP"}, {}, false, false, "unknown option --HELP"},
      {{"--vers"}, {}, false, false, "unknown option --vers"},
      {{"--help=1"}, {}, false, false, "option --help takes no value"},
      {{"--a\tb=c", "--d"}, {}, false, false, "unknown option --a?b"},
      {{"--json=a", "fw.ssw", "--json"}, {}, false, false, "option --json given twice"},
      {{"--json", "--json"}, {}, false, false, "option --json given twice"},
      {{"--json=r.json", "--json=-", "fw.ssw"}, {}, false, false, "option --json given twice"},
      {{"--json=-", "--json=r.json", "fw.ssw"}, {}, false, false, "option --json given twice"},
      {{"--help", "--help"}, {}, true, false, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Line));
    conv::TConvCommandLine Line = conv::ReadCommandLine(C.Line);
    EXPECT_EQ(C.Error, Line.Error);
    // After a refusal only the message counts, so the empty lists and false flags in those rows
    // are not expectations.
    if (!C.Error.empty())
      continue;
    EXPECT_EQ(C.Arguments, Line.Arguments);
    EXPECT_EQ(C.Help, Line.Options.Help.Given);
    EXPECT_EQ(C.Version, Line.Options.Version.Given);
  }
}

// --json=- is --json, the report on standard output; --json=./- names the
// file "-".
TEST(DurnelCommandLine, JsonOnStandardOutput) {
  struct Case {
    std::vector<std::string> Line;
    std::optional<std::string> File;
  } Cases[] = {
      {{"--json", "fw.ssw"}, std::nullopt},
      {{"--json=-", "fw.ssw"}, std::nullopt},
      {{"--json=./-", "fw.ssw"}, "./-"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Line));
    conv::TConvCommandLine Line = conv::ReadCommandLine(C.Line);
    // Value is also empty for a plain --json, so Given has to be checked separately to show that
    // the option was seen.
    EXPECT_TRUE(Line.Options.Json.Given);
    EXPECT_EQ(C.File, Line.Options.Json.Value);
    // A bare --json must not take the next word as its value: "fw.ssw" stays positional.
    EXPECT_EQ(std::vector<std::string>{"fw.ssw"}, Line.Arguments);
  }
}

// --help and --version write their text alone, with no banner and no wait;
// a refused option writes its message and a hint on standard error, exits
// with status 2 and opens no file: "--help" is never taken for an SSW file.
TEST(DurnelCommandLine, Runs) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", SswBuilder::Uncounted({{0x1000, "abc"}}).Build());
  // Taken after fw.ssw is written, so a name added or removed by a run shows up. The cases share
  // the folder, so a leftover file fails the later ones too.
  const std::vector<std::string> Before = EntryNames(Dir.Path());
  const std::string Help = PlatformText(conv::HelpText);
  const std::string Hint = PlatformText("durnel: try 'durnel --help' for the command line\n");
  struct Case {
    std::vector<std::string> Args;
    std::string Out, Err;
    int Status;
  } Cases[] = {
      {{"--help"}, Help, "", 0},
      {{"fw.ssw", "--help"}, Help, "", 0},
      {{"--version"}, PlatformText("durnel (vkptools) " VKPTOOLS_VERSION "\n"), "", 0},
      {{"--nosuch", "fw.ssw"}, "", PlatformText("durnel: unknown option --nosuch\n") + Hint, 2},
      {{"fw.ssw", "--version=1"}, "", PlatformText("durnel: option --version takes no value\n") + Hint, 2},
      {{"--json=r.json", "fw.ssw", "--json"}, "", PlatformText("durnel: option --json given twice\n") + Hint, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    RunOptions O = InDir(Dir);
    O.Stdin = "a line that no wait reads\n";
    // Qualified because inside a TEST body the plain name Run finds the member of testing::Test
    // first.
    RunResult R = testsupport::Run(DURNEL_EXE, C.Args, O);
    EXPECT_TRANSCRIPT(C.Out, R.Out);
    EXPECT_TRANSCRIPT(C.Err, R.Err);
    EXPECT_EQ(C.Status, R.ExitStatus);
    EXPECT_EQ(Before, EntryNames(Dir.Path()));
  }
}
