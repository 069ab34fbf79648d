// End-to-end transcripts of tervik --apply=FILE and --undo=FILE: a success
// with its file, the round trip through the built program, every refusal
// after the check, the command lines refused before it, and the JSON report.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Sha256.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

const std::string Head = std::string(TervikBanner) + Lines({"TASK: checking patch(es)...", ""});
const std::string Prompt(TervikPrompt);

// A RAW firmware of 0x400 bytes at 0x44140000: bytes 00, 01, ... FF, 00, ...
const std::string Stock = Ramp(0x400);
const std::string RawHead = RawReportHead(0x400, 0x44140000) + std::string(TervikLegend);

std::string Sha256Of(const std::string& Bytes) {
  TSha256 Sha;
  Sha.Update(Bytes.data(), Bytes.size());
  return TSha256::Hex(Sha.Finish());
}

// A folder with the firmware fw.raw and the patches of the sample set:
// p.vkp not set (10: 10 to AA), q.vkp set (20 holds 20), r.vkp not set and
// adjacent to p (11-12).
struct TApplyFolder {
  TempDir Dir;
  TApplyFolder() {
    WriteFile(Dir / "fw.raw", Stock);
    WriteFile(Dir / "p.vkp", "; p\r\n+44140000\r\n0010: 10 AA\r\n");
    WriteFile(Dir / "q.vkp", "44140020: 1F 20\r\n");
    WriteFile(Dir / "r.vkp", "44140011: 1112 BBCC\r\n");
  }
  RunResult Run(const std::vector<std::string>& Args) const {
    return testsupport::Run(TERVIK_EXE, Args, InDir(Dir));
  }
};

std::string Patched(std::string Image, const std::vector<std::pair<size_t, std::string>>& Bytes) {
  for (const auto& [At, Text] : Bytes)
    Image.replace(At, Text.size(), Text);
  return Image;
}

std::string WrittenLines(const std::string& Path, const std::string& Image, bool Apply, int Written,
                         int InPlace) {
  return Lines({"", "Image written:   " + Path, "Base address:    44140000",
                "Image size:      " + std::to_string(Image.size()),
                std::string(Apply ? "Patches written: " : "Patches undone:  ") + std::to_string(Written),
                std::string(Apply ? "Already set:     " : "Already not set: ") + std::to_string(InPlace),
                "SHA-256:         " + Sha256Of(Image),
                std::string("Checked again:   ") + (Apply ? "every patch set" : "no patch set") +
                    ", every other byte as in the firmware",
                "", "TASK DONE."});
}

TEST(ApplyRun, AppliesTheNotSetPatchesAndChecksTheResultAgain) {
  TApplyFolder F;
  RunResult R = F.Run({"--apply=new.raw", "fw.raw", "44140000", "p.vkp", "q.vkp", "r.vkp"});
  const std::string Image = Patched(Stock, {{0x10, "\xAA"}, {0x11, "\xBB\xCC"}});
  EXPECT_TRANSCRIPT(Head + RawHead +
                        Lines({"[ -] p.vkp", "[ +] q.vkp", "[ -] r.vkp", "", "Patch conflicts: NOT FOUND.",
                               "", "Patches: 3"}) +
                        WrittenLines("new.raw", Image, true, 2, 1) + Prompt,
                    R.Out);
  EXPECT_EQ("", R.Err);
  EXPECT_EQ(0, R.ExitStatus);
  EXPECT_IMAGE(Image, ReadFile(F.Dir / "new.raw"));
  EXPECT_IMAGE(Stock, ReadFile(F.Dir / "fw.raw"));
  EXPECT_EQ(std::vector<std::string>{}, DotEntries(F.Dir.Path()));
}

