// durnel's command line: long options, "--", and the runs that --help,
// --version and a refused option make.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ConvCommandLine.h"
#include "ConvText.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

std::string LineEnd() { return UnderWine() ? "\r\n" : "\n"; }

std::vector<std::string> Names(const TempDir& Dir) {
  std::vector<std::string> L;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
    L.push_back(Entry.path().filename().string());
  std::sort(L.begin(), L.end());
  return L;
}

}  // namespace

TEST(DurnelCommandLine, LongOptionsAndPositionalArguments) {
  struct Case {
    std::vector<std::string> Line;
    std::vector<std::string> Arguments;
    bool Help, Version;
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
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Line));
    conv::TConvCommandLine Line = conv::ReadCommandLine(C.Line);
    EXPECT_EQ(C.Error, Line.Error);
    if (!C.Error.empty())
      continue;
    EXPECT_EQ(C.Arguments, Line.Arguments);
    EXPECT_EQ(C.Help, Line.Options.Help.Given);
    EXPECT_EQ(C.Version, Line.Options.Version.Given);
  }
}

// --help and --version write their text alone, with no banner and no wait;
// a refused option writes its message and a hint on standard error, exits
// with status 2 and opens no file: "--help" is never taken for an SSW file.
TEST(DurnelCommandLine, Runs) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", SswBuilder::Uncounted({{0x1000, "abc"}}).Build());
  const std::vector<std::string> Before = Names(Dir);
  std::string Help;
  for (char C : conv::HelpText)
    Help += C == '\n' ? LineEnd() : std::string(1, C);
  const std::string Hint = "durnel: try 'durnel --help' for the command line" + LineEnd();
  struct Case {
    std::vector<std::string> Args;
    std::string Out, Err;
    int Status;
  } Cases[] = {
      {{"--help"}, Help, "", 0},
      {{"fw.ssw", "--help"}, Help, "", 0},
      {{"--version"}, "durnel (vkptools) " VKPTOOLS_VERSION + LineEnd(), "", 0},
      {{"--nosuch", "fw.ssw"}, "", "durnel: unknown option --nosuch" + LineEnd() + Hint, 2},
      {{"fw.ssw", "--version=1"}, "", "durnel: option --version takes no value" + LineEnd() + Hint, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    RunOptions O = InDir(Dir);
    O.Stdin = "a line that no wait reads\n";
    RunResult R = testsupport::Run(DURNEL_EXE, C.Args, O);
    EXPECT_TRANSCRIPT(C.Out, R.Out);
    EXPECT_TRANSCRIPT(C.Err, R.Err);
    EXPECT_EQ(C.Status, R.ExitStatus);
    EXPECT_EQ(Before, Names(Dir));
  }
}
