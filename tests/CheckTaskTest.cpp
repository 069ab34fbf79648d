// The check task: exact transcripts of the built tervik for patch statuses,
// conflict reports, the patch argument, faulty patches and folder mode.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "CheckTask.h"
#include "Console.h"
#include "JsonReport.h"
#include "OsLayer.h"
#include "PatchStatus.h"
#include "ReportAgreement.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

const std::string Head = std::string(TervikBanner) + Lines({"TASK: checking patch(es)...", ""});
const std::string Legend(TervikLegend);
const std::string Prompt(TervikPrompt);
const std::vector<std::string> NoConflicts = {"", "Patch conflicts: NOT FOUND."};

std::string Tail(size_t Count) {
  return Lines({"", "Patches: " + std::to_string(Count), "", "TASK DONE."}) + Prompt;
}

// The firmware of every case: one block of 0x100 bytes at 0x1000, the byte
// at 0x1000 + k being 0x10 + k (mod 256).
const std::string Firmware = [] {
  SswBuilder Fw;
  Fw.Add(0x1000, Ramp(0x100, 0x10));
  return Fw.BuildHashed();
}();

const std::string FirmwareReport =
    SswReportHead(Firmware.size(), 1) +
    Lines({"", "Block in address space: address: 00001000, size: 00000100"});

std::string FullRun(const std::vector<std::string>& Patches,
                    const std::vector<std::string>& Conflicts, size_t Count) {
  return Head + FirmwareReport + Legend + Lines(Patches) + Lines(Conflicts) + Tail(Count);
}

// Every check is run twice: as it stands, and with --json=FILE, whose
// console output must be the same byte for byte, whose objects must say what
// the console says and whose exit status must be what the report found. The
// objects are kept for the test that holds them against the schema.
RunResult Check(const std::string& Exe, bool Full, std::vector<std::string> Args,
                const std::string& WorkDir) {
  if (Full)
    Args.insert(Args.begin(), "-f");
  RunOptions Options;
  Options.WorkDir = WorkDir;
  RunResult R = testsupport::Run(Exe, Args, Options);
  TempDir JsonDir;
  Args.insert(Args.begin(), "--json=" + (JsonDir / "report.json"));
  RunResult J = testsupport::Run(Exe, Args, Options);
  EXPECT_TRANSCRIPT(R.Out, J.Out);
  EXPECT_TRANSCRIPT(R.Err, J.Err);
  std::string Json = ReadFile(JsonDir / "report.json");
  EXPECT_EQ("", ReportDisagreement(R.Out, Json));
  EXPECT_EQ(JsonExitStatus(R.Out, R.Err), J.ExitStatus);
  KeepForSchemaTest(Json);
  return R;
}

// The folder Dir with its separator as tervik names its own folder: under
// wine the Windows path of it (Z:\tmp\...\).
std::string ShownFolder(const TempDir& Dir) {
  if (!UnderWine())
    return Dir.Path() + "/";
  std::string Path = "Z:" + Dir.Path() + "\\";
  std::replace(Path.begin(), Path.end(), '/', '\\');
  return Path;
}

// A folder with a copy of tervik in it, so that its folder mode reads the
// patches placed beside it.
struct ProgramDir {
  TempDir Dir;
  std::string Exe = Dir / "tervik";
  ProgramDir() { CopyExecutable(TERVIK_EXE, Exe); }
  // The patch files in the order the program's listing delivers them, which
  // is the same on Linux and under wine.
  std::vector<std::string> Listing() const { return os::ListFolder(Dir.Path() + "/", ".vkp"); }
};

// A patch file and the lines tervik writes for it, with and without -f.
struct PatchFile {
  std::string Name, Text;
  std::vector<std::string> Report, FullOnly;
};

// A detail line of a conflict, for First as [1]: T2 is "same" when the
// second patch's bytes equal the first's.
struct Detail {
  std::string Address, T1, T2;
};

struct Conflict {
  std::string First, Second;
  std::vector<Detail> Details;
};

// The conflict report for patches loaded in the order Order: pairs by load
// order, and [1] for the patch loaded first.
std::vector<std::string> ConflictReport(const std::vector<std::string>& Order,
                                        const std::vector<Conflict>& Conflicts, bool Full) {
  std::vector<std::string> L;
  for (size_t P = 0; P < Order.size(); ++P)
    for (size_t Q = P + 1; Q < Order.size(); ++Q)
      for (const Conflict& C : Conflicts) {
        bool Forward = C.First == Order[P] && C.Second == Order[Q];
        if (!Forward && !(C.First == Order[Q] && C.Second == Order[P]))
          continue;
        L.push_back("-----");
        L.push_back((Full ? "[1] " : "") + Order[P]);
        L.push_back((Full ? "[2] " : "") + Order[Q]);
        for (const Detail& D : Full ? C.Details : std::vector<Detail>{}) {
          bool Same = D.T2 == "same";
          L.push_back("    " + D.Address + ": [1] " + (Forward || Same ? D.T1 : D.T2));
          L.push_back("              [2] " + (Same ? D.T2 : Forward ? D.T2 : D.T1));
        }
      }
  if (L.empty())
    return NoConflicts;
  L.insert(L.begin(), {"", "Patch conflicts:"});
  return L;
}

}  // namespace

TEST(CheckTask, StatusLinesAndRecordDetails) {
  struct Case {
    std::string Name, Text, Mark;
    std::vector<std::string> Details;
  } Cases[] = {
      {"not-set.vkp", "1000: 1011 AABB\r\n", "[ -]", {}},
      {"set.vkp", "1000: AABB 1011\r\n", "[ +]", {}},
      {"not-found.vkp",
       "1000: AABB CCDD\r\n",
       "[ ?]",
       {"     [ ?] address: 00001000, firmware: 1011",
        "                               source: AABB",
        "                               result: CCDD"}},
      {"no-records.vkp", "; nothing to patch\r\n", "[ -]", {}},
      {"equal.vkp", "1000: 1011 1011\r\n", "[ -]", {}},
      // The byte at 10FF is 0F; the two after it lie outside the block.
      {"outside.vkp", "10FF: 0FFFFF 112233\r\n", "[<-]", {}},
      {"outside-set.vkp", "10FF: 112233 0FFFFF\r\n", "[<+]", {}},
      // The first record matches neither side, so the second is not read
      // before the status line.
      {"early-stop.vkp",
       "1000: AABB CCDD\r\nFFFFFFF0: FF 00\r\n",
       "[ ?]",
       {"     [ ?] address: 00001000, firmware: 1011",
        "                               source: AABB",
        "                               result: CCDD",
        "     [<-] address: FFFFFFF0, size: 00000001"}},
      {"set-then-not-set.vkp",
       "1000: AABB 1011\r\n1010: 2021 CCDD\r\n1020: 0 1\r\n",
       "[ ?]",
       {"     [ +] address: 00001000, size: 00000002",
        "     [ -] address: 00001010, size: 00000002",
        "     [ -] address: 00001020, size: 00000000"}},
  };
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", Firmware);
  ::mkdir((Dir / "p").c_str(), 0755);
  for (const Case& C : Cases) {
    WriteFile(Dir / ("p/" + C.Name), C.Text);
    for (bool Full : {false, true}) {
      SCOPED_TRACE(C.Name + (Full ? " -f" : ""));
      std::vector<std::string> Report = {C.Mark + " " + C.Name};
      if (Full)
        Report.insert(Report.end(), C.Details.begin(), C.Details.end());
      RunResult R = Check(TERVIK_EXE, Full, {"fw.ssw", Dir / ("p/" + C.Name)}, Dir.Path());
      EXPECT_TRANSCRIPT(FullRun(Report, NoConflicts, 1), R.Out);
      EXPECT_EQ(0, R.ExitStatus);
    }
  }
}

