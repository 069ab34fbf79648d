// End-to-end tests of tervik --lint: the built program's whole output, byte
// for byte, and its exit statuses; the collection of the wider dialect.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "PausedRun.h"
#include "TestSupport.h"

using testsupport::InDir;
using testsupport::KeepForSchemaTest;
using testsupport::PlatformText;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Writes Bytes into Path, making its folders.
void Put(const std::string& Path, const std::string& Bytes) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  WriteFile(Path, Bytes);
}

RunResult Lint(const TempDir& Dir, const std::vector<std::string>& Args) {
  return testsupport::Run(TERVIK_EXE, Args, InDir(Dir));
}

// A folder of patches: one plain, one faulty with a joined line, one
// empty, one of the wider dialect, one of many faulty lines.
void WritePatches(const TempDir& Dir) {
  Put(Dir / "p/a.vkp", "; Joined\r\n0100: AA BB\r\n\r\n-10E2908\r\n");
  Put(Dir / "p/b.vkp", "; Plain\r\n+44140000\r\n0100: D8A5 0000\r\n0200: 02E4\r\nFFFF\r\n");
  Put(Dir / "p/c.vkp", "");
  Put(Dir / "p/d.vkp", "0C3530: A403 A700 // note\n0100: AA BB\n0100: AA CC\n");
  std::string Many;
  for (int K = 0; K < 14; ++K)
    Many += "ZZ: 00 11\n";
  Put(Dir / "p/e.vkp", Many);
  Put(Dir / "q/ok.vkp", "0100: 00 01\r\n");
}

constexpr const char* DialectNote =
    "; this tool reads only ';' comments, '+' base-offset lines and 'address: old new' data lines";

TEST(Lint, ListsEachFilesMessagesWithTheirReasonsAndWarnings) {
  TempDir Dir;
  WritePatches(Dir);
  std::string Bad = "error: Patch address is invalid!: the address \"ZZ\" holds 'Z', which is no hex digit\n";
  std::string Expected =
      "p/a.vkp:4: error: Size of source data and result data is not equal!: the old data \"AA\" is 1 "
      "byte, the new data \"BB -10E2908\" is 5 bytes; the new data holds a blank: only the first "
      "blank separates old and new data; line 4 has no ':', so it continues the record of line 2\n"
      "p/a.vkp:4: warning: a '-' base-offset line, read as data that continues the data line before it" +
      std::string(DialectNote) +
      "\n"
      "p/c.vkp: warning: no patch data in the file (it is empty)\n"
      "p/d.vkp:1: error: Size of source data and result data is not equal!: the old data \"A403\" is 2 "
      "bytes, the new data \"A700 // note\" is 6 bytes; the new data holds a blank: only the first "
      "blank separates old and new data\n"
      "p/d.vkp:1: warning: a // comment: the text after // is read as data" +
      std::string(DialectNote) +
      "\n"
      "p/d.vkp:3: warning: the record changes the byte at 00000100, which the record of line 2 "
      "changes to other data: which one wins depends on the order they are written\n";
  for (int K = 1; K <= 10; ++K)
    Expected += "p/e.vkp:" + std::to_string(K) + ": " + Bad;
  Expected +=
      "p/e.vkp: ... and 4 more\n"
      "nosuch.vkp: error: Error while reading patch!: No such file or directory\n"
      "empty: warning: no *.vkp file in this folder\n"
      "files: 7, with errors: 4, with warnings: 3\n";
  Put(Dir / "empty/readme.txt", "no patches here\n");
  RunResult R = Lint(Dir, {"--lint", "p/", "nosuch.vkp", "q/ok.vkp", "empty"});
  EXPECT_TRANSCRIPT(PlatformText(Expected), R.Out);
  EXPECT_EQ("", R.Err);
  EXPECT_EQ(1, R.ExitStatus);
}