// Apply, check the result with its base address (every patch set), undo
// (the firmware byte for byte), apply where every patch is set (the input
// unchanged).
TEST(ApplyRun, ARoundThroughTheProgram) {
  TApplyFolder F;
  ASSERT_EQ(0, F.Run({"--apply=new.raw", "fw.raw", "44140000", "p.vkp", "q.vkp", "r.vkp"}).ExitStatus);
  RunResult Check = F.Run({"new.raw", "44140000", "p.vkp", "q.vkp", "r.vkp"});
  EXPECT_NE(std::string::npos, Check.Out.find(Lines({"[ +] p.vkp", "[ +] q.vkp", "[ +] r.vkp"})));
  RunResult Undo = F.Run({"--undo=back.raw", "new.raw", "44140000", "p.vkp", "r.vkp"});
  EXPECT_EQ(0, Undo.ExitStatus) << Undo.Err;
  EXPECT_NE(std::string::npos, Undo.Out.find(WrittenLines("back.raw", Stock, false, 2, 0)));
  EXPECT_IMAGE(Stock, ReadFile(F.Dir / "back.raw"));
  RunResult Again = F.Run({"--apply=again.raw", "new.raw", "44140000", "p.vkp", "q.vkp", "r.vkp"});
  EXPECT_EQ(0, Again.ExitStatus);
  EXPECT_NE(std::string::npos, Again.Out.find("Patches written: 0\r\nAlready set:     3\r\n"));
  EXPECT_IMAGE(ReadFile(F.Dir / "new.raw"), ReadFile(F.Dir / "again.raw"));
}

// OUT is the RAW export's kind of output: a link under the name is
// replaced, never written through, and a file replaced keeps its mode.
TEST(ApplyRun, ALinkUnderTheNameIsReplacedAndAFileKeepsItsMode) {
  if (UnderWine())
    GTEST_SKIP() << "Unix links and modes";
  TApplyFolder F;
  WriteFile(F.Dir / "kept.raw", "kept");
  ASSERT_EQ(0, ::symlink("kept.raw", (F.Dir / "link.raw").c_str()));
  WriteFile(F.Dir / "mode.raw", "old");
  ASSERT_EQ(0, ::chmod((F.Dir / "mode.raw").c_str(), 0640));
  const std::string Image = Patched(Stock, {{0x10, "\xAA"}});
  for (const char* Name : {"link.raw", "mode.raw"}) {
    SCOPED_TRACE(Name);
    RunResult R = F.Run({std::string("--apply=") + Name, "fw.raw", "44140000", "p.vkp"});
    EXPECT_EQ(0, R.ExitStatus) << R.Err;
    struct stat St = {};
    ASSERT_EQ(0, ::lstat((F.Dir / Name).c_str(), &St));
    EXPECT_TRUE(S_ISREG(St.st_mode));
    EXPECT_IMAGE(Image, ReadFile(F.Dir / Name));
  }
  EXPECT_EQ("kept", ReadFile(F.Dir / "kept.raw"));
  struct stat St = {};
  ASSERT_EQ(0, ::stat((F.Dir / "mode.raw").c_str(), &St));
  EXPECT_EQ(0640u, St.st_mode & 07777);
}

// An SSW firmware gives the image of its address space, gaps of 0xFF
// included, as -c does; an existing file under the name is replaced.
TEST(ApplyRun, AnSswFirmwareGivesTheImageOfItsAddressSpace) {
  TempDir Dir;
  const std::string Ssw =
      SswBuilder(3, std::nullopt, 2, {{0x1000, Ramp(0x100, 0x10)}, {0x3000, Ramp(0x100, 0x80)}}).Build();
  WriteFile(Dir / "fw.ssw", Ssw);
  WriteFile(Dir / "p.vkp", "3000: 8081 0102\r\n");
  WriteFile(Dir / "out.raw", "old");
  // Undo of a patch that is not set leaves it as it is: the image of the
  // firmware.
  RunResult R = testsupport::Run(TERVIK_EXE, {"fw.ssw", "--undo=out.raw", "p.vkp"}, InDir(Dir));
  EXPECT_EQ(0, R.ExitStatus) << R.Err;
  EXPECT_NE(std::string::npos, R.Out.find("Patches undone:  0\r\nAlready not set: 1\r\n"));
  EXPECT_IMAGE(Ramp(0x100, 0x10) + Fill(0x1F00, 0xFF) + Ramp(0x100, 0x80), ReadFile(Dir / "out.raw"));
  R = testsupport::Run(TERVIK_EXE, {"fw.ssw", "--apply=out.raw", "p.vkp"}, InDir(Dir));
  const std::string Image = Ramp(0x100, 0x10) + Fill(0x1F00, 0xFF) + "\x01\x02" + Ramp(0xFE, 0x82);
  EXPECT_EQ(0, R.ExitStatus) << R.Err;
  EXPECT_IMAGE(Image, ReadFile(Dir / "out.raw"));
  EXPECT_NE(std::string::npos, R.Out.find("Base address:    00001000\r\nImage size:      8448\r\n"));
}