TEST(CheckTask, ConflictReports) {
  struct Case {
    const char* Name;
    std::vector<PatchFile> Files;
    std::vector<Conflict> Conflicts;
  } Cases[] = {
      {"touching",
       {{"a.vkp", "1000: 1011 AABB", {"[ -] a.vkp"}, {}},
        {"b.vkp", "1002: 1213 CCDD", {"[ -] b.vkp"}, {}}},
       {}},
      {"one shared byte",
       {{"a.vkp", "1000: 101112 AABBCC", {"[ -] a.vkp"}, {}},
        {"b.vkp", "1002: 12 DD", {"[ -] b.vkp"}, {}}},
       {{"a.vkp", "b.vkp", {{"00001002", "12 CC", "12 DD"}}}}},
      {"inner record",
       {{"a.vkp", "1000: 10111213 A0A1A2A3", {"[ -] a.vkp"}, {}},
        {"b.vkp", "1001: 1112 B1B2", {"[ -] b.vkp"}, {}}},
       {{"a.vkp", "b.vkp", {{"00001001", "1112 A1A2", "1112 B1B2"}}}}},
      {"same, and one byte apart",
       {{"a.vkp", "1000: 10111213 A0A1A2A3", {"[ -] a.vkp"}, {}},
        {"b.vkp", "1002: 1213 A2A3", {"[ -] b.vkp"}, {}},
        {"c.vkp", "1010: 2021 B0B1", {"[ -] c.vkp"}, {}},
        {"d.vkp", "1010: 2021 B0B2", {"[ -] d.vkp"}, {}}},
       {{"a.vkp", "b.vkp", {{"00001002", "1213 A2A3", "same"}}},
        {"c.vkp", "d.vkp", {{"00001010", "2021 B0B1", "2021 B0B2"}}}}},
      {"three record pairs",
       {{"a.vkp", "1000: 1011 0000\r\n1010: 2021 0000\r\n1020: 3031 0000", {"[ -] a.vkp"}, {}},
        {"b.vkp", "1001: 11 FF\r\n1011: 21 FF\r\n1021: 31 FF", {"[ -] b.vkp"}, {}}},
       {{"a.vkp",
         "b.vkp",
         {{"00001001", "11 00", "11 FF"},
          {"00001011", "21 00", "21 FF"},
          {"00001021", "31 00", "31 FF"}}}}},
      {"three patches",
       {{"a.vkp", "1000: 10 AA", {"[ -] a.vkp"}, {}},
        {"b.vkp", "1000: 10 BB", {"[ -] b.vkp"}, {}},
        {"c.vkp", "1000: 10 CC", {"[ -] c.vkp"}, {}}},
       {{"a.vkp", "b.vkp", {{"00001000", "10 AA", "10 BB"}}},
        {"a.vkp", "c.vkp", {{"00001000", "10 AA", "10 CC"}}},
        {"b.vkp", "c.vkp", {{"00001000", "10 BB", "10 CC"}}}}},
      // A 0-byte record at S meets a record that ends at S - 1; two 0-byte
      // records never meet.
      {"0-byte records",
       {{"a.vkp", "1004: 1415 AABB", {"[ -] a.vkp"}, {}},
        {"b.vkp", "1006: 0 1", {"[ -] b.vkp"}, {}},
        {"c.vkp", "1008: 0 1", {"[ -] c.vkp"}, {}},
        {"d.vkp", "1008: 2 3", {"[ -] d.vkp"}, {}}},
       {{"a.vkp", "b.vkp", {{"00001006", " ", "same"}}}}},
      {"patch with errors",
       {{"a.vkp", "1000: 1011 AABB", {"[ -] a.vkp"}, {}},
        {"b.vkp", "1001: 11 CC\r\nzz01: 00 11", {"[ X] b.vkp"}, {"     - Patch address is invalid!"}}},
       {{"a.vkp", "b.vkp", {{"00001001", "11 BB", "11 CC"}}}}},
  };
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  for (const Case& C : Cases) {
    ProgramDir Prog;
    for (const PatchFile& F : C.Files)
      WriteFile(Prog.Dir / F.Name, F.Text);
    std::vector<std::string> Order = Prog.Listing();
    ASSERT_EQ(C.Files.size(), Order.size());
    for (bool Full : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (Full ? " -f" : ""));
      std::vector<std::string> Patches;
      for (const std::string& Name : Order)
        for (const PatchFile& F : C.Files)
          if (F.Name == Name) {
            Patches.insert(Patches.end(), F.Report.begin(), F.Report.end());
            if (Full)
              Patches.insert(Patches.end(), F.FullOnly.begin(), F.FullOnly.end());
          }
      RunResult R = Check(Prog.Exe, Full, {"fw.ssw"}, Work.Path());
      EXPECT_TRANSCRIPT(FullRun(Patches, ConflictReport(Order, C.Conflicts, Full), Order.size()),
                        R.Out);
    }
  }
}

TEST(CheckTask, PatchArgumentFaultyPatchesAndFirmwareErrors) {
  ProgramDir Prog;
  WriteFile(Prog.Dir / "f.vkp", "1000: AABB 1011\r\n");
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  WriteFile(Work / "fw.raw", Ramp(0x100, 0x10));
  SswBuilder V2;
  V2.Version = 2;
  V2.Add(0x1000, Ramp(0x100, 0x10));
  std::string V2Bytes = V2.Build();
  WriteFile(Work / "v2.ssw", V2Bytes);
  WriteFile(Work / "p.vkp", "1000: 1011 AABB\r\n");
  WriteFile(Work / "q.vkp", "1000: AABB 1011\r\n");
  WriteFile(Work / "-odd.vkp", "1000: 1011 AABB\r\n");
  WriteFile(Work / "r.vkp", "+44140000\r\n0: 1011 AABB\r\n");
  WriteFile(Work / "12345678.vkp", "1000: AABB CCDD\r\n");
  ::mkdir((Work / "sub").c_str(), 0755);
  WriteFile(Work / "sub/bad.vkp", "zz00: 00 11\r\n1000: 1G 22\r\n");

  const std::string RawReport = RawReportHead(256, 0x44140000);
  struct Case {
    std::vector<std::string> Args;
    std::string Report;
    std::vector<std::string> Patches, FullOnly;
    size_t Count;
  } Cases[] = {
      {{"fw.ssw"}, FirmwareReport, {"[ +] f.vkp"}, {}, 1},
      // Beside an SSW firmware a patch whose name reads as a base address is
      // checked (and a note says so).
      {{"fw.ssw", "12345678.vkp"}, FirmwareReport, {"[ ?] 12345678.vkp"},
       {"     [ ?] address: 00001000, firmware: 1011",
        "                               source: AABB",
        "                               result: CCDD"},
       1},
      {{"fw.raw", "44140000", "r.vkp"}, RawReport, {"[ -] r.vkp"}, {}, 1},
      {{"fw.ssw", "1000", "p.vkp"}, FirmwareReport, {"[ -] p.vkp"}, {}, 1},
      {{"fw.ssw", "--", "-odd.vkp"}, FirmwareReport, {"[ -] -odd.vkp"}, {}, 1},
      {{"fw.ssw", "missing.vkp"},
       FirmwareReport,
       {"[ X] missing.vkp"},
       {"     - Error while reading patch!"},
       0},
      {{"fw.ssw", "sub/bad.vkp"},
       FirmwareReport,
       {"[ X] bad.vkp"},
       {"     - Patch address is invalid!", "     - Error in patch data!"},
       1},
      {{"fw.raw", "p.vkp"},
       Lines({"File size:       256", "Firmware address is not defined!"}),
       {},
       {},
       0},
      {{"missing.ssw", "p.vkp"}, Lines({"Cannot open firmware file!"}), {}, {}, 0},
      {{"v2.ssw", "p.vkp"},
       Lines({"File size:       " + std::to_string(V2Bytes.size()), "Firmware format: SSW (BABE)",
              "Unsupported SSW (BABE) version: 2!"}),
       {},
       {},
       0},
  };
  for (const Case& C : Cases) {
    for (bool Full : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(C.Args) + (Full ? " -f" : ""));
      std::string Expected = Head + C.Report + Prompt;
      bool Opened = C.Report == FirmwareReport || C.Report == RawReport;
      if (Opened) {
        std::vector<std::string> Patches = C.Patches;
        if (Full)
          Patches.insert(Patches.end(), C.FullOnly.begin(), C.FullOnly.end());
        Expected = Head + C.Report + Legend + Lines(Patches) + Lines(NoConflicts) + Tail(C.Count);
      }
      RunResult R = Check(Prog.Exe, Full, C.Args, Work.Path());
      EXPECT_TRANSCRIPT(Expected, R.Out);
      EXPECT_EQ(0, R.ExitStatus);
    }
  }
}

