// The programs on each platform: the sample files of examples/ give the same
// transcripts and files on Linux and under wine, and the few places where
// the platforms rightly differ (path separators, file attributes) behave as
// each platform's own rules say.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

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
  for (const char* Name :
       {"sample.ssw", "bigger-font.vkp", "menu-colors.vkp", "no-beep.vkp", "old-model.vkp"})
    WriteFile(Dir / Name, ReadFile(Examples + "/" + Name));
  RunOptions Options = InDir(Dir);
  Options.Native = Native;
  RunResult R = Run(S.Program, S.Args, Options);
  return {R, S.Written.empty() ? "" : ReadFile(Dir / S.Written)};
}

// One block of 0x100 bytes 00 01 02 ... at 0x1000.
std::string Firmware() {
  return SswBuilder().Add(0x1000, Ramp(0x100)).BuildHashed();
}

}  // namespace

const SampleRun SampleRuns[] = {
    {"check", TERVIK_EXE, {"-f", "sample.ssw", "bigger-font.vkp"}, "Press ENTER to exit...", ""},
    // Folder mode: the listing order is the same on both systems.
    {"folder", TERVIK_EXE, {"-f", "sample.ssw", "."}, "Press ENTER to exit...", ""},
    {"convert", TERVIK_EXE, {"-c", "sample.ssw"}, "Press ENTER to exit...", "sample.raw"},
    {"durnel", DURNEL_EXE, {"sample.ssw"}, "Task finished! Press ENTER to quit...", "sample.raw"},
};

TEST(Sample, TheLinuxBuildsRunToTheEnd) {
  for (const SampleRun& S : SampleRuns) {
    SCOPED_TRACE(S.Name);
    auto [Linux, LinuxFile] = RunSample(S, true);
    EXPECT_EQ(0, Linux.ExitStatus);
    ASSERT_GE(Linux.Out.size(), S.LastLine.size() + 2);
    EXPECT_EQ(S.LastLine + "\r\n", Linux.Out.substr(Linux.Out.size() - S.LastLine.size() - 2));
    EXPECT_EQ(S.Written.empty(), LinuxFile.empty());
  }
}

TEST(Sample, TheWindowsBuildsMatchTheLinuxBuilds) {
  if (!UnderWine())
    GTEST_SKIP() << "needs the Windows builds under wine (VKPTOOLS_WINE_BIN)";
  for (const SampleRun& S : SampleRuns) {
    SCOPED_TRACE(S.Name);
    auto [Linux, LinuxFile] = RunSample(S, true);
    auto [Windows, WindowsFile] = RunSample(S, false);
    EXPECT_EQ(0, Windows.ExitStatus);
    // The same notes (the RAW file written), each with the platform's line end.
    EXPECT_EQ(PlatformText(Linux.Err), Windows.Err);
    EXPECT_TRANSCRIPT(Linux.Out, Windows.Out);
    EXPECT_IMAGE(LinuxFile, WindowsFile) << "the written files differ";
  }
}

// Windows ends a folder part at "\", "/" and the drive separator ":"; on
// Linux only "/" does, and the others are characters of a file name.
// A child forked from the test process (a death test) that ends through
// exit() runs the process's exit handlers too; the wine prefix and its
// server stay for the runs that follow, which find the prefix as booted.
TEST(Platform, AForkedChildLeavesTheWinePrefix) {
  if (!UnderWine())
    GTEST_SKIP() << "the Linux builds need no wine prefix";
  ASSERT_EQ(0, testsupport::Run(TERVIK_EXE, {"--version"}).ExitStatus);
  const char* Prefix = std::getenv("WINEPREFIX");
  ASSERT_NE(nullptr, Prefix);
  const std::string Drive = std::string(Prefix) + "/drive_c";
  ASSERT_TRUE(FileExists(Drive));
  EXPECT_EXIT(std::exit(0), testing::ExitedWithCode(0), "");
  EXPECT_TRUE(FileExists(Drive));
  const RunResult R = testsupport::Run(TERVIK_EXE, {"--version"});
  EXPECT_EQ(0, R.ExitStatus);
  EXPECT_EQ("", R.Err);
}