struct TRefusalCase {
  const char* Name;
  std::vector<std::string> Args;
  std::vector<std::string> Status;   // the status lines to "Patches: N"
  std::vector<std::string> Reasons;  // the lines after "Cannot ..., nothing written:"
  std::string Err;                   // the first line on standard error
};

TEST(ApplyRun, EveryRefusalAfterTheCheckIsListedAndNothingIsWritten) {
  TApplyFolder F;
  WriteFile(F.Dir / "bad.vkp", "44140010: 10\r\n");
  WriteFile(F.Dir / "nf.vkp", "44140010: 55 66\r\n");
  WriteFile(F.Dir / "out.vkp", "441403FF: FF00 0000\r\n");
  WriteFile(F.Dir / "same.vkp", "44140010: 10 10\r\n");
  WriteFile(F.Dir / "self.vkp", "44140030: 3031 0000\r\n44140031: 31 22\r\n");
  WriteFile(F.Dir / "p2.vkp", "44140010: 10 BB\r\n");
  WriteFile(F.Dir / "q2.vkp", "4414001F: 1F20 1F20\r\n");
  WriteFile(F.Dir / "long.vkp", "4414001000: 10 AA\r\n");
  ASSERT_EQ(0, ::mkdir((F.Dir / "empty").c_str(), 0755));
  const std::string Off = "; leave it off the command line";
  const TRefusalCase Cases[] = {
      {"faulty", {"--apply=o.raw", "fw.raw", "44140000", "bad.vkp", "p.vkp"},
       {"[ X] bad.vkp", "[ -] p.vkp", "", "Patch conflicts: NOT FOUND.", "", "Patches: 2"},
       {"bad.vkp: faulty patch file; mend it, or leave it off the command line"},
       "cannot apply: bad.vkp: faulty patch file; mend it, or leave it off the command line"},
      {"unreadable", {"--apply=o.raw", "fw.raw", "44140000", "p.vkp", "gone.vkp"},
       {"[ -] p.vkp", "[ X] gone.vkp", "", "Patch conflicts: NOT FOUND.", "", "Patches: 1"},
       {"gone.vkp: the patch file cannot be read" + Off},
       "gone.vkp: No such file or directory"},
      {"not found and outside", {"--apply=o.raw", "fw.raw", "44140000", "nf.vkp", "out.vkp"},
       {"[ ?] nf.vkp", "[<?] out.vkp", "", "Patch conflicts: NOT FOUND.", "", "Patches: 2"},
       {"nf.vkp: patch data not found in the firmware" + Off,
        "out.vkp: patch data not found in the firmware" + Off,
        "out.vkp: reaches outside the firmware's address space" + Off},
       "cannot apply: nf.vkp: patch data not found in the firmware" + Off +
           " (and 2 more reasons in the report)"},
      {"no change", {"--undo=o.raw", "fw.raw", "44140000", "same.vkp"},
       {"[ -] same.vkp", "", "Patch conflicts: NOT FOUND.", "", "Patches: 1"},
       {"same.vkp: changes no byte, so it can never be set" + Off},
       "cannot undo: same.vkp: changes no byte, so it can never be set" + Off},
      {"own records", {"--apply=o.raw", "fw.raw", "44140000", "self.vkp"},
       {"[ -] self.vkp", "", "Patch conflicts: NOT FOUND.", "", "Patches: 1"},
       {"self.vkp: two of its records write different bytes to 44140031; mend the patch, or leave it off the command line"},
       "cannot apply: self.vkp: two of its records write different bytes to 44140031; mend the patch, or leave it off the command line"},
      {"conflict", {"--apply=o.raw", "fw.raw", "44140000", "p.vkp", "p2.vkp", "r.vkp"},
       {"[ -] p.vkp", "[ -] p2.vkp", "[ -] r.vkp", "", "Patch conflicts:", "-----", "p.vkp", "p2.vkp", "", "Patches: 3"},
       {"p.vkp and p2.vkp: both write 44140010, with different bytes; leave one of them off the command line"},
       "cannot apply: p.vkp and p2.vkp: both write 44140010, with different bytes; leave one of them off the command line"},
      {"undo of two patches on one byte", {"--undo=o.raw", "fw.raw", "44140000", "q.vkp", "q2.vkp"},
       {"[ +] q.vkp", "[ -] q2.vkp", "", "Patch conflicts:", "-----", "q.vkp", "q2.vkp", "", "Patches: 2"},
       {"q2.vkp: changes no byte, so it can never be set" + Off,
        "q.vkp and q2.vkp: both change 44140020; undo them one at a time, leaving the other off the command line"},
       "cannot undo: q2.vkp: changes no byte, so it can never be set" + Off + " (and 1 more reason in the report)"},
      {"a folder without patches", {"--apply=o.raw", "fw.raw", "44140000", "p.vkp", "empty"},
       {"[ -] p.vkp", "", "Patch conflicts: NOT FOUND.", "", "Patches: 1"},
       {"empty: no patch from this folder; mend it, or leave it off the command line"},
       "empty: no *.vkp file in this folder"},
      {"a warning about a patch text", {"--apply=o.raw", "fw.raw", "44140000", "long.vkp"},
       {"[ -] long.vkp", "", "Patch conflicts: NOT FOUND.", "", "Patches: 1"},
       {"long.vkp: the patch has a warning (see it above); mend it, or leave it off the command line"},
       "warning: long.vkp: line 1: the address \"4414001000\" has 10 characters: only its first 8 count (44140010)"},
      {"the one folder without patches", {"--apply=o.raw", "fw.raw", "44140000", "empty"},
       {"", "Patch conflicts: NOT FOUND.", "", "Patches: 0"},
       {"empty: no patch from this folder; mend it, or leave it off the command line"},
       "cannot apply: empty: no patch from this folder; mend it, or leave it off the command line"},
  };
  for (const TRefusalCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    RunResult R = F.Run(C.Args);
    std::vector<std::string> Tail = C.Status;
    Tail.insert(Tail.end(), {"", std::string("Cannot ") + (C.Args[0][2] == 'a' ? "apply" : "undo") +
                                     ", nothing written:"});
    for (const std::string& Reason : C.Reasons)
      Tail.push_back("  " + Reason);
    EXPECT_TRANSCRIPT(Head + RawHead + Lines(Tail) + Prompt, R.Out);
    // Among the lines on standard error (warnings of the check may come first).
    EXPECT_NE(std::string::npos, R.Err.find(PlatformText("tervik: " + C.Err + "\n"))) << R.Err;
    EXPECT_EQ(1, R.ExitStatus);
    EXPECT_FALSE(FileExists(F.Dir / "o.raw"));
    EXPECT_EQ(std::vector<std::string>{}, DotEntries(F.Dir.Path()));
  }
}