// A file of many faulty lines: with -f one line per message, in the order of
// the lines, each ended by CR LF, across runs of one message and messages in
// turn, however many lines the report takes; without -f its "[ X] " line
// alone. The file still counts, and its records take part.
TEST(CheckTask, ManyFaultyLinesAreReportedLineByLine) {
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  std::string Text;
  std::vector<std::string> Messages;
  auto Add = [&](const std::string& Line, std::string_view Message, size_t Count) {
    for (size_t K = 0; K < Count; ++K) {
      Text += Line + "\r\n";
      if (!Message.empty())
        Messages.push_back("     - " + std::string(Message));
    }
  };
  Add(":", "Error in patch!", 5000);
  Add("1000: 1011 AABB", "", 1);
  Add("zz:00 11", "Patch address is invalid!", 2);
  Add("1000: 10 AABB", "Size of source data and result data is not equal!", 3000);
  for (int K = 0; K < 500; ++K) {
    Add("1002: 1G", "Error in patch data!", 1);
    Add("0A", "", 1);  // the new field of the line before
    Add(":", "Error in patch!", 1);
  }
  Add("+1 2", "Firmware address is invalid!", 1);
  Add(":", "", 10);  // after the end of the parse
  WriteFile(Work / "many.vkp", Text);
  ProgramDir Prog;
  for (bool Full : {false, true}) {
    SCOPED_TRACE(Full ? "-f" : "");
    std::vector<std::string> Patches = {"[ X] many.vkp"};
    if (Full)
      Patches.insert(Patches.end(), Messages.begin(), Messages.end());
    RunResult R = Check(Prog.Exe, Full, {"fw.ssw", "many.vkp"}, Work.Path());
    EXPECT_TRANSCRIPT(FullRun(Patches, NoConflicts, 1), R.Out);
    EXPECT_EQ(0, R.ExitStatus);
  }
}

TEST(CheckTask, FolderModeTakesTheVisibleVkpFilesOfItsOwnFolder) {
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  WriteFile(Work / "w.vkp", "1000: AABB CCDD\r\n");  // in the working folder: not read
  WriteFile(Work / "real.txt", "1020: AABB CCDD\r\n");

  // Nothing here is a patch file of the folder.
  ProgramDir Empty;
  WriteFile(Empty.Dir / "c.vkpx", "1000: 1011 AABB\r\n");
  WriteFile(Empty.Dir / "d.vkp.bak", "1000: 1011 AABB\r\n");
  WriteFile(Empty.Dir / ".h.vkp", "1000: 1011 AABB\r\n");
  ::mkdir((Empty.Dir / "e.vkp").c_str(), 0755);
  ASSERT_EQ(0, ::mkfifo((Empty.Dir / "x.vkp").c_str(), 0644));
  RunResult R = Check(Empty.Exe, false, {"fw.ssw"}, Work.Path());
  EXPECT_FALSE(R.TimedOut);
  // Windows folders hold no FIFOs: wine lists one as a file that cannot be
  // read, a faulty patch that is not counted.
  std::vector<std::string> Fifo;
  if (UnderWine())
    Fifo = {"[ X] x.vkp"};
  EXPECT_TRANSCRIPT(FullRun(Fifo, NoConflicts, 0), R.Out);

  // Any letter case of the extension, and a link to a regular file.
  ProgramDir Prog;
  WriteFile(Prog.Dir / "A.VKP", "1000: 1011 AABB\r\n");
  WriteFile(Prog.Dir / "b.Vkp", "1010: AABB 2021\r\n");
  ASSERT_EQ(0, ::symlink((Work / "real.txt").c_str(), (Prog.Dir / "l.vkp").c_str()));
  const std::vector<std::pair<std::string, std::string>> Status = {
      {"A.VKP", "[ -] A.VKP"}, {"b.Vkp", "[ +] b.Vkp"}, {"l.vkp", "[ ?] l.vkp"}};
  std::vector<std::string> Order = Prog.Listing(), Patches;
  ASSERT_EQ(3u, Order.size());
  for (const std::string& Name : Order)
    for (const auto& [File, Line] : Status)
      if (File == Name)
        Patches.push_back(Line);
  R = Check(Prog.Exe, false, {"fw.ssw"}, Work.Path());
  EXPECT_TRANSCRIPT(FullRun(Patches, NoConflicts, 3), R.Out);
}

// The records of all files are compared in address order, whatever file they
// come from; every file's lines still follow the listing, each as if it had
// been checked right after its own load.
TEST(CheckTask, FolderModeReportsEachFileInListingOrder) {
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  ProgramDir Prog;
  const std::vector<PatchFile> Files = {
      {"a.vkp", "10F0: 0001 AABB\r\n1002: 1213 CCDD\r\n", {"[ -] a.vkp"}, {}},
      // Stops at the second record, so the third's "<" stays out of the mark.
      {"b.vkp",
       "1080: 9091 0000\r\n1010: 1111 2021\r\n10FF: 0FFF 0000\r\n1004: AAAA BBBB\r\n",
       {"[ ?] b.vkp"},
       {"     [ -] address: 00001080, size: 00000002",
        "     [ +] address: 00001010, size: 00000002",
        "     [<-] address: 000010FF, size: 00000002",
        "     [ ?] address: 00001004, firmware: 1415",
        "                               source: AAAA",
        "                               result: BBBB"}},
      {"c.vkp", "1030: 4041\r\nzz: 00 11\r\n", {"[ X] c.vkp"},
       {"     - Error in patch!", "     - Patch address is invalid!"}},
      {"d.vkp", "+1000\r\n0040: 1111 5051\r\n", {"[ +] d.vkp"}, {}},
  };
  for (const PatchFile& F : Files)
    WriteFile(Prog.Dir / F.Name, F.Text);
  std::vector<std::string> Order = Prog.Listing();
  ASSERT_EQ(Files.size(), Order.size());
  for (bool Full : {false, true}) {
    SCOPED_TRACE(Full ? "-f" : "");
    std::vector<std::string> Patches;
    for (const std::string& Name : Order)
      for (const PatchFile& F : Files)
        if (F.Name == Name) {
          Patches.insert(Patches.end(), F.Report.begin(), F.Report.end());
          if (Full)
            Patches.insert(Patches.end(), F.FullOnly.begin(), F.FullOnly.end());
        }
    RunResult R = Check(Prog.Exe, Full, {"fw.ssw"}, Work.Path());
    EXPECT_TRANSCRIPT(FullRun(Patches, NoConflicts, Files.size()), R.Out);
  }
}

