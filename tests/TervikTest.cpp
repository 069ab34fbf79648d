// tervik's entry and convert task: command-line splitting, output names, and
// exact transcripts of the built program.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "ConvertTask.h"
#include "TestSupport.h"
#include "Tervik.h"
#include "UShared.h"

using namespace testsupport;

namespace {

const std::string BannerText(TervikBanner);

const std::string UsageText = Lines({
    "Use 3 kinds of run:",
    "  tervik [-f] <firmware>          - checking all patches in current folder",
    "  tervik [-f] <firmware> <patch>  - checking <patch> only",
    "  tervik [-f] -c <firmware>       - convert SSW to RAW",
    "",
    "<firmware> - firmware in SSW (BABE) format, any SSW-file (BABE format),",
    "             RAW-file (after filename must be define firmware address in hex)",
    "<patch>    - patch for checking",
    "Switches:",
    "        -c - convert SSW to RAW",
    "        -f - full report",
    "",
    "Samples:",
    "  tervik myfirmware.ssw",
    "  tervik -f myfirmware.ssw mypatch.vkp",
    "  tervik myfirmware.raw 44140000 mypatch.vkp",
    "  tervik -cf myfirmware.ssw",
    "",
});

const std::string Prompt(TervikPrompt);
const std::string ConvertHead = Lines({"TASK: converting SSW to RAW...", ""});
const std::string Done = Lines({"", "TASK DONE."});

RunOptions WithStdin(const std::string& Text) {
  RunOptions O;
  O.Stdin = Text;
  return O;
}

// Two blocks of 0x100 bytes at 0x1000 and 0x3000: the RAW image is 0x2100
// bytes with 0x1F00 bytes of 0xFF between them.
SswBuilder TwoBlockFirmware() {
  // One hash byte per block for CID 49.
  return SswBuilder(3, std::nullopt, 2, {{0x1000, Ramp(0x100, 0x10)}, {0x3000, Ramp(0x100, 0x80)}});
}

std::string TwoBlockReport(size_t FileSize, bool Full) {
  return SswReportHead(FileSize, 2) +
         (Full ? Lines({"", "Blocks in address space:",
                        "Block N 1, addresses: 00001000 - 000010FF, size: 00000100",
                        "Block N 2, addresses: 00003000 - 000030FF, size: 00000100"})
               : Lines({"", "First block in address space: N 1, address: 00001000, size: 00000100",
                        "Last block in address space:  N 2, address: 00003000, size: 00000100"}));
}

std::string TwoBlockImage() { return Ramp(0x100, 0x10) + Fill(0x1F00, 0xFF) + Ramp(0x100, 0x80); }

}  // namespace