// A folder of 50 alternatives to one byte holds 1225 pairs of patches that
// share it: the first 1000 are listed, the other 225 counted in one line.
TEST(ApplyRun, ThePairsPastTheFirstThousandAreCountedInOneLine) {
  struct TCase {
    const char* Name;
    bool Apply;
    const char* Record;  // the record of patch I, from its byte
    const char* Mark;
    std::string Pair;    // after "aNN.vkp and aMM.vkp"
    std::string More;
  } Cases[] = {
      {"apply", true, "44140010: 10 %02X\r\n", "[ -]",
       ": both write 44140010, with different bytes; leave one of them off the command line",
       "and 225 more pairs of patches that write different bytes to one byte, not listed (only the first 1000 are); "
       "of each such pair, leave one off the command line"},
      {"undo", false, "44140010: %02X 10\r\n", "[ +]",
       ": both change 44140010; undo them one at a time, leaving the other off the command line",
       "and 225 more pairs of patches that share a byte, not listed (only the first 1000 are); "
       "undo them one at a time, leaving the others off the command line"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TApplyFolder F;
    ASSERT_EQ(0, ::mkdir((F.Dir / "alts").c_str(), 0755));
    auto Name = [](int I) { return std::string("a") + char('0' + I / 10) + char('0' + I % 10) + ".vkp"; };
    std::vector<std::string> Out, Conflicts, Reasons;
    for (int I = 0; I < 50; ++I) {
      char Record[32];
      std::snprintf(Record, sizeof Record, C.Record, 0x20 + I);
      WriteFile(F.Dir / ("alts/" + Name(I)), Record);
      Out.push_back(std::string(C.Mark) + " " + Name(I));
      for (int J = I + 1; J < 50; ++J) {
        Conflicts.insert(Conflicts.end(), {"-----", Name(I), Name(J)});
        if (Reasons.size() < 1000)
          Reasons.push_back("  " + Name(I) + " and " + Name(J) + C.Pair);
      }
    }
    Out.insert(Out.end(), {"", "Patch conflicts:"});
    Out.insert(Out.end(), Conflicts.begin(), Conflicts.end());
    Out.insert(Out.end(), {"", "Patches: 50", "", std::string("Cannot ") + C.Name + ", nothing written:"});
    Out.insert(Out.end(), Reasons.begin(), Reasons.end());
    Out.push_back("  " + C.More);
    RunResult R = F.Run({std::string(C.Apply ? "--apply" : "--undo") + "=o.raw", "fw.raw", "44140000", "alts"});
    EXPECT_TRANSCRIPT(Head + RawHead + Lines(Out) + Prompt, R.Out);
    EXPECT_EQ(PlatformText("tervik: cannot " + std::string(C.Name) + ": a00.vkp and a01.vkp" + C.Pair +
                           " (and 1224 more reasons in the report)\n"),
              R.Err);
    EXPECT_EQ(1, R.ExitStatus);
    EXPECT_FALSE(FileExists(F.Dir / "o.raw"));

    R = F.Run({"--json=r.json", std::string(C.Apply ? "--apply" : "--undo") + "=o.raw", "fw.raw", "44140000", "alts"});
    EXPECT_EQ(1, R.ExitStatus);
    const std::string Json = ReadFile(F.Dir / "r.json");
    const std::string Code = C.Apply ? "{\"code\":\"conflict\"" : "{\"code\":\"overlap\"";
    size_t Pairs = 0;
    for (size_t At = Json.find(Code); At != std::string::npos; At = Json.find(Code, At + 1))
      ++Pairs;
    EXPECT_EQ(1000u, Pairs);
    EXPECT_TRUE(Json.ends_with(",\"other\":34,\"address\":1142161424,\"address_hex\":\"44140010\",\"message\":\"a28.vkp and a34.vkp" +
                               C.Pair + "\"},{\"code\":\"more-pairs\",\"count\":225,\"message\":\"" + C.More + "\"}]}\n"))
        << Json.substr(Json.size() - 600);
    KeepForSchemaTest(Json);
    EXPECT_FALSE(FileExists(F.Dir / "o.raw"));
  }
}

// Overlapping SSW blocks: the check reads a record at 2000 from block 2,
// the image takes those bytes from block 1, which runs on over them.
TEST(ApplyRun, AnImageThatDoesNotHoldWhatTheCheckReadIsRefused) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw",
            SswBuilder(3, std::nullopt, 2, {{0x1000, Fill(0x3000, 0x11)}, {0x2000, Fill(0x100, 0x22)}}).Build());
  WriteFile(Dir / "p.vkp", "2000: 22 33\r\n");
  RunResult R = testsupport::Run(TERVIK_EXE, {"--apply=o.raw", "fw.ssw", "p.vkp"}, InDir(Dir));
  EXPECT_NE(std::string::npos,
            R.Out.find(Lines({"[ -] p.vkp", "", "Patch conflicts: NOT FOUND.", "", "Patches: 1", "",
                              "Cannot apply, nothing written:",
                              "  p.vkp: the image does not hold its old bytes at 00002000 (overlapping "
                              "firmware blocks); leave it off the command line"}) +
                       Prompt))
      << R.Out;
  EXPECT_EQ(1, R.ExitStatus);
  EXPECT_FALSE(FileExists(Dir / "o.raw"));
  EXPECT_EQ(std::vector<std::string>{}, DotEntries(Dir.Path()));
}