// A folder as the patch argument: folder mode over that folder, with the
// rules and lines of folder mode, wherever the program itself lies.
TEST(CheckTask, AFolderArgumentIsCheckedInFolderMode) {
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  WriteFile(Work / "fw.raw", Ramp(0x100, 0x10));
  WriteFile(Work / "w.vkp", "1000: AABB CCDD\r\n");  // beside the firmware: not read
  const std::string P = Work / "patches";
  ::mkdir(P.c_str(), 0755);
  WriteFile(P + "/a.vkp", "1000: 1011 AABB\r\n");
  WriteFile(P + "/B.VKP", "1001: 11 CC\r\n");
  WriteFile(P + "/c.vkp", "1020: AABB CCDD\r\nzz: 00 11\r\n");
  WriteFile(P + "/d.txt", "1000: 1011 AABB\r\n");
  WriteFile(P + "/e.vkpx", "1000: 1011 AABB\r\n");
  WriteFile(P + "/.h.vkp", "1000: 1011 AABB\r\n");
  ::mkdir((P + "/sub.vkp").c_str(), 0755);
  WriteFile(P + "/sub.vkp/inner.vkp", "1000: 1011 AABB\r\n");
  ASSERT_EQ(0, ::symlink("patches", (Work / "link").c_str()));
  ASSERT_EQ(0, ::symlink((Work / "w.vkp").c_str(), (P + "/w-link.vkp").c_str()));

  const std::vector<std::string> Patches = {"[ -] a.vkp", "[ -] B.VKP", "[ X] c.vkp",
                                            "[ ?] w-link.vkp"};
  const std::vector<std::string> FullPatches = {
      "[ -] a.vkp",
      "[ -] B.VKP",
      "[ X] c.vkp",
      "     - Patch address is invalid!",
      "[ ?] w-link.vkp",
      "     [ ?] address: 00001000, firmware: 1011",
      "                               source: AABB",
      "                               result: CCDD"};
  auto Conflicts = [](bool Full) {
    return Full ? std::vector<std::string>{"", "Patch conflicts:", "-----", "[1] a.vkp", "[2] B.VKP",
                                           "    00001001: [1] 11 BB", "              [2] 11 CC",
                                           "-----", "[1] a.vkp", "[2] w-link.vkp",
                                           "    00001000: [1] 1011 AABB", "              [2] AABB CCDD",
                                           "-----", "[1] B.VKP", "[2] w-link.vkp",
                                           "    00001001: [1] 11 CC", "              [2] BB DD"}
                : std::vector<std::string>{"", "Patch conflicts:", "-----", "a.vkp", "B.VKP",
                                           "-----", "a.vkp", "w-link.vkp", "-----", "B.VKP",
                                           "w-link.vkp"};
  };
  const std::string RawReport = RawReportHead(256, 0x1000);
  struct Case {
    std::vector<std::string> Args;
    std::string WorkDir, Report;
  } Cases[] = {
      {{"fw.ssw", "patches"}, Work.Path(), FirmwareReport},
      {{"fw.ssw", P}, Work.Path(), FirmwareReport},
      {{"fw.ssw", "link"}, Work.Path(), FirmwareReport},
      {{"../fw.ssw", "."}, P, FirmwareReport},
      {{"fw.raw", "1000", "patches"}, Work.Path(), RawReport},
  };
  for (const Case& C : Cases) {
    for (bool Full : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(C.Args) + (Full ? " -f" : ""));
      RunResult R = Check(TERVIK_EXE, Full, C.Args, C.WorkDir);
      EXPECT_TRANSCRIPT(Head + C.Report + Legend + Lines(Full ? FullPatches : Patches) +
                            Lines(Conflicts(Full)) + Tail(4),
                        R.Out);
      EXPECT_EQ(0, R.ExitStatus);
    }
  }

  // A folder without patch files, and one with only a sub-folder of them.
  ::mkdir((Work / "none").c_str(), 0755);
  ::mkdir((Work / "none/deeper").c_str(), 0755);
  WriteFile(Work / "none/deeper/a.vkp", "1000: 1011 AABB\r\n");
  for (std::string Folder : {"none", "none/deeper/.."}) {
    SCOPED_TRACE(Folder);
    RunResult R = Check(TERVIK_EXE, false, {"fw.ssw", Folder}, Work.Path());
    EXPECT_TRANSCRIPT(FullRun({}, NoConflicts, 0), R.Out);
  }
}

// The listing order of both platforms: the names' UTF-16 code units after
// upper-casing, so "_" (5F) follows "Z" and "[" but comes before "~", a
// letter's case does not count, and "\u00E9" (E9) comes as "\u00C9" before
// "\u00D7". Letters whose capital lower-cases to another letter keep their
// own place: dotless i (131) after "J", long s (17F) after "T", the micro
// sign (B5) before "\u00C0", the title-case digraph (1C5) after the
// lower-case one, which is "\u01C4", final sigma (3C2) after capital tau.
TEST(CheckTask, FolderModeListsInTheOrderOfUpperCasedNames) {
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  const std::vector<std::string> Order = {
      "A.vkp", "a1.vkp", "b.vkp", "J.vkp", "T.vkp", "Z.vkp", "[.vkp", "_x.vkp", "~.vkp",
      "\xC2\xB5.vkp",      // micro sign
      "\xC3\x80.vkp",      // A with grave
      "\xC3\xA9.vkp", "\xC3\x97.vkp",
      "\xC4\xB1.vkp",      // dotless i
      "\xC5\xBF.vkp",      // long s
      "\xC7\x86.vkp",      // dz with caron
      "\xC7\x85.vkp",      // D with small z with caron
      "\xCE\xA4.vkp",      // capital tau
      "\xCF\x82.vkp",      // final sigma
      "\xE4\xB8\x80.vkp"};
  ::mkdir((Work / "p").c_str(), 0755);
  for (size_t K = Order.size(); K-- > 0;)
    WriteFile(Work / ("p/" + Order[K]), "; empty\r\n");
  std::vector<std::string> Patches;
  for (const std::string& Name : Order)
    Patches.push_back("[ -] " + Name);
  RunResult R = Check(TERVIK_EXE, false, {"fw.ssw", "p"}, Work.Path());
  EXPECT_TRANSCRIPT(FullRun(Patches, NoConflicts, Order.size()), R.Out);
  EXPECT_EQ(Order, os::ListFolder(Work / "p/", ".vkp"));
}

// A patch file's name is printed with its control bytes (below 0x20, and
// 0x7F) and its C1 control characters (U+0080 to U+009F, U+009B the
// one-character escape sequence start) as "?", so that it cannot send
// escape codes to the terminal or forge a line; other bytes stay (U+00A0
// and U+00FF, and a lone byte 0x9B that is no UTF-8). Such names cannot
// exist on Windows, so the Linux build runs.
TEST(CheckTask, ControlBytesOfFileNamesArePrintedAsQuestionMarks) {
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  ::mkdir((Work / "p").c_str(), 0755);
  const std::string Esc = "\x1B[2J\x1B[31mred.vkp", Forged = "x\r\n[ +] fake.vkp";
  const std::string Del = "d\x7F.vkp", Utf8 = "\xC3\xBC.vkp";
  WriteFile(Work / ("p/" + Esc), "1000: 10 AA\r\n");
  WriteFile(Work / ("p/" + Forged), "1000: AA 10\r\n");
  WriteFile(Work / ("p/" + Del), "zz: 00 11\r\n");
  WriteFile(Work / ("p/" + Utf8), "1000: 10 BB\r\n");
  RunOptions Options = InDir(Work);
  Options.Native = true;

  RunResult R = testsupport::Run(TERVIK_EXE, {"fw.ssw", "p"}, Options);
  EXPECT_TRANSCRIPT(FullRun({"[ -] ?[2J?[31mred.vkp", "[ X] d?.vkp", "[ +] x??[ +] fake.vkp",
                             "[ -] \xC3\xBC.vkp"},
                            {"", "Patch conflicts:", "-----", "?[2J?[31mred.vkp", "x??[ +] fake.vkp",
                             "-----", "?[2J?[31mred.vkp", "\xC3\xBC.vkp", "-----",
                             "x??[ +] fake.vkp", "\xC3\xBC.vkp"},
                            4),
                    R.Out);

  // The same names as the patch argument; a missing one is not counted.
  const struct {
    std::string Name, Line;
    size_t Count;
  } Single[] = {
      {Esc, "[ -] ?[2J?[31mred.vkp", 1},
      {Forged, "[ +] x??[ +] fake.vkp", 1},
      {"gone\x01.vkp", "[ X] gone?.vkp", 0},
      {"c1\xC2\x9B" "31m\xC2\x85\xC2\x80.vkp", "[ X] c1?31m??.vkp", 0},
      {"near\xC2\xA0\xC3\xBF\xC2.vkp", "[ X] near\xC2\xA0\xC3\xBF\xC2.vkp", 0},
      {"lone\x9B" "31m.vkp", "[ X] lone\x9B" "31m.vkp", 0},
  };
  for (const auto& C : Single) {
    SCOPED_TRACE(::testing::PrintToString(C.Name));
    R = testsupport::Run(TERVIK_EXE, {"fw.ssw", "p/" + C.Name}, Options);
    EXPECT_TRANSCRIPT(FullRun({C.Line}, NoConflicts, C.Count), R.Out);
  }
}