TEST(Platform, PathSeparators) {
  TempDir Dir;
  const bool Win = UnderWine();
  WriteFile(Dir / "fw.ssw", Firmware());
  struct Case {
    std::string Patch, Linux, Windows;
  } Cases[] = {
      {"sub\\gone.vkp", "[ X] sub\\gone.vkp", "[ X] gone.vkp"},
      {"C:gone.vkp", "[ X] C:gone.vkp", "[ X] gone.vkp"},
      {"sub/gone.vkp", "[ X] gone.vkp", "[ X] gone.vkp"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Patch);
    RunResult R = testsupport::Run(TERVIK_EXE, {"fw.ssw", C.Patch}, InDir(Dir));
    EXPECT_NE(std::string::npos, R.Out.find("\r\n" + (Win ? C.Windows : C.Linux) + "\r\n")) << R.Out;
  }

  // The RAW file goes beside the firmware: into sub/ on Windows, under the
  // name "sub\fw.raw" on Linux. Each platform finds its own firmware.
  ::mkdir((Dir / "sub").c_str(), 0755);
  WriteFile(Dir / "sub/fw.ssw", Firmware());
  WriteFile(Dir / "sub\\fw.ssw", Firmware());
  testsupport::Run(TERVIK_EXE, {"-c", "sub\\fw.ssw"}, InDir(Dir));
  EXPECT_EQ(Win, FileExists(Dir / "sub/fw.raw"));
  EXPECT_EQ(!Win, FileExists(Dir / "sub\\fw.raw"));

  // durnel tells a missing folder from a missing file.
  RunResult R = testsupport::Run(DURNEL_EXE, {"nodir\\fw.ssw"}, InDir(Dir));
  EXPECT_NE(std::string::npos, R.Out.find(Win ? "...Invalid filename" : "...File not found")) << R.Out;
}

// Folder mode skips files with the hidden or the system attribute. Linux has
// no such attributes (names that begin with "." are tested with the check
// task); wine keeps them in the extended attribute user.DOSATTRIB.
TEST(Platform, FolderModeSkipsHiddenAndSystemFiles) {
  if (!UnderWine())
    GTEST_SKIP() << "Linux files carry no hidden or system attribute";
  TempDir Work, Prog;
  WriteFile(Work / "fw.ssw", Firmware());
  CopyExecutable(TERVIK_EXE, Prog / "tervik");
  const std::string Patch = "1000: 0001 AABB\r\n";
  for (const char* Name : {"v.vkp", "h.vkp", "s.vkp", "c.vkpx"})
    WriteFile(Prog / Name, Patch);
  for (auto [Name, Attribute] : {std::pair{"h.vkp", "0x2"}, std::pair{"s.vkp", "0x4"}})
    if (::setxattr((Prog / Name).c_str(), "user.DOSATTRIB", Attribute, 3, 0) != 0)
      GTEST_SKIP() << "the temporary folder keeps no extended attributes";
  // "c.vkpx" has the short name "C~....VKP", which the wildcard matches too.
  RunResult R = testsupport::Run(Prog / "tervik", {"fw.ssw"}, InDir(Work));
  EXPECT_NE(std::string::npos,
            R.Out.find("firmware!!!\r\n\r\n[ -] v.vkp\r\n\r\nPatch conflicts: NOT FOUND.\r\n\r\nPatches: 1\r\n"))
      << R.Out;
}