// A firmware with a warning (here one that its file cuts short) blocks the
// change: an image made from it must not be flashed.
TEST(ApplyRun, AFirmwareWithAWarningIsRefused) {
  TempDir Dir;
  SswBuilder B(3, std::nullopt, 1, {{0x1000, Ramp(0x100)}});
  B.Blocks[0].DeclaredSize = 0x200;
  WriteFile(Dir / "fw.ssw", B.Build());
  WriteFile(Dir / "p.vkp", "1000: 00 AA\r\n");
  RunResult R = testsupport::Run(TERVIK_EXE, {"--apply=o.raw", "fw.ssw", "p.vkp"}, InDir(Dir));
  EXPECT_TRUE(R.Out.ends_with(Lines({"[ -] p.vkp", "", "Patch conflicts: NOT FOUND.", "", "Patches: 1", "",
                                     "Cannot apply, nothing written:",
                                     "  the firmware has a warning (see it above); use a sound firmware file"}) +
                              Prompt))
      << R.Out;
  EXPECT_NE(std::string::npos, R.Err.find("tervik: cannot apply: the firmware has a warning")) << R.Err;
  EXPECT_EQ(1, R.ExitStatus);
  EXPECT_FALSE(FileExists(Dir / "o.raw"));
}

TEST(ApplyRun, CommandLinesRefusedBeforeTheRun) {
  TApplyFolder F;
  WriteFile(F.Dir / "console.txt", "");
  struct Case {
    std::vector<std::string> Args;
    std::string Err;
  };
  const Case Cases[] = {
      {{"--apply", "fw.raw", "44140000", "p.vkp"}, "option --apply needs a value (--apply=...)"},
      {{"--undo=", "fw.raw", "44140000", "p.vkp"}, "option --undo= needs a file name"},
      {{"--apply=a.raw", "--undo=b.raw", "fw.raw", "44140000", "p.vkp"}, "options --apply and --undo cannot go together"},
      {{"-c", "--apply=a.raw", "fw.raw", "44140000"}, "option --apply cannot go with -c (convert)"},
      {{"--apply=a.raw", "fw.raw", "44140000"}, "option --apply needs a firmware and at least one patch file or folder"},
      {{"--undo=a.raw"}, "option --undo needs a firmware and at least one patch file or folder"},
      {{"--apply=fw.raw", "fw.raw", "44140000", "p.vkp"}, "the image file fw.raw is the firmware"},
      // A name yet to be made is the firmware's by its letters whatever their case.
      {{"--apply=./FW.RAW", "fw.raw", "44140000", "p.vkp"}, "the image file ./FW.RAW is the firmware"},
      {{"--apply=q.vkp", "fw.raw", "44140000", "p.vkp", "."}, "the image file q.vkp is a patch file of this run"},
      {{"--apply=r.json", "--json=r.json", "fw.raw", "44140000", "p.vkp"},
       "the image file r.json is the JSON report file of this run"},
      {{"--apply=nodir/a.raw", "fw.raw", "44140000", "p.vkp"},
       "cannot create the image file nodir/a.raw: No such file or directory"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args[0]);
    RunResult R = F.Run(C.Args);
    EXPECT_EQ("", R.Out);
    EXPECT_EQ(PlatformText("tervik: " + C.Err + "\ntervik: try 'tervik --help' for the command line\n"), R.Err);
    EXPECT_EQ(2, R.ExitStatus);
    EXPECT_FALSE(FileExists(F.Dir / "a.raw"));
    EXPECT_FALSE(FileExists(F.Dir / "r.json"));
    EXPECT_EQ(std::vector<std::string>{}, DotEntries(F.Dir.Path()));
  }
  // A device. On Windows the names kept for devices are refused by their
  // looks in any folder, with any case, extension, trailing dots or blanks,
  // since some open as no file at all.
  const std::vector<std::string> Devices =
      UnderWine() ? std::vector<std::string>{"con", "CON.raw", "lpt1", "CONOUT$", "conin$.txt", "Nul.", "aux .raw",
                                             "sub/Prn.a.b", "com0", "COM9.raw", "lpt\u00B9", "Com\u00B3.raw"}
                  : std::vector<std::string>{"/dev/null"};
  for (const std::string& Device : Devices) {
    SCOPED_TRACE(Device);
    RunResult R = F.Run({"--apply=" + Device, "fw.raw", "44140000", "p.vkp"});
    EXPECT_EQ("", R.Out);
    EXPECT_EQ(PlatformText("tervik: cannot create the image file " + Device + ": Not a regular file\n"
                           "tervik: try 'tervik --help' for the command line\n"),
              R.Err);
    EXPECT_EQ(2, R.ExitStatus);
  }
  EXPECT_EQ(std::vector<std::string>{}, DotEntries(F.Dir.Path()));
  // The file the console output goes to (under wine too, where the
  // program's standard output is a file wine inherited).
  RunOptions ToFile = InDir(F.Dir);
  ToFile.StdoutPath = F.Dir / "console.txt";
  RunResult R = testsupport::Run(TERVIK_EXE, {"--apply=console.txt", "fw.raw", "44140000", "p.vkp"}, ToFile);
  EXPECT_EQ(PlatformText("tervik: the image file console.txt is the console output\n"
                         "tervik: try 'tervik --help' for the command line\n"),
            R.Err);
  EXPECT_EQ(2, R.ExitStatus);
  EXPECT_EQ("", ReadFile(F.Dir / "console.txt"));
}

