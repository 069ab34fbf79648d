// The sample firmware and patches of examples/ through both programs. Under
// wine the Windows builds must give the Linux builds' transcripts and files
// byte for byte; on Linux the test only checks that the runs are complete.
#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace testsupport;

namespace {

const std::string Examples = VKPTOOLS_EXAMPLES;

struct SampleRun {
  const char* Name;
  std::string Program;
  std::vector<std::string> Args;
  std::string LastLine;   // ends a complete run
  std::string Written;    // file the run writes, "" for none
};

// Runs the sample in a fresh copy of the examples and returns the console
// output and the written file.
std::pair<RunResult, std::string> RunSample(const SampleRun& S, bool Native) {
  TempDir Dir;
  for (const char* Name : {"sample.ssw", "bigger-font.vkp"})
    WriteFile(Dir / Name, ReadFile(Examples + "/" + Name));
  RunOptions Options;
  Options.WorkDir = Dir.Path();
  Options.Native = Native;
  RunResult R = Run(S.Program, S.Args, Options);
  return {R, S.Written.empty() ? "" : ReadFile(Dir / S.Written)};
}

}  // namespace

TEST(Sample, TheWindowsBuildsMatchTheLinuxBuilds) {
  const SampleRun Runs[] = {
      // Single-patch mode: no folder listing order enters the transcript.
      {"check", TERVIK_EXE, {"-f", "sample.ssw", "bigger-font.vkp"}, "Press ENTER to exit...", ""},
      {"convert", TERVIK_EXE, {"-c", "sample.ssw"}, "Press ENTER to exit...", "sample.raw"},
      {"durnel", DURNEL_EXE, {"sample.ssw"}, "Task finished! Press ENTER to quit...", "sample.raw"},
  };
  for (const SampleRun& S : Runs) {
    SCOPED_TRACE(S.Name);
    auto [Linux, LinuxFile] = RunSample(S, true);
    EXPECT_EQ(0, Linux.ExitStatus);
    ASSERT_GE(Linux.Out.size(), S.LastLine.size() + 2);
    EXPECT_EQ(S.LastLine + "\r\n", Linux.Out.substr(Linux.Out.size() - S.LastLine.size() - 2));
    if (!UnderWine())
      continue;
    auto [Windows, WindowsFile] = RunSample(S, false);
    EXPECT_EQ(0, Windows.ExitStatus);
    EXPECT_EQ("", Windows.Err);
    EXPECT_TRANSCRIPT(Linux.Out, Windows.Out);
    EXPECT_TRUE(LinuxFile == WindowsFile) << "the written files differ";
  }
}