TEST(RawOutputPath, ReplacesOnlyTheLastExtensionOfTheFileName) {
  struct Case {
    std::string In, Out;
  } Cases[] = {
      {"fw.ssw", "fw.raw"},         {"fw", "fw.raw"},
      {"fw.", "fw.raw"},            {"fw.old.ssw", "fw.old.raw"},
      {"dir.old/fw", "dir.old/fw.raw"}, {"/a/b.c/fw.bin", "/a/b.c/fw.raw"},
      {"./fw", "./fw.raw"},         {"fw.raw", "fw.raw"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(C.Out, RawOutputPath(C.In)) << C.In;
}

TEST(TervikProgram, NoArgumentPrintsBannerUsageAndPrompt) {
  for (std::vector<std::string> Args : {std::vector<std::string>{}, {"-f"}, {"-c", ""}}) {
    RunResult R = testsupport::Run(TERVIK_EXE, Args);
    EXPECT_TRANSCRIPT(BannerText + UsageText + Prompt, R.Out);
    EXPECT_EQ(0, R.ExitStatus);
    // The usage text shows three forms; --help shows them all.
    EXPECT_EQ(PlatformText("tervik: see tervik --help for every form\n"), R.Err);
  }
}

// Off a terminal the exit prompt is written and nothing of standard input
// is read: the lines typed ahead stay there for the next program of the
// shell (cat here), whole. The wait at a terminal: ConsoleWaitTest.cpp.
TEST(TervikProgram, OffATerminalTheExitPromptLeavesTheInputUnread) {
  if (UnderWine())
    GTEST_SKIP() << "runs the Linux build in a shell";
  RunOptions Options = WithStdin("\nmore\n");
  Options.Native = true;
  RunResult R = testsupport::Run("/bin/sh", {"-c", "\"$0\" && exec cat", TERVIK_EXE}, Options);
  EXPECT_EQ(0, R.ExitStatus);
  EXPECT_TRANSCRIPT(BannerText + UsageText + Prompt + "\nmore\n", R.Out);
}

TEST(ConvertTask, WritesTheRawImageNextToTheFirmware) {
  TempDir Dir;
  ::mkdir((Dir / "dir.old").c_str(), 0755);
  std::string Fw = TwoBlockFirmware().Build();
  WriteFile(Dir / "dir.old/fw", Fw);
  for (bool Full : {false, true}) {
    SCOPED_TRACE(Full);
    ::unlink((Dir / "dir.old/fw.raw").c_str());
    RunResult R = testsupport::Run(TERVIK_EXE, {Full ? "-Fc" : "-c", "dir.old/fw", "44140000", "extra"},
                      InDir(Dir));
    EXPECT_TRANSCRIPT(BannerText + ConvertHead + TwoBlockReport(Fw.size(), Full) + Done + Prompt, R.Out);
    EXPECT_EQ(PlatformText("tervik: wrote dir.old/fw.raw, 8448 bytes\n"), R.Err);
    EXPECT_EQ(0, R.ExitStatus);
    EXPECT_IMAGE(TwoBlockImage(), ReadFile(Dir / "dir.old/fw.raw"));
    EXPECT_IMAGE(Fw, ReadFile(Dir / "dir.old/fw"));
  }
}

// A backslash separates folders on Windows only. There "..\..\evil.ssw" is
// the file evil.ssw two folders up, and its image is evil.raw beside it; on
// POSIX it is one file name of the current folder, whose extension is its
// last ".ssw", so its image is "..\..\evil.raw" in the current folder.
// Neither is written anywhere else.
TEST(ConvertTask, ABackslashSeparatesFoldersOnWindowsOnly) {
  const bool Windows = UnderWine();
  TempDir Dir;
  const std::string Work = Dir / "a/b";
  std::filesystem::create_directories(Work);
  const std::string Fw = TwoBlockFirmware().Build();
  const std::string Input = Windows ? Dir / "evil.ssw" : Work + "/..\\..\\evil.ssw";
  WriteFile(Input, Fw);
  RunOptions Options;
  Options.WorkDir = Work;
  RunResult R = testsupport::Run(TERVIK_EXE, {"-c", "..\\..\\evil.ssw"}, Options);
  EXPECT_EQ(0, R.ExitStatus);
  EXPECT_TRANSCRIPT(BannerText + ConvertHead + TwoBlockReport(Fw.size(), false) + Done + Prompt, R.Out);
  EXPECT_EQ(PlatformText("tervik: wrote ..\\..\\evil.raw, 8448 bytes\n"), R.Err);
  const std::string Output = Windows ? Dir / "evil.raw" : Work + "/..\\..\\evil.raw";
  EXPECT_IMAGE(TwoBlockImage(), ReadFile(Output));
  EXPECT_IMAGE(Fw, ReadFile(Input));
  using Names = std::vector<std::string>;
  const Names Top = Windows ? Names{"a", "evil.raw", "evil.ssw"} : Names{"a"};
  const Names Here = Windows ? Names{} : Names{"..\\..\\evil.raw", "..\\..\\evil.ssw"};
  EXPECT_EQ(Top, Entries(Dir.Path()));
  EXPECT_EQ(Here, Entries(Work));
}

TEST(ConvertTask, ConvertsARawFileWithItsBaseAddress) {
  TempDir Dir;
  std::string Raw = Ramp(1234, 7);
  WriteFile(Dir / "fw.bin", Raw);
  RunResult R = testsupport::Run(TERVIK_EXE, {"fw.bin", "-check", "4414"}, InDir(Dir));
  EXPECT_TRANSCRIPT(BannerText + ConvertHead + RawReportHead(1234, 0x4414) + Done + Prompt, R.Out);
  // The letters h, e and k are ignored, and said so.
  EXPECT_EQ(PlatformText("tervik: switch letters \"h\", \"e\", \"k\" are not known and ignored: "
                         "tervik knows -c (convert) and -f (full report)\n"
                         "tervik: wrote fw.raw, 1234 bytes\n"),
            R.Err);
  EXPECT_IMAGE(Raw, ReadFile(Dir / "fw.raw"));
}

TEST(ConvertTask, ErrorsEndTheTaskWithTheirMessage) {
  TempDir Dir;
  WriteFile(Dir / "fw.bin", Ramp(16));
  SswBuilder V2 = TwoBlockFirmware();
  V2.Version = 2;
  std::string V2Bytes = V2.Build();
  WriteFile(Dir / "v2.ssw", V2Bytes);
  ::mkdir((Dir / "folder.ssw").c_str(), 0755);
  const std::string Size16 = "File size:       16";
  WriteFile(Dir / "p.vkp", "+44140000\r\n0000: 00 11\r\n");
  WriteFile(Dir / "p.txt", "; a patch under another name\r\n1000: 00 11\r\n");
  const std::string NoBase = "tervik: fw.bin is read as a RAW image (an SSW file begins with BA "
                             "BE), which needs its base address in hex after it (tervik fw.bin "
                             "44140000 ...)\n";
  struct Case {
    std::vector<std::string> Args;
    std::string Report;
    std::string Err;  // the cause on standard error
  } Cases[] = {
      {{"-c", "missing.ssw"}, Lines({"Cannot open firmware file!"}),
       "tervik: missing.ssw: No such file or directory\n"},
      {{"-c", "folder.ssw"}, Lines({"Cannot open firmware file!"}), ""},
      {{"-c", "fw.bin"}, Lines({Size16, "Firmware address is not defined!"}), NoBase},
      {{"-c", "fw.bin", "0x4414"}, Lines({Size16, "Firmware address is not defined!"}),
       "tervik: 0x4414 does not read as a base address: write up to 8 hex digits alone, without 0x "
       "or h (tervik fw.bin 44140000 ...)\n"},
      {{"-c", "fw.bin", "FFFFFFFF"}, Lines({Size16, "Firmware address is not defined!"}), ""},
      {{"-c", "p.vkp"}, Lines({"File size:       24", "Firmware address is not defined!"}),
       "tervik: p.vkp looks like a patch file, not a firmware: name the firmware first (tervik "
       "fw.ssw p.vkp)\n"},
      {{"p.txt", "patches/"}, Lines({"File size:       43", "Firmware address is not defined!"}),
       "tervik: p.txt looks like a patch file, not a firmware: name the firmware first (tervik "
       "fw.ssw p.txt)\n"},
      {{"-c", "v2.ssw", "1000"},
       Lines({"File size:       " + std::to_string(V2Bytes.size()), "Firmware format: SSW (BABE)",
              "Unsupported SSW (BABE) version: 2!"}),
       ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    RunResult R = testsupport::Run(TERVIK_EXE, C.Args, InDir(Dir));
    const std::string Task = C.Args[0] == "-c" ? ConvertHead : Lines({"TASK: checking patch(es)...", ""});
    EXPECT_TRANSCRIPT(BannerText + Task + C.Report + Prompt, R.Out);
    EXPECT_EQ(0, R.ExitStatus);
    if (!C.Err.empty()) {
      EXPECT_EQ(PlatformText(C.Err), R.Err);
    }
  }
  EXPECT_FALSE(FileExists(Dir / "fw.raw"));
  EXPECT_FALSE(FileExists(Dir / "v2.raw"));
  EXPECT_FALSE(FileExists(Dir / "missing.raw"));
}

TEST(ConvertTask, NeverWritesOverTheFirmwareItReads) {
  TempDir Dir;
  std::string Raw = Ramp(300, 1);
  for (std::string Name : {"fw.raw", "h.bin", "s.bin"})
    WriteFile(Dir / Name, Raw);
  // The output name leads to the firmware: as its own name, through "..",
  // as a hard link and as a symbolic link.
  ASSERT_EQ(0, ::link((Dir / "h.bin").c_str(), (Dir / "h.raw").c_str()));
  ASSERT_EQ(0, ::symlink("s.bin", (Dir / "s.raw").c_str()));
  const std::string Report = RawReportHead(300, 0) + Lines({"Error while creating RAW file!"});
  const std::string Up = "../" + FileNamePart(Dir.Path()) + "/fw.raw";
  for (std::string Path : {std::string("fw.raw"), Up, std::string("h.bin"), std::string("s.bin")}) {
    SCOPED_TRACE(Path);
    RunResult R = testsupport::Run(TERVIK_EXE, {"-c", Path, "0"}, InDir(Dir));
    EXPECT_TRANSCRIPT(BannerText + ConvertHead + Report + Prompt, R.Out);
    // The cause tells why there is no RAW file.
    EXPECT_TRUE(R.Err.starts_with("tervik: cannot create ")) << R.Err;
    EXPECT_NE(std::string::npos, R.Err.find(".raw: it is the firmware file itself, which is never "
                                            "written over; convert a copy of it under another name"))
        << R.Err;
    EXPECT_IMAGE(Raw, ReadFile(Dir / Path));
  }
}

TEST(ConvertTask, ReplacesAnExistingOutputFile) {
  TempDir Dir;
  std::string Fw = TwoBlockFirmware().Build();
  WriteFile(Dir / "fw.ssw", Fw);
  WriteFile(Dir / "fw.raw", Fill(100000, 0x11));
  RunResult R = testsupport::Run(TERVIK_EXE, {"-c", "fw.ssw"}, InDir(Dir));
  EXPECT_TRANSCRIPT(BannerText + ConvertHead + TwoBlockReport(Fw.size(), false) + Done + Prompt, R.Out);
  EXPECT_IMAGE(TwoBlockImage(), ReadFile(Dir / "fw.raw"));
}

TEST(ConvertTask, AnOutputThatCannotBeWrittenFullyIsAnError) {
  TempDir Dir;
  std::string Fw = TwoBlockFirmware().Build();
  WriteFile(Dir / "fw.ssw", Fw);
  const std::string Failed = Lines({"Error while writing RAW file!"});
  // A file-size limit below the image size cuts the write short, also when
  // the program starts with the default disposition of SIGXFSZ.
  for (bool DefaultSignal : {false, true}) {
    SCOPED_TRACE(DefaultSignal ? "default SIGXFSZ" : "SIGXFSZ ignored");
    RunOptions Limited = InDir(Dir);
    Limited.FileSizeLimit = 0x1000;
    Limited.DefaultFileSizeSignal = DefaultSignal;
    Limited.Native = true;  // the signal belongs to the Linux build
    RunResult R = testsupport::Run(TERVIK_EXE, {"-c", "fw.ssw"}, Limited);
    EXPECT_TRANSCRIPT(BannerText + ConvertHead + TwoBlockReport(Fw.size(), false) + Failed + Prompt,
                      R.Out);
    EXPECT_EQ(0, R.ExitStatus);
    EXPECT_EQ(0, R.Signal);
  }
  // A full device behind the output name.
  ASSERT_EQ(0, ::symlink("/dev/full", (Dir / "full.raw").c_str()));
  WriteFile(Dir / "full.ssw", Fw);
  RunResult R = testsupport::Run(TERVIK_EXE, {"-c", "full.ssw"}, InDir(Dir));
  EXPECT_TRANSCRIPT(BannerText + ConvertHead + TwoBlockReport(Fw.size(), false) + Failed + Prompt, R.Out);
}

// A report that goes to a file under a file-size limit: the console write
// that passes the limit fails, and that is fatal, not a kill by SIGXFSZ.
TEST(TervikProgram, AConsoleFileUnderASizeLimitIsAFailedConsoleWrite) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", TwoBlockFirmware().Build());
  RunOptions O = InDir(Dir);
  O.FileSizeLimit = 400;
  O.DefaultFileSizeSignal = true;
  O.Native = true;
  O.StdoutPath = Dir / "report.txt";
  RunResult R = testsupport::Run(TERVIK_EXE, {"-f", "fw.ssw"}, O);
  EXPECT_EQ(1, R.ExitStatus);
  EXPECT_EQ(0, R.Signal);
  EXPECT_NE(std::string::npos, R.Err.find("cannot write to standard output")) << R.Err;
  EXPECT_EQ(400u, ReadFile(Dir / "report.txt").size());
}

// A JSON report file whose write fails (a file-size limit below the
// report): the fatal error ends the run, the report's unfinished file goes
// with it, and what stood under the report's name stays as it was.
TEST(TervikProgram, AReportFileThatCannotBeWrittenLeavesNoFileBehind) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", TwoBlockFirmware().Build());
  WriteFile(Dir / "r.json", "old report");
  RunOptions O = InDir(Dir);
  O.FileSizeLimit = 100;
  O.Native = true;
  RunResult R = testsupport::Run(TERVIK_EXE, {"--json=r.json", "-f", "fw.ssw"}, O);
  EXPECT_EQ(2, R.ExitStatus);
  EXPECT_EQ("tervik: fatal error: cannot write the JSON report file r.json\n", R.Err);
  EXPECT_EQ("old report", ReadFile(Dir / "r.json"));
  EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir.Path()));
}