// A write that fails (a full disk; here a file-size limit) leaves nothing
// under the name, not a part of the image: the old file stays.
TEST(ApplyRun, AWriteThatFailsLeavesTheNameAsItWas) {
  if (UnderWine())
    GTEST_SKIP() << "the file-size limit holds the Linux build";
  TApplyFolder F;
  WriteFile(F.Dir / "out.raw", "old");
  RunOptions Limited = InDir(F.Dir);
  Limited.FileSizeLimit = 0x200;
  RunResult R = testsupport::Run(TERVIK_EXE, {"--apply=out.raw", "fw.raw", "44140000", "p.vkp"}, Limited);
  EXPECT_TRUE(R.Out.ends_with(Lines({"Patches: 1", "Error while writing RAW file!"}) + Prompt)) << R.Out;
  EXPECT_EQ("tervik: cannot write out.raw: File too large\n", R.Err);
  EXPECT_EQ(2, R.ExitStatus);
  EXPECT_EQ("old", ReadFile(F.Dir / "out.raw"));
  EXPECT_EQ(std::vector<std::string>{}, DotEntries(F.Dir.Path()));
}

// A small folder for runs whose console is cut: the firmware, the image
// and the output all stay under a file-size limit that cuts the report.
struct TSmallFolder {
  TempDir Dir;
  const std::string Firmware = Ramp(0x40);
  const std::string Image = Patched(Firmware, {{0x10, "\xAA"}});
  TSmallFolder() {
    WriteFile(Dir / "fw.raw", Firmware);
    WriteFile(Dir / "p.vkp", "44140010: 10 AA\r\n");
    WriteFile(Dir / "o.raw", "old");
  }
};