TEST(Lint, ExitStatusAndRefusedCommandLines) {
  TempDir Dir;
  WritePatches(Dir);
  struct TCase {
    std::vector<std::string> Args;
    std::string Out;
    std::string Err;
    int Status;
  };
  const std::vector<TCase> Cases = {
      {{"--lint", "q/ok.vkp"}, "files: 1, with errors: 0, with warnings: 0\n", "", 0},
      {{"--lint", "q"}, "files: 1, with errors: 0, with warnings: 0\n", "", 0},
      {{"--lint", "q/", "q/ok.vkp"}, "files: 1, with errors: 0, with warnings: 0\n",
       "tervik: q/ok.vkp: the same file as q/ok.vkp, checked once\n", 0},
      {{"-f", "--lint", "p/b.vkp", "q/ok.vkp"},
       "p/b.vkp:3: 44140100 size 2\np/b.vkp:4: 44140200 size 2\nq/ok.vkp:1: 00000100 size 1\n"
       "files: 2, with errors: 0, with warnings: 0\n",
       "", 0},
      {{"--lint", "p/c.vkp"}, "p/c.vkp: warning: no patch data in the file (it is empty)\n"
                              "files: 1, with errors: 0, with warnings: 1\n", "", 1},
      {{"--lint"}, "", "tervik: --lint needs a patch file or folder (tervik --lint patches/)\n"
                       "tervik: try 'tervik --help' for the command line\n", 2},
      {{"-c", "--lint", "q/ok.vkp"}, "",
       "tervik: --lint checks patch files alone: -c has no firmware to convert\n"
       "tervik: try 'tervik --help' for the command line\n", 2},
      {{"--lint", "--apply=new.raw", "q/ok.vkp"}, "",
       "tervik: --lint checks patch files alone: --apply and --undo need a firmware\n"
       "tervik: try 'tervik --help' for the command line\n", 2},
      {{"--lint=x", "q/ok.vkp"}, "", "tervik: option --lint takes no value\n"
                                     "tervik: try 'tervik --help' for the command line\n", 2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    RunResult R = Lint(Dir, C.Args);
    EXPECT_TRANSCRIPT(PlatformText(C.Out), R.Out);
    EXPECT_TRANSCRIPT(PlatformText(C.Err), R.Err);
    EXPECT_EQ(C.Status, R.ExitStatus);
  }
  EXPECT_FALSE(testsupport::FileExists(Dir / "new.raw"));
}

// A console that cannot be written is a fatal error, with or without
// --json: exit 2, never 1 (a file with an error) nor 0.
TEST(Lint, AFailedConsoleWriteExitsWithTwo) {
  if (testsupport::UnderWine())
    GTEST_SKIP() << "the closed and full outputs are the Linux build's";
  TempDir Dir;
  WritePatches(Dir);
  for (const char* Patch : {"q/ok.vkp", "p"}) {
    for (bool Json : {false, true}) {
      for (int Mode = 0; Mode < 2; ++Mode) {
        SCOPED_TRACE(std::string(Patch) + (Json ? " --json" : "") + (Mode ? " closed" : " full"));
        testsupport::RunOptions O = InDir(Dir);
        if (Mode == 0)
          O.StdoutPath = "/dev/full";
        else
          O.CloseStdout = true;
        std::vector<std::string> Args{"--lint", Patch};
        if (Json)
          Args.insert(Args.begin(), "--json");
        RunResult R = testsupport::Run(TERVIK_EXE, Args, O);
        EXPECT_EQ(2, R.ExitStatus);
        EXPECT_NE(std::string::npos, R.Err.find("tervik: fatal error: cannot write to standard output")) << R.Err;
      }
    }
  }
}

TEST(Lint, TheFullListShowsEveryLineAndTheRecordsAmongThem) {
  TempDir Dir;
  std::string Text;
  for (int K = 0; K < 12; ++K)
    Text += K % 2 ? "0100: 12 345\r\n" : "ZZ: 00 11\r\n";
  WriteFile(Dir / "m.vkp", Text);
  RunResult R = Lint(Dir, {"--lint", "-f", "m.vkp"});
  std::string Expected;
  for (int K = 1; K <= 12; ++K)
    Expected += K % 2 ? "m.vkp:" + std::to_string(K) +
                            ": error: Patch address is invalid!: the address \"ZZ\" holds 'Z', which "
                            "is no hex digit\n"
                      : "m.vkp:" + std::to_string(K) +
                            ": warning: the new data \"345\" has an odd number of hex digits: the last "
                            "one is dropped, so the record is 1 byte\nm.vkp:" + std::to_string(K) +
                            ": 00000100 size 1\n";
  Expected += "files: 1, with errors: 1, with warnings: 1\n";
  EXPECT_TRANSCRIPT(PlatformText(Expected), R.Out);
  EXPECT_EQ(1, R.ExitStatus);
}

// The objects of a JSON report, by type, one a line.
std::string Types(const std::string& Json) {
  std::string Out;
  std::istringstream In(Json);
  for (std::string Line; std::getline(In, Line);) {
    size_t At = Line.find("\"type\":\"");
    std::string Type = At == std::string::npos ? "?" : Line.substr(At + 8, Line.find('"', At + 8) - At - 8);
    Out += (Out.empty() ? "" : " ") + Type;
  }
  return Out;
}

TEST(Lint, JsonReportOnStandardOutputOrBesideTheConsole) {
  TempDir Dir;
  WritePatches(Dir);
  RunResult R = Lint(Dir, {"--lint", "--json", "p/a.vkp", "q/", "nosuch.vkp"});
  EXPECT_EQ("run patch warning patch patch summary", Types(R.Out));
  EXPECT_NE(std::string::npos, R.Out.find("\"task\":\"lint\""));
  EXPECT_NE(std::string::npos,
            R.Out.find("{\"line\":2,\"joined\":1,\"message\":\"Size of source data and result data is "
                       "not equal!\",\"text\":\"0100: AA BB\",\"at\":4,\"at_text\":\"-10E2908\",\"reason\":"));
  EXPECT_NE(std::string::npos,
            R.Out.find("{\"type\":\"warning\",\"code\":\"minus-offset\",\"path\":\"p/a.vkp\",\"line\":4,"));
  EXPECT_NE(std::string::npos,
            R.Out.find("{\"line\":null,\"joined\":0,\"message\":\"Error while reading patch!\",\"text\":null,"
                       "\"cause\":\"No such file or directory\"}"));
  EXPECT_NE(std::string::npos, R.Out.find("{\"type\":\"summary\",\"files\":3,\"with_errors\":2,"
                                          "\"with_warnings\":1,\"errors\":2,\"warnings\":1}\n"));
  EXPECT_EQ(std::string::npos, R.Out.find('\r'));
  EXPECT_EQ(1, R.ExitStatus);
  KeepForSchemaTest(R.Out);

  Put(Dir / "empty/readme.txt", "no patches here\n");
  RunResult Full = Lint(Dir, {"--lint", "-f", "--json", "p/", "empty/"});
  EXPECT_NE(std::string::npos, Full.Out.find("\"records\":[{\"line\":3,\"address\":1142161664"));
  EXPECT_NE(std::string::npos, Full.Out.find("{\"type\":\"warning\",\"code\":\"no-patches\",\"path\":\"empty/\","));
  KeepForSchemaTest(Full.Out);

  RunResult Clean = Lint(Dir, {"--lint", "--json=lint.jsonl", "q/"});
  EXPECT_TRANSCRIPT(PlatformText("files: 1, with errors: 0, with warnings: 0\n"), Clean.Out);
  EXPECT_EQ(0, Clean.ExitStatus);
  std::string Json = testsupport::ReadFile(Dir / "lint.jsonl");
  EXPECT_EQ("run patch summary", Types(Json));
  KeepForSchemaTest(Json);

  RunResult Refused = Lint(Dir, {"--lint", "--json=q/ok.vkp", "q/"});
  EXPECT_EQ(2, Refused.ExitStatus);
  EXPECT_EQ("0100: 00 01\r\n", testsupport::ReadFile(Dir / "q/ok.vkp"));
}

// A file that warns on more lines than a report lists one by one: the
// console shows its first 10 lines as ever; with -f every line up to the
// 1000th warning, the records after it, then a line that counts the rest; the
// JSON report its first 1000 warnings and an object that counts the rest. The
// counts are exact.
TEST(Lint, AFileOfManyWarningsListsTheFirstThousandAndCountsTheRest) {
  TempDir Dir;
  std::string Text;
  for (int I = 0; I < 1003; ++I)
    Text += "0100: 001 112\n";
  Put(Dir / "m.vkp", Text);
  const std::string Odd = ": warning: the old data \"001\" and the new data \"112\" have an odd number of "
                          "hex digits: the last one is dropped, so the record is 1 byte";
  const std::string OddInJson = "the old data \\\"001\\\" and the new data \\\"112\\\" have an odd number of "
                                "hex digits: the last one is dropped, so the record is 1 byte";
  const std::string More = "and 3 more warnings not listed (only the first 1000 of a file are)";
  const std::string Count = "files: 1, with errors: 0, with warnings: 1\n";
  std::string Short, Full, Json;
  for (int I = 1; I <= 1003; ++I) {
    const std::string At = "m.vkp:" + std::to_string(I);
    if (I <= 10)
      Short += At + Odd + "\n";
    if (I <= 1000) {
      Full += At + Odd + "\n";
      Json += "{\"type\":\"warning\",\"code\":\"odd-hex-digits\",\"path\":\"m.vkp\",\"line\":" +
              std::to_string(I) + ",\"message\":\"" + OddInJson + "\"}\n";
    }
    Full += At + ": 00000100 size 1\n";
  }
  Short += "m.vkp: ... and 993 more\n" + Count;
  Full += "m.vkp: warning: " + More + "\n" + Count;
  Json += "{\"type\":\"warning\",\"code\":\"more-warnings\",\"path\":\"m.vkp\",\"count\":3,\"message\":\"" +
          More + "\"}\n";
  RunResult R = Lint(Dir, {"--lint", "m.vkp"});
  EXPECT_TRANSCRIPT(PlatformText(Short), R.Out);
  EXPECT_EQ(1, R.ExitStatus);
  R = Lint(Dir, {"--lint", "-f", "m.vkp"});
  EXPECT_TRANSCRIPT(PlatformText(Full), R.Out);
  EXPECT_EQ(1, R.ExitStatus);
  R = Lint(Dir, {"--lint", "--json", "m.vkp"});
  EXPECT_EQ(Json, testsupport::JsonWarningLines(R.Out));
  EXPECT_NE(std::string::npos, R.Out.find("{\"type\":\"summary\",\"files\":1,\"with_errors\":0,"
                                          "\"with_warnings\":1,\"errors\":0,\"warnings\":1003}\n"));
  EXPECT_EQ(1, R.ExitStatus);
  KeepForSchemaTest(R.Out);
}

// With --json=FILE the patch folders are listed before the report's file is
// made, to keep it off the run's patch files; the lint reads what that
// listing found, and a patch that turns up in the folder after it is not
// read half-way into the run (nor missed by the check against the report).
TEST(Lint, AJsonFileRunListsEachFolderOnce) {
  if (testsupport::UnderWine())
    GTEST_SKIP() << "the pause shim holds the Linux build only";
  TempDir Dir;
  Put(Dir / "f/a.vkp", "0100: 00 01\r\n");
  const testsupport::PausedResult R =
      testsupport::RunPaused(TERVIK_EXE, {"--lint", "--json=r.json", "f/"}, InDir(Dir), ".tervik-*", 1,
                             [&] { Put(Dir / "f/b.vkp", "0200: 00 01\r\n"); });
  ASSERT_TRUE(R.Paused);
  EXPECT_TRANSCRIPT("files: 1, with errors: 0, with warnings: 0\n", R.Run.Out);
  EXPECT_EQ("", R.Run.Err);
  EXPECT_EQ(0, R.Run.ExitStatus);
  const std::string Json = testsupport::ReadFile(Dir / "r.json");
  EXPECT_EQ(
      "{\"type\":\"run\",\"tool\":\"tervik\",\"version\":\"" VKPTOOLS_VERSION "\",\"format\":2,"
      "\"task\":\"lint\",\"full\":false,\"arguments\":[\"--lint\",\"--json=r.json\",\"f/\"]}\n"
      "{\"type\":\"patch\",\"index\":0,\"name\":\"f/a.vkp\",\"path\":\"f/a.vkp\",\"record_count\":1,"
      "\"description\":\"\",\"errors\":[]}\n"
      "{\"type\":\"summary\",\"files\":1,\"with_errors\":0,\"with_warnings\":0,\"errors\":0,"
      "\"warnings\":0}\n",
      Json);
  KeepForSchemaTest(Json);
}

// The collection of the wider dialect in tests/lint-collection: every file
// gets exactly the warnings its line of expected.txt names, at their lines.
TEST(Lint, TheCollectionOfTheWiderDialectWarnsAtEachFeaturesLine) {
  TempDir Dir;
  std::set<std::tuple<std::string, std::string, std::string>> Expected;
  std::ifstream List(std::string(VKPTOOLS_LINT_COLLECTION) + "/expected.txt");
  std::set<std::string> Files;
  for (std::string Line; std::getline(List, Line);) {
    if (Line.empty() || Line[0] == '#')
      continue;
    std::istringstream Fields(Line);
    std::string File, Code, Number;
    Fields >> File >> Code >> Number;
    Expected.insert({"c/" + File, Code, Number});
    Files.insert(File);
  }
  ASSERT_GE(Files.size(), 30u);
  Files.insert("plain.vkp");  // the plain dialect: no warning
  for (const std::string& File : Files)
    Put(Dir / ("c/" + File),
              testsupport::ReadFile(std::string(VKPTOOLS_LINT_COLLECTION) + "/" + File));
  RunResult R = Lint(Dir, {"--lint", "--json", "c"});
  KeepForSchemaTest(R.Out);
  std::set<std::tuple<std::string, std::string, std::string>> Got;
  std::istringstream In(R.Out);
  for (std::string Line; std::getline(In, Line);) {
    if (Line.find("{\"type\":\"warning\"") != 0)
      continue;
    auto Field = [&](const std::string& Key) {
      size_t At = Line.find("\"" + Key + "\":");
      if (At == std::string::npos)
        return std::string("0");
      At += Key.size() + 3;
      bool Quoted = Line[At] == '"';
      size_t End = Quoted ? Line.find('"', At + 1) : Line.find_first_of(",}", At);
      return Line.substr(At + Quoted, End - At - Quoted);
    };
    Got.insert({Field("path"), Field("code"), Field("line")});
  }
  EXPECT_EQ(Expected, Got);
  EXPECT_NE(std::string::npos, R.Out.find("\"files\":" + std::to_string(Files.size()) + ","));
}

}  // namespace