TEST(TervikProgram, AFailedConsoleWriteIsFatal) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", TwoBlockFirmware().Build());
  for (int Mode = 0; Mode < 3; ++Mode) {
    SCOPED_TRACE(Mode);
    RunOptions O = InDir(Dir);
    if (Mode == 0)
      O.StdoutPath = "/dev/full";
    else if (Mode == 1)
      O.CloseStdout = true;
    else
      O.CloseStdoutReader = true;
    RunResult R = testsupport::Run(TERVIK_EXE, {"-c", "fw.ssw"}, O);
    EXPECT_EQ(1, R.ExitStatus);
    EXPECT_EQ(0, R.Signal);
    EXPECT_NE(std::string::npos, R.Err.find("cannot write to standard output")) << R.Err;
    // The run stops before it makes the RAW file.
    EXPECT_FALSE(FileExists(Dir / "fw.raw"));
  }
}

// A task error with an operating-system cause gets one line on standard
// error that names the file and the cause, in the C library's words; the
// report on standard output is the same as without it.
TEST(TervikProgram, TaskErrorsTellTheirCauseOnStandardError) {
  TempDir Dir;
  const std::string Fw = TwoBlockFirmware().Build();
  for (std::string Name : {"fw.ssw", "out.ssw", "full.ssw", "locked.vkp"})
    WriteFile(Dir / Name, Fw);
  ::mkdir((Dir / "fw").c_str(), 0755);
  ::mkdir((Dir / "out.raw").c_str(), 0755);
  ::mkfifo((Dir / "fifo.ssw").c_str(), 0644);
  ::mkfifo((Dir / "fifo.vkp").c_str(), 0644);
  ASSERT_EQ(0, ::symlink("/dev/full", (Dir / "full.raw").c_str()));
  ::chmod((Dir / "locked.vkp").c_str(), 0);
  const bool Root = ::geteuid() == 0;  // reads every file whatever its mode
  struct Case {
    std::vector<std::string> Args;
    std::string Message, Err;
    bool Native;  // the texts of the Linux build
  } Cases[] = {
      {{"fw/nosuch.ssw"}, "Cannot open firmware file!",
       "tervik: fw/nosuch.ssw: No such file or directory", false},
      {{"-c", "fw"}, "Cannot open firmware file!", "tervik: fw: Is a directory", false},
      {{"fifo.ssw"}, "Cannot open firmware file!", "tervik: fifo.ssw: Not a regular file", true},
      {{"-c", "out.ssw"}, "Error while creating RAW file!",
       "tervik: cannot create out.raw: Is a directory", true},
      {{"-c", "full.ssw"}, "Error while writing RAW file!",
       "tervik: cannot write full.raw: No space left on device", true},
      {{"fw.ssw", "nosuch.vkp"}, "[ X] nosuch.vkp", "tervik: nosuch.vkp: No such file or directory",
       false},
      {{"fw.ssw", "fifo.vkp"}, "[ X] fifo.vkp", "tervik: fifo.vkp: Not a regular file", true},
      {{"fw.ssw", "locked.vkp"}, Root ? "" : "[ X] locked.vkp",
       "tervik: locked.vkp: Permission denied", true},
  };
  for (const Case& C : Cases) {
    if (C.Message.empty())
      continue;
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    RunOptions O = InDir(Dir);
    O.Native = C.Native;
    RunResult R = testsupport::Run(TERVIK_EXE, C.Args, O);
    EXPECT_NE(std::string::npos, R.Out.find("\r\n" + C.Message + "\r\n")) << R.Out;
    EXPECT_TRANSCRIPT(PlatformText(C.Err + "\n", C.Native), R.Err);
    EXPECT_EQ(0, R.ExitStatus);
  }
  EXPECT_IMAGE(Fw, ReadFile(Dir / "out.ssw"));
}