// A console that fails (a file-size limit on the report's file): while the
// lines of the result (or the JSON report before its image object) are
// written, the run ends with nothing under the name (the old file stays);
// once the image has its name (at "TASK DONE.", or at the JSON report's
// image object), the fatal error says that the image stands written and
// checked again.
TEST(ApplyRun, AConsoleThatFailsIsToldWithWhatStandsUnderTheName) {
  if (UnderWine())
    GTEST_SKIP() << "the file-size limit holds the Linux build";
  const std::string Fatal = "tervik: fatal error: cannot write to standard output: File too large\n";
  const std::string Note =
      "tervik: the image file o.raw is written and checked again; only the report is cut short\n";
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::string CutAt;  // the report is cut where this begins (plus Into bytes)
    size_t Into;
    bool Written;
  };
  const std::vector<std::string> Console = {"--apply=o.raw", "fw.raw", "44140000", "p.vkp"};
  const std::vector<std::string> Json = {"--json", "--apply=o.raw", "fw.raw", "44140000", "p.vkp"};
  const TCase Cases[] = {
      {"in the lines of the result", Console, "Image written:", 4, false},
      {"at their last line", Console, "Checked again:", 0, false},
      {"at TASK DONE.", Console, "\r\nTASK DONE.", 0, true},
      {"at the prompt", Console, "Press ENTER", 0, true},
      {"in the JSON report before its image object", Json, "{\"type\":\"summary\"", 0, false},
      {"at the JSON image object", Json, "{\"type\":\"image\"", 0, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSmallFolder F;
    const RunResult Whole = testsupport::Run(TERVIK_EXE, C.Args, InDir(F.Dir));
    ASSERT_EQ(0, Whole.ExitStatus) << Whole.Err;
    ASSERT_NE(std::string::npos, Whole.Out.find(C.CutAt));
    WriteFile(F.Dir / "o.raw", "old");
    RunOptions Cut = InDir(F.Dir);
    Cut.StdoutPath = F.Dir / "report.txt";
    Cut.FileSizeLimit = long(Whole.Out.find(C.CutAt) + C.Into);
    const RunResult R = testsupport::Run(TERVIK_EXE, C.Args, Cut);
    EXPECT_EQ(2, R.ExitStatus);
    EXPECT_EQ(C.Written ? Fatal + Note : Fatal, R.Err);
    EXPECT_EQ(Whole.Out.substr(0, size_t(Cut.FileSizeLimit)), ReadFile(F.Dir / "report.txt"));
    EXPECT_IMAGE(C.Written ? F.Image : "old", ReadFile(F.Dir / "o.raw"));
    EXPECT_EQ(std::vector<std::string>{}, DotEntries(F.Dir.Path()));
  }
}