// The one pass over the records in address order gives each record what a
// comparison of that record alone gives, whether the records of the patches
// already stand in address order or not, and with -f keeps the firmware bytes
// of each record that matched neither side.
TEST(CheckRecords, EachRecordGetsWhatItsOwnComparisonGives) {
  TempDir Dir;
  SswBuilder Fw;
  Fw.Add(0x1000, Ramp(0x100, 0x10)).Add(0x1200, Ramp(0x40, 0x80));
  WriteFile(Dir / "fw.ssw", Fw.BuildHashed());
  auto FwByte = [](uint32_t A) -> uint8_t {
    if (A >= 0x1000 && A < 0x1100)
      return uint8_t(0x10 + (A - 0x1000));
    if (A >= 0x1200 && A < 0x1240)
      return uint8_t(0x80 + (A - 0x1200));
    return 0xFF;
  };
  std::string Report;
  os::CaptureConsole(&Report);
  TFwReader Reader;
  Reader.Open(Dir / "fw.ssw", FormatDetect, NoAddress);
  os::CaptureConsole(nullptr);
  ASSERT_EQ("", Reader.ErrorText);

  std::mt19937 Random(11);
  for (int Round = 0; Round < 60; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    const bool Sorted = Round % 2 == 0;
    TPReader Store;
    const int Patches = 1 + int(Random() % 4);
    for (int P = 0; P < Patches; ++P) {
      std::vector<uint32_t> Addresses(1 + Random() % 20);
      for (uint32_t& A : Addresses)
        A = 0xFF0 + Random() % 0x270;
      if (Sorted)
        std::sort(Addresses.begin(), Addresses.end());
      std::string Text;
      for (uint32_t A : Addresses) {
        size_t Size = 1 + Random() % 8;
        std::string Old, New;
        for (size_t K = 0; K < Size; ++K) {
          uint8_t Here = FwByte(A + uint32_t(K));
          uint8_t Other = uint8_t(Random());
          bool OldHere = Random() % 3 != 0, NewHere = !OldHere && Random() % 2;
          char Hex[8];
          std::snprintf(Hex, sizeof Hex, "%02X", OldHere ? Here : Other);
          Old += Hex;
          std::snprintf(Hex, sizeof Hex, "%02X", NewHere ? Here : uint8_t(Other ^ 0x5A));
          New += Hex;
        }
        char Address[16];
        std::snprintf(Address, sizeof Address, "%X", unsigned(A));
        Text += std::string(Address) + ": " + Old + " " + New + "\r\n";
      }
      Store.ParsePatch("p.vkp", Text);
      ASSERT_TRUE(Store.ErrorText.empty()) << Text;
    }
    std::vector<bool> Wanted(size_t(Store.PatchCount()), true);
    if (Patches > 1 && Random() % 2)
      Wanted[Random() % size_t(Patches)] = false;

    for (bool Full : {false, true}) {
      TCheck Check{Reader, Store, Full, {}};
      const std::vector<uint8_t>& FwBytes = Check.Work.Fw;
      TRecordChecks Checks(Store);
      CheckRecords(Check, Wanted, Checks);
      for (int P = 0; P < Store.PatchCount(); ++P) {
        if (!Wanted[size_t(P)])
          continue;
        for (int J = 0; J < Store.RecordCount(P); ++J) {
          SCOPED_TRACE("patch " + std::to_string(P) + ", record " + std::to_string(J));
          TRecordMatch Match;
          CheckRecord(Check, P, J, Match);
          size_t G = Checks.Numbers.FirstOf(P) + size_t(J);
          uint8_t Want = uint8_t((Match.Old ? OldFound : 0) | (Match.New ? NewFound : 0) |
                                 (Match.RangeMark != ' ' ? OutsideMark : 0));
          EXPECT_EQ(Want, Checks.Flags[G]);
          if (Full && !Match.Old && !Match.New) {
            ASSERT_NE(NoFwBytes, Checks.FwSlot[G]);
            EXPECT_IMAGE(std::string(FwBytes.begin(), FwBytes.end()),
                         std::string(Checks.FwBytes[Checks.FwSlot[G]]));
          }
        }
      }
    }
  }
}

// Several patch arguments: one set in command-line order, each file loaded
// as single-patch mode does, each folder's patch files as folder mode does,
// every patch shown by its path as typed in the status lines and the
// conflict report alike, all in one conflict search.
TEST(CheckTask, SeveralPatchArgumentsAreCheckedAsOneSet) {
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  WriteFile(Work / "fw.raw", Ramp(0x100, 0x10));
  WriteFile(Work / "p.vkp", "1000: 1011 AABB\r\n");
  WriteFile(Work / "q.vkp", "1000: AABB 1011\r\n");
  for (std::string Folder : {"a", "b", "e"})
    ::mkdir((Work / Folder).c_str(), 0755);
  WriteFile(Work / "a/x.vkp", "1001: 11 CC\r\n");
  WriteFile(Work / "a/y.vkp", "1020: 3031 0000\r\n");
  WriteFile(Work / "b/x.vkp", "1010: 2021 DDEE\r\n");
  const std::vector<Conflict> Conflicts = {
      {"p.vkp", "q.vkp", {{"00001000", "1011 AABB", "AABB 1011"}}},
      {"p.vkp", "a/x.vkp", {{"00001001", "11 BB", "11 CC"}}},
      {"q.vkp", "a/x.vkp", {{"00001001", "BB 11", "11 CC"}}},
  };
  const std::string RawReport = Lines({"File size:       256", "Firmware format: RAW", "",
                                       "Block in address space: address: 00001000, size: 00000100"});
  const std::string Unreadable = "     - Error while reading patch!";
  struct Case {
    std::vector<std::string> Args;
    std::string Report;
    std::vector<std::string> Order;  // the patches loaded, in order
    std::vector<PatchFile> Lines;
    std::vector<std::string> Err;  // the lines on standard error
  } Cases[] = {
      {{"fw.ssw", "p.vkp", "q.vkp"}, FirmwareReport, {"p.vkp", "q.vkp"},
       {{"", "", {"[ -] p.vkp"}, {}}, {"", "", {"[ +] q.vkp"}, {}}}, {}},
      {{"fw.ssw", "q.vkp", "a", "nosuch/", "b/", "e"}, FirmwareReport,
       {"q.vkp", "a/x.vkp", "a/y.vkp", "b/x.vkp"},
       {{"", "", {"[ +] q.vkp"}, {}}, {"", "", {"[ -] a/x.vkp"}, {}}, {"", "", {"[ -] a/y.vkp"}, {}},
        {"", "", {"[ X] nosuch/"}, {Unreadable}}, {"", "", {"[ -] b/x.vkp"}, {}}},
       {"tervik: nosuch/: No such file or directory",
        "tervik: e: no *.vkp file in this folder"}},
      {{"fw.raw", "1000", "p.vkp", "missing.vkp", "b/x.vkp"}, RawReport, {"p.vkp", "b/x.vkp"},
       {{"", "", {"[ -] p.vkp"}, {}}, {"", "", {"[ X] missing.vkp"}, {Unreadable}},
        {"", "", {"[ -] b/x.vkp"}, {}}},
       {"tervik: missing.vkp: No such file or directory"}},
  };
  for (const Case& C : Cases) {
    for (bool Full : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(C.Args) + (Full ? " -f" : ""));
      std::vector<std::string> Patches;
      for (const PatchFile& F : C.Lines) {
        Patches.insert(Patches.end(), F.Report.begin(), F.Report.end());
        if (Full)
          Patches.insert(Patches.end(), F.FullOnly.begin(), F.FullOnly.end());
      }
      RunResult R = Check(TERVIK_EXE, Full, C.Args, Work.Path());
      EXPECT_TRANSCRIPT(Head + C.Report + Legend + Lines(Patches) +
                            Lines(ConflictReport(C.Order, Conflicts, Full)) + Tail(C.Order.size()),
                        R.Out);
      std::string Err;
      for (const std::string& Line : C.Err)
        Err += Line + "\n";
      EXPECT_TRANSCRIPT(PlatformText(Err), R.Err);
      EXPECT_EQ(0, R.ExitStatus);
    }
  }
}

