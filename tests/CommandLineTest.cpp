// tervik's command line: switch letters, long options, positional
// arguments, and the runs that --help, --version and a refused option make.
#include <gtest/gtest.h>

#include "CommandLine.h"
#include "RunOptions.h"
#include "TestSupport.h"
#include "Tervik.h"

using namespace testsupport;

TEST(ParseCommandLine, SplitsSwitchLettersAndArguments) {
  struct Case {
    std::vector<std::string> Line;
    std::string Switches;
    std::vector<std::string> Arguments;
  } Cases[] = {
      {{}, "", {}},
      {{"-f"}, "f", {}},
      {{"fw.ssw", "-C"}, "c", {"fw.ssw"}},
      {{"-cf", "fw.ssw"}, "cf", {"fw.ssw"}},
      {{"-F", "fw.ssw", "-c"}, "fc", {"fw.ssw"}},
      {{"-", "fw.ssw"}, "", {"fw.ssw"}},
      {{"-check", "fw.ssw"}, "check", {"fw.ssw"}},
      {{"-5", "fw.ssw"}, "5", {"fw.ssw"}},
      {{"", "my fw.ssw", "", "44140000"}, "", {"my fw.ssw", "44140000"}},
      // "--" ends the options; empty arguments after it are skipped too.
      {{"fw.ssw", "--", "-odd.vkp", "--help", "", "-"}, "", {"fw.ssw", "-odd.vkp", "--help", "-"}},
      {{"-f", "--", "--", "-c"}, "f", {"--", "-c"}},
      {{"--help", "-f", "fw.ssw"}, "f", {"fw.ssw"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Line));
    TRunOptions Run;
    EXPECT_EQ("", ParseCommandLine(C.Line, Run));
    EXPECT_EQ(C.Switches, Run.Switches);
    EXPECT_EQ(C.Arguments, Run.Arguments);
  }
}

// Two dashes make a long option, never switch letters: names are exact,
// case-sensitive and never abbreviated; the first refused one is told.
TEST(ParseCommandLine, LongOptions) {
  struct Case {
    std::vector<std::string> Line;
    bool Help, Version;
    std::string Error;
  } Cases[] = {
      {{"--help"}, true, false, ""},
      {{"fw.ssw", "--version"}, false, true, ""},
      {{"--version", "--help"}, true, true, ""},
      {{"--check", "fw.ssw", "patches/"}, false, false, "unknown option --check"},
      {{"--Help"}, false, false, "unknown option --Help"},
      {{"--hel"}, false, false, "unknown option --hel"},
      {{"---help"}, false, false, "unknown option ---help"},
      {{"--help=yes"}, false, false, "option --help takes no value"},
      {{"--version="}, false, false, "option --version takes no value"},
      {{"--x=1", "--y"}, false, false, "unknown option --x"},
      {{"--\x1b[2J"}, false, false, "unknown option --?[2J"},
      {{"--", "--check"}, false, false, ""},
      {{"--json=a", "--json"}, false, false, "option --json given twice"},
      {{"--json", "fw.ssw", "--json"}, false, false, "option --json given twice"},
      {{"--json=a", "--json=a"}, false, false, "option --json given twice"},
      {{"--json=r.json", "--json=-", "fw.ssw"}, false, false, "option --json given twice"},
      {{"--json=-", "--json=r.json", "fw.ssw"}, false, false, "option --json given twice"},
      {{"--help", "--help", "--version", "--version"}, true, true, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Line));
    TCommandLine Line = SplitCommandLine(C.Line);
    EXPECT_EQ(C.Error, Line.Error);
    EXPECT_EQ("", Line.Switches);
    if (!C.Error.empty())
      continue;
    EXPECT_EQ(C.Help, Line.Options.Help.Given);
    EXPECT_EQ(C.Version, Line.Options.Version.Given);
    EXPECT_FALSE(Line.Options.Help.Value);
  }
}

// --json=- is --json, the report on standard output; --json=./- names the
// file "-".
TEST(ParseCommandLine, JsonOnStandardOutput) {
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
    TCommandLine Line = SplitCommandLine(C.Line);
    EXPECT_TRUE(Line.Options.Json.Given);
    EXPECT_EQ(C.File, Line.Options.Json.Value);
    EXPECT_EQ(std::vector<std::string>{"fw.ssw"}, Line.Arguments);
  }
}

// --help and --version write their text alone and end at once: no banner,
// no exit prompt, no wait, whatever else stands on the command line.
TEST(TervikProgram, HelpAndVersion) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", SswBuilder().Add(0x1000, Ramp(16)).BuildHashed());
  const std::vector<std::string> Before = EntryNames(Dir.Path());
  const std::string Version = PlatformText("tervik (vkptools) " VKPTOOLS_VERSION "\n");
  struct Case {
    std::vector<std::string> Args;
    std::string Out;
  } Cases[] = {
      {{"--help"}, PlatformText(HelpText)},
      {{"-c", "fw.ssw", "--help"}, PlatformText(HelpText)},
      {{"--version"}, Version},
      {{"-c", "--version", "fw.ssw"}, Version},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    RunOptions O = InDir(Dir);
    O.Stdin = "a line that no wait reads\n";
    RunResult R = testsupport::Run(TERVIK_EXE, C.Args, O);
    EXPECT_TRANSCRIPT(C.Out, R.Out);
    EXPECT_EQ("", R.Err);
    EXPECT_EQ(0, R.ExitStatus);
    EXPECT_EQ(Before, EntryNames(Dir.Path()));
  }
}

// A refused long option: a message and a hint on standard error, nothing on
// standard output, exit status 2, and no task: "--check" does not convert.
TEST(TervikProgram, ARefusedLongOptionRunsNoTask) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", SswBuilder().Add(0x1000, Ramp(16)).BuildHashed());
  WriteFile(Dir / "fw.raw", "kept");
  const std::vector<std::string> Before = EntryNames(Dir.Path());
  const std::string Hint = PlatformText("tervik: try 'tervik --help' for the command line\n");
  struct Case {
    std::vector<std::string> Args;
    std::string Message;
  } Cases[] = {
      {{"--check", "fw.ssw", "."}, "unknown option --check"},
      {{"-c", "fw.ssw", "--full"}, "unknown option --full"},
      {{"--help", "--nosuch"}, "unknown option --nosuch"},
      {{"--version=2", "-c", "fw.ssw"}, "option --version takes no value"},
      {{"--json=report.json", "-c", "fw.ssw", "--json"}, "option --json given twice"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    RunResult R = testsupport::Run(TERVIK_EXE, C.Args, InDir(Dir));
    EXPECT_EQ("", R.Out);
    EXPECT_TRANSCRIPT(PlatformText("tervik: " + C.Message + "\n") + Hint, R.Err);
    EXPECT_EQ(2, R.ExitStatus);
    EXPECT_EQ(Before, EntryNames(Dir.Path()));
    EXPECT_EQ("kept", ReadFile(Dir / "fw.raw"));
  }
}