// An image checked again that cannot take its name (its folder made
// immutable while the run is held on its console, the check report out):
// the lines of the result stand above the error, which says that the image
// did not take its name, and the old file stays.
TEST(ApplyRun, AnImageThatCannotTakeItsNameSaysSoBelowItsLines) {
  if (UnderWine())
    GTEST_SKIP() << "the console pipe is held up by the Linux build only";
  TSmallFolder F;
  const std::vector<std::string> Args = {"--apply=o.raw", "fw.raw", "44140000", "p.vkp"};
  const RunResult Whole = testsupport::Run(TERVIK_EXE, Args, InDir(F.Dir));
  ASSERT_EQ(0, Whole.ExitStatus) << Whole.Err;
  WriteFile(F.Dir / "o.raw", "old");
  if (::geteuid() != 0 || !SetImmutable(F.Dir.Path(), true))
    GTEST_SKIP() << "the folder cannot be made immutable here";
  SetImmutable(F.Dir.Path(), false);
  RunOptions Held = InDir(F.Dir);
  Held.HeldAfter = Whole.Out.find("\r\nImage written:");
  Held.WhileHeld = [&] { EXPECT_TRUE(SetImmutable(F.Dir.Path(), true)); };
  const RunResult R = testsupport::Run(TERVIK_EXE, Args, Held);
  SetImmutable(F.Dir.Path(), false);
  EXPECT_TRUE(R.Held);
  const size_t Done = Whole.Out.find("\r\nTASK DONE.");
  EXPECT_EQ(Whole.Out.substr(0, Done) + "Error while writing RAW file!\r\n" + Prompt, R.Out);
  EXPECT_EQ("tervik: cannot write o.raw: Operation not permitted; the image checked again did not take "
            "its name\n",
            R.Err);
  EXPECT_EQ(2, R.ExitStatus);
  EXPECT_EQ("old", ReadFile(F.Dir / "o.raw"));
}

// A task error before the change (the firmware does not open) exits 2 and
// leaves no file.
TEST(ApplyRun, AFirmwareThatDoesNotOpenExitsWithTwo) {
  TApplyFolder F;
  RunResult R = F.Run({"--apply=o.raw", "nosuch.raw", "44140000", "p.vkp"});
  EXPECT_EQ(Head + Lines({"Cannot open firmware file!"}) + Prompt, R.Out);
  EXPECT_EQ(2, R.ExitStatus);
  EXPECT_FALSE(FileExists(F.Dir / "o.raw"));
  EXPECT_EQ(std::vector<std::string>{}, DotEntries(F.Dir.Path()));
}

TEST(ApplyRun, JsonReportsTheImageOrTheRefusal) {
  TApplyFolder F;
  RunResult R = F.Run({"--json", "--apply=new.raw", "fw.raw", "44140000", "p.vkp", "q.vkp"});
  EXPECT_EQ(0, R.ExitStatus);
  const std::string Image = Patched(Stock, {{0x10, "\xAA"}});
  const std::string Last = R.Out.substr(R.Out.rfind('\n', R.Out.size() - 2) + 1);
  EXPECT_EQ("{\"type\":\"image\",\"mode\":\"apply\",\"path\":\"new.raw\",\"base_address\":1142161408,"
            "\"base_address_hex\":\"44140000\",\"size\":1024,\"sha256\":\"" +
                Sha256Of(Image) + "\",\"written\":[0],\"in_place\":[1],\"checked_again\":true}\n",
            Last);
  EXPECT_NE(std::string::npos, R.Out.find("\"task\":\"apply\""));
  KeepForSchemaTest(R.Out);

  R = F.Run({"--json=r.json", "--undo=o.raw", "fw.raw", "44140000", "p.vkp", "gone.vkp"});
  EXPECT_EQ(1, R.ExitStatus);
  const std::string Json = ReadFile(F.Dir / "r.json");
  EXPECT_NE(std::string::npos,
            Json.find("{\"type\":\"refusal\",\"mode\":\"undo\",\"reasons\":[{\"code\":\"faulty\",\"patch\":1,"
                      "\"message\":\"gone.vkp: the patch file cannot be read; leave it off the command line\"}]}\n"))
      << Json;
  EXPECT_NE(std::string::npos, R.Out.find("Cannot undo, nothing written:"));
  EXPECT_FALSE(FileExists(F.Dir / "o.raw"));
  KeepForSchemaTest(Json);
}

}  // namespace