// The files of one folder named one by one in listing order give the report
// of the folder argument, each name prefixed by the folder as typed.
TEST(CheckTask, AFolderNamedFileByFileReportsAsTheFolderArgument) {
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  ::mkdir((Work / "pp").c_str(), 0755);
  WriteFile(Work / "pp/one.vkp", "1000: 1011 AABB\r\n");
  WriteFile(Work / "pp/Two.vkp", "1001: 11 CC\r\nzz: 00 11\r\n");
  WriteFile(Work / "pp/three.vkp", "1000: AABB CCDD\r\n");
  WriteFile(Work / "pp/four.vkp", "1040: 5051 0000\r\n");
  const std::vector<std::string> Order = os::ListFolder(Work / "pp/", ".vkp");
  ASSERT_EQ(4u, Order.size());
  std::vector<std::string> Named = {"fw.ssw"};
  for (const std::string& Name : Order)
    Named.push_back("pp/" + Name);
  // Each line that names a patch: the name alone, after "[1] " or "[2] ", or
  // after a status mark.
  auto Prefixed = [&](const std::string& Report) {
    std::string Out;
    for (size_t At = 0; At < Report.size();) {
      size_t End = Report.find("\r\n", At);
      std::string Line = Report.substr(At, End - At);
      for (const std::string& Name : Order) {
        size_t Head = Line.size() - std::min(Line.size(), Name.size());
        bool Names = Line.compare(Head, std::string::npos, Name) == 0 &&
                     (Head == 0 || Line.starts_with("[1] ") || Line.starts_with("[2] ") ||
                      (Head == 5 && Line[0] == '['));
        if (Names)
          Line.insert(Head, "pp/");
      }
      Out += Line + "\r\n";
      At = End + 2;
    }
    return Out;
  };
  for (bool Full : {false, true}) {
    SCOPED_TRACE(Full ? "-f" : "");
    RunResult Folder = Check(TERVIK_EXE, Full, {"fw.ssw", "pp"}, Work.Path());
    RunResult Files = Check(TERVIK_EXE, Full, Named, Work.Path());
    ASSERT_NE(std::string::npos, Folder.Out.find("Patch conflicts:\r\n-----")) << Folder.Out;
    EXPECT_TRANSCRIPT(Prefixed(Folder.Out), Files.Out);
  }
}

// A second argument that reads as a base address: beside an SSW firmware,
// which takes none, one that names a file or a folder is checked as a patch
// argument, with a note; beside a RAW firmware it stays the base address,
// and one that also names a file or folder gets a notice. The report is
// as it was but for the patch so checked.
TEST(CheckTask, AnArgumentThatReadsAsABaseAddress) {
  ProgramDir Prog;
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  WriteFile(Work / "12345678.vkp", "1000: 1011 AABB\r\n");
  ::mkdir((Work / "cafe").c_str(), 0755);
  const std::string OwnFolder = "tervik: warning: no *.vkp file in " + ShownFolder(Prog.Dir) +
                                ", tervik's own folder: name the patch folder (tervik fw.ssw .)\n";
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Patches;
    std::string Err;
  } Cases[] = {
      {{"fw.ssw", "12345678.vkp"}, {"[ -] 12345678.vkp"},
       "tervik: 12345678.vkp reads as a base address, but an SSW firmware takes none: it is "
       "checked as a patch\n"},
      {{"fw.ssw", "cafe", "./12345678.vkp"}, {"[ -] ./12345678.vkp"},
       "tervik: cafe reads as a base address, but an SSW firmware takes none: its patches are "
       "checked\ntervik: cafe: no *.vkp file in this folder\n"},
      {{"fw.ssw", "1000"}, {}, OwnFolder},
      {{"fw.ssw", "./12345678.vkp"}, {"[ -] 12345678.vkp"}, ""},
      {{"fw.ssw", "./cafe"}, {},
       "tervik: warning: no *.vkp file in ./cafe: no patch was checked; name the folder that "
       "holds the patches\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    RunResult R = Check(Prog.Exe, false, C.Args, Work.Path());
    EXPECT_TRANSCRIPT(FullRun(C.Patches, NoConflicts, C.Patches.size()), R.Out);
    EXPECT_TRANSCRIPT(PlatformText(C.Err), R.Err);
  }
  // Beside a RAW firmware the argument is the base address, and the notice
  // tells how to have it checked.
  WriteFile(Work / "fw.raw", Ramp(0x100));
  for (const auto& [Patch, Base] : {std::pair{"12345678.vkp", "12345678"}, {"cafe", "0000CAFE"}}) {
    SCOPED_TRACE(Patch);
    RunResult R = Check(Prog.Exe, false, {"fw.raw", Patch, "./12345678.vkp"}, Work.Path());
    EXPECT_NE(std::string::npos,
              R.Out.find("address: " + std::string(Base) + ", size: 00000100\r\n")) << R.Out;
    EXPECT_NE(std::string::npos, R.Out.find("\r\n[<?] 12345678.vkp\r\n")) << R.Out;
    const std::string Name(Patch);
    EXPECT_TRUE(R.Err.starts_with(PlatformText("tervik: " + Name +
                                               " is taken as the base address; write ./" + Name)))
        << R.Err;
  }
}

// Windows' shell leaves wildcards to the program: a patch argument whose
// file-name part holds "*" or "?" stands for the matching names of its
// folder, letter case not mattering, by folder mode's filters and order; a
// pattern that matches nothing is a faulty patch. On Linux the shell has
// expanded them before, and the program takes every argument as it stands.
TEST(CheckTask, WildcardsOfPatchArgumentsOnWindows) {
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  for (std::string Name : {"A.vkp", "b.VKP", "c.txt", "sub/x1.vkp", "sub/X2.vkp", "sub/y.vkp",
                           "sub/x10.vkp"}) {
    ::mkdir((Work / "sub").c_str(), 0755);
    WriteFile(Work / Name, "; empty\r\n");
  }
  ::mkdir((Work / "d.vkp").c_str(), 0755);
  // Each file found holds comments alone: the warning of no patch data.
  const std::string NoData =
      "tervik: warning: A.vkp: no patch data in the file (only comments and blank lines)\n"
      "tervik: warning: b.VKP: no patch data in the file (only comments and blank lines)\n"
      "tervik: warning: sub/x1.vkp: no patch data in the file (only comments and blank lines)\n"
      "tervik: warning: sub/X2.vkp: no patch data in the file (only comments and blank lines)\n";
  std::vector<std::string> Patches = {"[ X] *.vkp", "[ X] sub/X?.vkp", "[ X] zz*.vkp",
                                      "[ X] nosuch/x*.vkp"};
  std::string Err = "tervik: *.vkp: No such file or directory\n"
                    "tervik: sub/X?.vkp: No such file or directory\n";
  size_t Count = 0;
  if (UnderWine()) {
    Patches = {"[ -] A.vkp",       "[ -] b.VKP",   "[ -] sub/x1.vkp",
               "[ -] sub/X2.vkp",  "[ X] zz*.vkp", "[ X] nosuch/x*.vkp"};
    Err = NoData;
    Count = 4;
  }
  // A pattern that matches nothing names no file, as it does for a shell
  // that leaves it as it stands.
  Err += "tervik: zz*.vkp: No such file or directory\n"
         "tervik: nosuch/x*.vkp: No such file or directory\n";
  RunResult R = Check(TERVIK_EXE, false, {"fw.ssw", "*.vkp", "sub/X?.vkp", "zz*.vkp",
                                          "nosuch/x*.vkp"}, Work.Path());
  EXPECT_TRANSCRIPT(FullRun(Patches, NoConflicts, Count), R.Out);
  EXPECT_TRANSCRIPT(PlatformText(Err), R.Err);

  // Windows drops the dots and blanks that end a name, so "a.vkp." opens
  // a.vkp: a pattern that ends so matches as the name would.
  Patches = {"[ X] *.VKP.", "[ X] sub/x?.vkp . "};
  Err = "tervik: *.VKP.: No such file or directory\n"
        "tervik: sub/x?.vkp . : No such file or directory\n";
  Count = 0;
  if (UnderWine()) {
    Patches = {"[ -] A.vkp", "[ -] b.VKP", "[ -] sub/x1.vkp", "[ -] sub/X2.vkp"};
    Err = NoData;
    Count = 4;
  }
  R = Check(TERVIK_EXE, false, {"fw.ssw", "*.VKP.", "sub/x?.vkp . "}, Work.Path());
  EXPECT_TRANSCRIPT(FullRun(Patches, NoConflicts, Count), R.Out);
  EXPECT_TRANSCRIPT(PlatformText(Err), R.Err);
}