// Windows takes names as its file system does: the dots and blanks that
// end a name are dropped, and letter case does not matter in any script.
// So a report name that is the RAW file yet to be written by another
// spelling, or the firmware or a patch file, is refused as that file, for
// both programs, and nothing is made.
TEST(Platform, WindowsSpellingsOfARunFileAreThatFile) {
  if (!UnderWine())
    GTEST_SKIP() << "these spellings name other files on Linux";
  TempDir Dir;
  const std::string Fw = Firmware();
  const std::string Home = "\xD0\xB4\xD0\xBE\xD0\xBC";  // "дом"
  const std::string HOME = "\xD0\x94\xD0\x9E\xD0\x9C";  // "ДОМ"
  WriteFile(Dir / "fw.ssw", Fw);
  WriteFile(Dir / (Home + ".ssw"), Fw);
  WriteFile(Dir / "set.vkp", "1000: 10 AA\r\n");
  struct Case {
    std::vector<std::string> Args;
    std::string Report, Role;
  } Cases[] = {
      {{"-c", "fw.ssw"}, "fw.raw.", "the RAW file of this run"},
      {{"-c", "fw.ssw"}, "fw.raw ", "the RAW file of this run"},
      {{"-c", "fw.ssw"}, "Fw.Raw. . ", "the RAW file of this run"},
      {{"-c", "fw.ssw"}, ".\\FW.RAW.", "the RAW file of this run"},
      {{"-c", Home + ".ssw"}, HOME + ".RAW", "the RAW file of this run"},
      {{"-c", Home + ".ssw"}, HOME + ".raw.", "the RAW file of this run"},
      {{"fw.ssw", "set.vkp"}, "fw.ssw.", "the firmware"},
      {{"fw.ssw", "set.vkp"}, "SET.VKP ", "a patch file of this run"},
      {{"fw.ssw"}, "fw.raw.", "the RAW file of this run"},
      {{"fw.ssw"}, "FW.RAW ", "the RAW file of this run"},
      {{Home + ".ssw"}, HOME + ".RAW", "the RAW file of this run"},
      {{Home + ".ssw"}, HOME + ".raw .", "the RAW file of this run"},
      {{"fw.ssw"}, "fw.ssw.", "the SSW file"},
  };
  const std::vector<std::string> Before = EntryNames(Dir.Path());
  for (const Case& C : Cases) {
    const bool Tervik = C.Args.size() != 1;
    const std::string Tool = Tervik ? "tervik" : "durnel";
    std::vector<std::string> Args = {"--json=" + C.Report};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    SCOPED_TRACE(Tool + " " + ::testing::PrintToString(Args));
    RunResult R = testsupport::Run(Tervik ? TERVIK_EXE : DURNEL_EXE, Args, InDir(Dir));
    EXPECT_EQ(2, R.ExitStatus);
    EXPECT_EQ("", R.Out);
    EXPECT_EQ(PlatformText(Tool + ": the JSON report file " + C.Report + " is " + C.Role + "\n" + Tool +
                           ": try '" + Tool + " --help' for the command line\n"),
              R.Err);
    EXPECT_EQ(Before, EntryNames(Dir.Path()));
    EXPECT_IMAGE(Fw, ReadFile(Dir / "fw.ssw"));
  }
}

// Two files on two fresh file systems, each the first file made there (one
// inode number, which wine gives as the file index of both, with the
// drive's one volume serial): two patches, both checked and counted, and
// their conflict reported; neither is taken for the other.
TEST(Platform, TwoFilesOfOneIndexOnTwoFileSystemsAreTwoPatches) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", Firmware());
  ASSERT_EQ(0, ::mkdir((Dir / "a").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((Dir / "b").c_str(), 0755));
  struct TMounts {
    std::vector<std::string> Points;
    ~TMounts() {
      for (const std::string& Point : Points)
        ::umount2(Point.c_str(), MNT_DETACH);
    }
  } Mounts;
  for (const char* Name : {"a", "b"}) {
    if (::mount("none", (Dir / Name).c_str(), "tmpfs", 0, "size=1m") != 0)
      GTEST_SKIP() << "two tmpfs mounts need root, or the right to mount (" << std::strerror(errno) << ")";
    Mounts.Points.push_back(Dir / Name);
  }
  WriteFile(Dir / "a/p.vkp", "1000: 00 AA\r\n");
  WriteFile(Dir / "b/p.vkp", "1000: 00 BB\r\n");
  struct stat A, B;
  ASSERT_EQ(0, ::stat((Dir / "a/p.vkp").c_str(), &A));
  ASSERT_EQ(0, ::stat((Dir / "b/p.vkp").c_str(), &B));
  EXPECT_EQ(A.st_ino, B.st_ino) << "the case holds only when both files have one inode number";
  const RunResult R = testsupport::Run(TERVIK_EXE, {"fw.ssw", "a/p.vkp", "b/p.vkp"}, InDir(Dir));
  EXPECT_EQ("", R.Err);
  EXPECT_NE(std::string::npos, R.Out.find("[ -] a/p.vkp\r\n[ -] b/p.vkp\r\n")) << R.Out;
  EXPECT_NE(std::string::npos, R.Out.find("Patch conflicts:\r\n-----\r\na/p.vkp\r\nb/p.vkp\r\n")) << R.Out;
  EXPECT_NE(std::string::npos, R.Out.find("\r\nPatches: 2\r\n")) << R.Out;
}