namespace {

// A firmware file that ends 0x80 bytes into the data of block 2 of 3: the
// reader's report and the RAW file are as they always were (block 3 at 0
// with size 0, the image from address 0), and a warning says the firmware
// is incomplete, on standard error and in the JSON report, whose run then
// exits 1.
TEST(TervikProgram, AFirmwareCutShortIsWarnedOf) {
  TempDir Dir;
  const std::string Whole =
      SswBuilder(3, std::nullopt, 3, {{0x1000, Ramp(0x100, 0x10)}, {0x2000, Ramp(0x100)},
                                      {0x3000, Ramp(0x10)}}).Build();
  const std::string Cut = Whole.substr(0, 899 + 8 + 0x100 + 8 + 0x80);
  WriteFile(Dir / "cut.ssw", Cut);
  WriteFile(Dir / "p.vkp", "1000: 1011 AABB\r\n");
  const std::string Report =
      SswReportHead(Cut.size(), 3) +
      Lines({"", "First block in address space: N 3, address: 00000000, size: 00000000",
             "Last block in address space:  N 2, address: 00002000, size: 00000100"});
  const std::string Message = "cut.ssw: the file ends inside block 2 of 3 (at least 136 bytes "
                              "missing): the firmware is incomplete; do not flash an image made "
                              "from it";
  const std::string Warning = "tervik: warning: " + Message + "\n";
  const std::string Object = "{\"type\":\"warning\",\"code\":\"firmware-cut\",\"path\":\"cut.ssw\","
                             "\"block\":2,\"message\":\"" + Message + "\"}\n";
  struct Case {
    std::vector<std::string> Args;
    std::string Out, Err;
  } Cases[] = {
      {{"cut.ssw", "p.vkp"},
       BannerText + Lines({"TASK: checking patch(es)...", ""}) + Report +
           std::string(TervikLegend) +
           Lines({"[ -] p.vkp", "", "Patch conflicts: NOT FOUND.", "", "Patches: 1", "",
                  "TASK DONE."}) + Prompt,
       Warning},
      {{"-c", "cut.ssw"}, BannerText + ConvertHead + Report + Done + Prompt,
       Warning + "tervik: wrote cut.raw, 8448 bytes\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    RunResult R = testsupport::Run(TERVIK_EXE, C.Args, InDir(Dir));
    EXPECT_TRANSCRIPT(C.Out, R.Out);
    EXPECT_EQ(PlatformText(C.Err), R.Err);
    EXPECT_EQ(0, R.ExitStatus);
    for (const char* Json : {"--json", "--json=-"}) {
      std::vector<std::string> Args = C.Args;
      Args.insert(Args.begin(), Json);
      RunResult J = testsupport::Run(TERVIK_EXE, Args, InDir(Dir));
      EXPECT_NE(std::string::npos, J.Out.find("}\n" + Object)) << J.Out;
      EXPECT_EQ(1, J.ExitStatus);
      EXPECT_EQ(PlatformText(C.Err), J.Err);
      KeepForSchemaTest(J.Out);
    }
  }
  EXPECT_EQ(0x2100u, ReadFile(Dir / "cut.raw").size());
  EXPECT_IMAGE(Cut, ReadFile(Dir / "cut.ssw"));
}

// Switch letters other than c and f are ignored, and a note names them;
// with -c, that the patch arguments are not checked.
TEST(TervikProgram, IgnoredSwitchLettersAreNamed) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", TwoBlockFirmware().Build());
  WriteFile(Dir / "p.vkp", "1000: 1011 AABB\r\n");
  const std::string Known = " not known and ignored: tervik knows -c (convert) and -f (full report)";
  struct Case {
    std::vector<std::string> Args;
    std::string Err;
  } Cases[] = {
      {{"fw.ssw", "-x", "p.vkp"}, "tervik: switch letter \"x\" is" + Known + "\n"},
      {{"-check", "fw.ssw", "p.vkp", "q.vkp"},
       "tervik: switch letters \"h\", \"e\", \"k\" are" + Known +
           "; -c converts the firmware alone, so p.vkp and what follows are not checked\n"
           "tervik: wrote fw.raw, 8448 bytes\n"},
      {{"-h"}, "tervik: see tervik --help for every form\n"},
      {{"-hx"}, "tervik: switch letter \"x\" is" + Known + "\ntervik: see tervik --help for every form\n"},
      {{"-f", "fw.ssw", "p.vkp"}, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    RunResult R = testsupport::Run(TERVIK_EXE, C.Args, InDir(Dir));
    EXPECT_EQ(PlatformText(C.Err), R.Err);
    EXPECT_EQ(0, R.ExitStatus);
  }
}

}  // namespace