// With several patch arguments the lines on standard error come in their
// place among the status lines, each after the report's lines before it
// (seen where both streams go to one file): a folder without patch files,
// as typed; the cause of a file that cannot be read; a file named again,
// which is checked once and so does not conflict with itself.
TEST(CheckTask, NoticesComeInTheirPlaceAmongThePatches) {
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  WriteFile(Work / "p.vkp", "1000: 1011 AABB\r\n");
  WriteFile(Work / "q.vkp", "1000: AABB 1011\r\n");
  ::mkdir((Work / "e").c_str(), 0755);
  auto Err = [](const std::string& Line) { return PlatformText("tervik: " + Line + "\n"); };
  const std::string Pair = Lines({"", "Patch conflicts:", "-----"});
  struct Case {
    std::vector<std::string> Args;
    std::string Patches;  // status lines and notices, as they come
    std::string Conflicts;
    size_t Count;
  } Cases[] = {
      {{"fw.ssw", "p.vkp", "e", "q.vkp"},
       Lines({"[ -] p.vkp"}) + Err("e: no *.vkp file in this folder") + Lines({"[ +] q.vkp"}),
       Pair + Lines({"p.vkp", "q.vkp"}), 2},
      {{"fw.ssw", "nosuch.vkp", "p.vkp"},
       Lines({"[ X] nosuch.vkp"}) + Err("nosuch.vkp: No such file or directory") +
           Lines({"[ -] p.vkp"}),
       Lines(NoConflicts), 1},
      {{"fw.ssw", "q.vkp", "./q.vkp", "."},
       Lines({"[ +] q.vkp"}) + Err("./q.vkp: the same file as q.vkp, checked once") +
           Lines({"[ -] ./p.vkp"}) + Err("./q.vkp: the same file as q.vkp, checked once"),
       Pair + Lines({"q.vkp", "./p.vkp"}), 2},
      // A folder named again is one notice in place of its files.
      {{"fw.ssw", ".", "e", "./", "q.vkp", "."},
       Lines({"[ -] ./p.vkp", "[ +] ./q.vkp"}) + Err("e: no *.vkp file in this folder") +
           Err("./: the same folder as ., checked once") +
           Err("q.vkp: the same file as ./q.vkp, checked once") +
           Err(".: the same folder as ., checked once"),
       Pair + Lines({"./p.vkp", "./q.vkp"}), 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    RunOptions Options = InDir(Work);
    Options.ErrIntoOut = true;
    RunResult R = testsupport::Run(TERVIK_EXE, C.Args, Options);
    EXPECT_TRANSCRIPT(Head + FirmwareReport + Legend + C.Patches + C.Conflicts + Tail(C.Count),
                      R.Out);
    EXPECT_EQ(0, R.ExitStatus);
    Check(TERVIK_EXE, false, C.Args, Work.Path());  // the JSON agrees
  }
}

// A patch folder that cannot be listed is no empty folder: standard error
// gives the cause, in its place, and the JSON report a folder object.
TEST(CheckTask, AFolderThatCannotBeListedSaysWhy) {
  if (UnderWine())
    GTEST_SKIP() << "the run as another user needs a wine prefix of its own";
  if (!NobodyCanRun(TERVIK_EXE))
    GTEST_SKIP() << "nobody cannot run " << TERVIK_EXE << " (a folder on its path is closed)";
  TempDir Work;
  ::chmod(Work.Path().c_str(), 0755);
  WriteFile(Work / "fw.ssw", Firmware);
  WriteFile(Work / "p.vkp", "1000: 1011 AABB\r\n");
  for (std::string Folder : {"locked", "prog"})
    ::mkdir((Work / Folder).c_str(), 0755);
  WriteFile(Work / "locked/q.vkp", "1000: AABB 1011\r\n");
  WriteFile(Work / "prog/q.vkp", "1000: AABB 1011\r\n");
  CopyExecutable(TERVIK_EXE, Work / "prog/tervik");
  ::chmod((Work / "locked").c_str(), 0);
  ::chmod((Work / "prog").c_str(), 0311);  // the program runs, its folder cannot be read
  const std::string Own = Work / "prog/";
  const std::string Denied = "Permission denied";
  struct Case {
    std::vector<std::string> Args;
    std::string Report;  // status lines and notices, as they come
    size_t Count;
    std::string Folder;  // the folder the JSON report names
  } Cases[] = {
      {{"fw.ssw", "locked"}, "tervik: cannot list locked: " + Denied + "\n", 0, "locked"},
      {{"fw.ssw", "locked/"}, "tervik: cannot list locked/: " + Denied + "\n", 0, "locked/"},
      {{"fw.ssw", "p.vkp", "locked", "p.vkp"},
       Lines({"[ -] p.vkp"}) + "tervik: cannot list locked: " + Denied + "\n" +
           "tervik: p.vkp: the same file as p.vkp, checked once\n",
       1, "locked"},
      {{"fw.ssw"}, "tervik: cannot list " + Own + ": " + Denied + "\n", 0, Own},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    const std::string Exe = C.Args.size() == 1 ? Work / "prog/tervik" : TERVIK_EXE;
    RunOptions Options = InDir(Work);
    Options.ErrIntoOut = Options.Unprivileged = true;
    RunResult R = testsupport::Run(Exe, C.Args, Options);
    EXPECT_TRANSCRIPT(Head + FirmwareReport + Legend + C.Report + Lines(NoConflicts) +
                          Tail(C.Count),
                      R.Out);
    EXPECT_EQ(0, R.ExitStatus);
    std::vector<std::string> Args = C.Args;
    Args.insert(Args.begin(), "--json");
    Options.ErrIntoOut = false;
    RunResult J = testsupport::Run(Exe, Args, Options);
    EXPECT_NE(std::string::npos,
              J.Out.find("{\"type\":\"folder\",\"path\":\"" + C.Folder + "\",\"cause\":\"" +
                         Denied + "\"}\n"))
        << J.Out;
    EXPECT_EQ(1, J.ExitStatus);
    KeepForSchemaTest(J.Out);
  }
}

namespace {

// The JSON warning object of a patch file: Code, Path, Line (0: none),
// Message.
std::string WarningObject(const std::string& Code, const std::string& Path, int Line,
                          const std::string& Message) {
  auto Escaped = [](const std::string& Text) {
    std::string Out;
    for (char C : Text)
      Out += C == '"' || C == '\\' ? std::string(1, '\\') + C : std::string(1, C);
    return Out;
  };
  return "{\"type\":\"warning\",\"code\":\"" + Code + "\",\"path\":\"" + Escaped(Path) + "\"" +
         (Line ? ",\"line\":" + std::to_string(Line) : "") + ",\"message\":\"" +
         Escaped(Message) + "\"}\n";
}

}  // namespace

// A patch file whose text is not what it looks like, one that reaches
// outside the firmware, a check of no patch: the report stays as it was,
// standard error gets the warning (after the status line, in one stream),
// the JSON report a warning object, and --json exits 1.
TEST(CheckTask, WarningsBesideTheStatusLines) {
  ProgramDir Prog;
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  ::mkdir((Work / "none").c_str(), 0755);
  const std::string Files[][2] = {
      {"empty.vkp", ""},
      {"comments.vkp", "; only a comment\r\n"},
      {"nulbyte.vkp", std::string("\0" "1000: 1011 AABB\r\n", 18)},
      {"u16.vkp", std::string("\xFF\xFE" "1\0" "0\0" "0\0" "0\0" ":\0" " \0" "1\0" "0\0", 18)},
      {"bom.vkp", "\xEF\xBB\xBF; bigger font\r\n1000: 1011 AABB\r\n"},
      {"odd.vkp", "1000: 101 AAB\r\n"},
      {"long.vkp", "000001000: 1011 AABB\r\n"},
      {"out.vkp", "10FF: 0FFF AABB\r\n"},
  };
  for (const auto& [Name, Text] : Files)
    WriteFile(Work / Name, Text);
  const std::string Outside = " outside the firmware's blocks, where the check reads FF: the "
                              "status shown cannot be told exactly; make sure the patch is meant "
                              "for this firmware";
  struct TWarning {
    std::string Code;
    int Line;
    std::string Message;
  };
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Patches;  // the status lines, as without a warning
    std::vector<TWarning> Warnings;    // in order; the path is the patch argument
  } Cases[] = {
      {{"fw.ssw", "empty.vkp"}, {"[ -] empty.vkp"},
       {{"no-patch-data", 0, "empty.vkp: no patch data in the file (it is empty)"}}},
      {{"fw.ssw", "comments.vkp"}, {"[ -] comments.vkp"},
       {{"no-patch-data", 0,
         "comments.vkp: no patch data in the file (only comments and blank lines)"}}},
      {{"fw.ssw", "nulbyte.vkp"}, {"[ -] nulbyte.vkp"},
       {{"no-patch-data", 0, "nulbyte.vkp: no patch data in the file (it begins with a NUL byte)"},
        {"nul-byte", 1,
         "nulbyte.vkp: line 1: a NUL byte ends the text here: the 18 bytes from it to the end of the "
         "file are not read"}}},
      {{"fw.ssw", "u16.vkp"}, {"[ X] u16.vkp"},
       {{"utf16-text", 0,
         "u16.vkp: the file is UTF-16 text (little-endian, with a byte-order mark), which this "
         "tool cannot read: save it as ANSI or UTF-8"}}},
      {{"fw.ssw", "bom.vkp"}, {"[ X] bom.vkp"},
       {{"utf8-bom", 1,
         "bom.vkp: line 1: the file was saved with a UTF-8 byte-order mark, which is read as "
         "text of line 1: save it without the mark (UTF-8 without BOM, or ANSI)"}}},
      {{"fw.ssw", "odd.vkp"}, {"[ -] odd.vkp"},
       {{"odd-hex-digits", 1,
         "odd.vkp: line 1: the old data \"101\" and the new data \"AAB\" have an odd number of "
         "hex digits: the last one is dropped, so the record is 1 byte"}}},
      {{"fw.ssw", "long.vkp"}, {"[<?] long.vkp"},
       {{"address-too-long", 1,
         "long.vkp: line 1: the address \"000001000\" has 9 characters: only its first 8 count "
         "(00000100)"},
        {"outside-address-space", 0, "long.vkp: the record at 00000100 lies" + Outside}}},
      {{"fw.ssw", "out.vkp"}, {"[<-] out.vkp"},
       {{"outside-address-space", 0, "out.vkp: the record at 000010FF lies" + Outside}}},
      {{"fw.ssw", "none"}, {},
       {{"no-patches", 0,
         "no *.vkp file in none: no patch was checked; name the folder that holds the patches"}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    std::string Err, Objects;
    for (const TWarning& W : C.Warnings) {
      Err += "tervik: warning: " + W.Message + "\n";
      Objects += WarningObject(W.Code, C.Args[1], W.Line, W.Message);
    }
    RunResult R = Check(Prog.Exe, false, C.Args, Work.Path());
    EXPECT_TRANSCRIPT(FullRun(C.Patches, NoConflicts, C.Patches.size()), R.Out);
    EXPECT_TRANSCRIPT(PlatformText(Err), R.Err);
    std::vector<std::string> Args = C.Args;
    Args.insert(Args.begin(), "--json");
    RunResult J = testsupport::Run(Prog.Exe, Args, InDir(Work));
    EXPECT_EQ(Objects, JsonWarningLines(J.Out));
    EXPECT_EQ(1, J.ExitStatus);
    // The warnings stand after their patch's object, before the summary.
    EXPECT_LT(J.Out.find("{\"type\":\"warning\""), J.Out.find("{\"type\":\"summary\""));
    KeepForSchemaTest(J.Out);
  }
  // In one stream, each warning comes right after the status line of its patch.
  RunOptions Options = InDir(Work);
  Options.ErrIntoOut = true;
  RunResult R = testsupport::Run(Prog.Exe, {"fw.ssw", "empty.vkp", "odd.vkp"}, Options);
  EXPECT_NE(std::string::npos,
            R.Out.find("[ -] empty.vkp\r\n" +
                       PlatformText("tervik: warning: empty.vkp: no patch data in the file (it "
                                    "is empty)\n") +
                       "[ -] odd.vkp\r\n"))
      << R.Out;
}

// A file that warns on more lines than a report lists one by one: the first
// 1000 warnings as ever, then one that counts the rest, so that a machine-made
// file of millions of such lines costs no memory per line and loses nothing.
// A file of exactly 1000 lists them all.
TEST(CheckTask, AFileOfManyWarningsListsTheFirstThousandAndCountsTheRest) {
  ProgramDir Prog;
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  const std::string Line = "1000: 101 AAB\r\n";
  const std::string Odd = ": the old data \"101\" and the new data \"AAB\" have an odd number of hex "
                          "digits: the last one is dropped, so the record is 1 byte";
  for (const int Lines : {1000, 1003}) {
    SCOPED_TRACE(Lines);
    std::string Text;
    for (int I = 0; I < Lines; ++I)
      Text += Line;
    WriteFile(Work / "many.vkp", Text);
    std::string Err, Objects;
    for (int I = 1; I <= 1000; ++I) {
      const std::string Message = "many.vkp: line " + std::to_string(I) + Odd;
      Err += "tervik: warning: " + Message + "\n";
      Objects += WarningObject("odd-hex-digits", "many.vkp", I, Message);
    }
    if (Lines > 1000) {
      const std::string More = "many.vkp: and 3 more warnings not listed (only the first 1000 of a file are)";
      Err += "tervik: warning: " + More + "\n";
      Objects += "{\"type\":\"warning\",\"code\":\"more-warnings\",\"path\":\"many.vkp\",\"count\":3,"
                 "\"message\":\"" + More + "\"}\n";
    }
    RunResult R = Check(Prog.Exe, false, {"fw.ssw", "many.vkp"}, Work.Path());
    EXPECT_TRANSCRIPT(FullRun({"[ -] many.vkp"}, NoConflicts, 1), R.Out);
    EXPECT_TRANSCRIPT(PlatformText(Err), R.Err);
    RunResult J = testsupport::Run(Prog.Exe, {"--json", "fw.ssw", "many.vkp"}, InDir(Work));
    EXPECT_EQ(Objects, JsonWarningLines(J.Out));
    EXPECT_EQ(1, J.ExitStatus);
    KeepForSchemaTest(J.Out);
  }
}

// Beside a check of no patch: tervik's own folder named in the warning; a
// missing folder argument shown as typed ("nosuch/", whose file-name part
// is empty).
TEST(CheckTask, NoPatchAndAMissingFolder) {
  ProgramDir Prog;
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  RunResult R = Check(Prog.Exe, false, {"fw.ssw"}, Work.Path());
  EXPECT_TRANSCRIPT(FullRun({}, NoConflicts, 0), R.Out);
  const std::string Own = "no *.vkp file in " + ShownFolder(Prog.Dir) +
                          ", tervik's own folder: name the patch folder (tervik fw.ssw .)";
  EXPECT_TRANSCRIPT(PlatformText("tervik: warning: " + Own + "\n"), R.Err);
  RunResult J = testsupport::Run(Prog.Exe, {"--json=-", "fw.ssw"}, InDir(Work));
  EXPECT_EQ(WarningObject("no-patches", ShownFolder(Prog.Dir), 0, Own), JsonWarningLines(J.Out));
  EXPECT_EQ(1, J.ExitStatus);
  KeepForSchemaTest(J.Out);

  R = Check(Prog.Exe, false, {"fw.ssw", "nosuch/"}, Work.Path());
  EXPECT_TRANSCRIPT(FullRun({"[ X] nosuch/"}, NoConflicts, 0), R.Out);
}

// The check task is a function of its options: run in this process, with no
// command line and no console lines of the reader, it hands its events to
// the report it is given (here the JSON report, into a string).
TEST(CheckTask, RunsInProcessFromItsOptions) {
  TempDir Work;
  WriteFile(Work / "fw.ssw", Firmware);
  WriteFile(Work / "p.vkp", "1000: 1011 AABB\r\n");
  WriteFile(Work / "q.vkp", "1000: AABB 1011\r\n");
  TRunOptions Run;
  Run.Arguments = {Work / "fw.ssw", Work / "p.vkp", Work / "q.vkp"};
  Run.Needs = TReportNeeds{false, true};
  std::string Out, Console;
  TJsonReport Json([&](std::string_view Piece) { Out.append(Piece); }, false);
  os::CaptureConsole(&Console);
  CheckTask(Run, Json);
  os::CaptureConsole(nullptr);
  Json.Flush();
  EXPECT_EQ("", Console);
  const std::string P = PrintableName(Work / "p.vkp"), Q = PrintableName(Work / "q.vkp");
  for (const std::string& Piece :
       {"\"index\":0,\"name\":\"" + P + "\",\"path\":\"" + P + "\",\"status\":\"not-set\"",
        "\"index\":1,\"name\":\"" + Q + "\",\"path\":\"" + Q + "\",\"status\":\"set\"",
        "{\"type\":\"conflict\",\"first\":{\"index\":0,\"name\":\"" + P +
            "\"},\"second\":{\"index\":1,\"name\":\"" + Q + "\"}}",
        std::string("\"type\":\"summary\",\"patches\":2,\"set\":1,\"not_set\":1,")})
    EXPECT_NE(std::string::npos, Out.find(Piece)) << Piece << "\n" << Out;
}
