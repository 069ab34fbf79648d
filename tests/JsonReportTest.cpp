// The JSON Lines reports of tervik and durnel as the built programs write
// them: on standard output in place of the console report, the lines of
// patch messages, text that is not UTF-8, the convert task, fatal errors,
// the firmware kept safe, and the exit statuses.
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ReportAgreement.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// The firmware of every case: one block of 0x100 bytes at 0x1000, the byte
// at 0x1000 + k being 0x10 + k (mod 256).
std::string Firmware() {
  SswBuilder Fw;
  Fw.Add(0x1000, Ramp(0x100, 0x10));
  return Fw.BuildHashed();
}

std::vector<std::string> ObjectLines(const std::string& Json) {
  std::vector<std::string> Out;
  for (size_t At = 0; At < Json.size();) {
    size_t End = Json.find('\n', At);
    Out.push_back(Json.substr(At, End - At));
    At = End == std::string::npos ? Json.size() : End + 1;
  }
  return Out;
}

// Runs Program in Dir with Args, then again with --json=Dir/r.json in front
// of them: the plain run and the one that also wrote the report file.
std::pair<RunResult, RunResult> RunBesideJson(const std::string& Program,
                                              std::vector<std::string> Args,
                                              const TempDir& Dir) {
  RunResult Plain = testsupport::Run(Program, Args, InDir(Dir));
  Args.insert(Args.begin(), "--json=" + (Dir / "r.json"));
  return {std::move(Plain), testsupport::Run(Program, Args, InDir(Dir))};
}

// The types of the objects, one after the other.
std::string Types(const std::string& Json) {
  std::string Out;
  for (const std::string& Line : ObjectLines(Json)) {
    if (!Out.empty())
      Out += ' ';
    Out += JsonValue(Line, "type");
  }
  return Out;
}

// The value of "errors" of the first patch object.
std::string ErrorsOf(const std::string& Json) {
  for (const std::string& Line : ObjectLines(Json))
    if (JsonValue(Line, "type") == "patch") {
      size_t At = Line.find("\"errors\":");
      return Line.substr(At + 9, Line.find("]", At) + 1 - At - 9);
    }
  return "";
}

TEST(JsonReport, OnStandardOutputInPlaceOfTheConsoleReport) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", Firmware());
  WriteFile(Dir / "set.vkp", "1000: AABB 1011\r\n");
  WriteFile(Dir / "other.vkp", "1000: 1011 CCDD\r\n");
  struct Case {
    std::vector<std::string> Args;
    std::string Types;
    int Status;
  } Cases[] = {
      {{"--json", "fw.ssw", "set.vkp"}, "run firmware patch summary", 0},
      {{"-f", "--json", "fw.ssw", "set.vkp"}, "run firmware block patch summary", 0},
      {{"--json", "fw.ssw", "set.vkp", "other.vkp"}, "run firmware patch patch conflict summary", 1},
      {{"--json", "fw.ssw", "missing.vkp"}, "run firmware patch summary", 1},
      {{"--json", "fw.ssw", "."}, "run firmware patch patch conflict summary", 1},
      {{"--json", "fw.ssw", "nothing/"}, "run firmware patch summary", 1},
      {{"--json", "missing.ssw", "set.vkp"}, "run error", 2},
      {{"--json", "fw.ssw", "--", "-x.vkp"}, "run firmware patch summary", 1},
      {{"--json"}, "run error", 2},
      {{"--json", "-c"}, "run error", 2},
      {{"--json", "-c", "fw.ssw"}, "run firmware raw", 0},
      {{"--json", "-c", "fw.raw", "1000"}, "run firmware error", 2},
  };
  WriteFile(Dir / "fw.raw", Ramp(0x100));
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    RunResult R = testsupport::Run(TERVIK_EXE, C.Args, InDir(Dir));
    EXPECT_EQ(C.Types, Types(R.Out));
    EXPECT_EQ(C.Status, R.ExitStatus);
    EXPECT_EQ(std::string::npos, R.Out.find('\r'));
    EXPECT_EQ(std::string::npos, R.Out.find("Press ENTER"));
    KeepForSchemaTest(R.Out);
    // --json=- is --json: the same objects but for the run's arguments, and
    // no file "-".
    std::vector<std::string> Dash = C.Args;
    std::replace(Dash.begin(), Dash.end(), std::string("--json"), std::string("--json=-"));
    RunResult D = testsupport::Run(TERVIK_EXE, Dash, InDir(Dir));
    EXPECT_EQ(R.Out.substr(R.Out.find('\n')), D.Out.substr(D.Out.find('\n')));
    EXPECT_EQ(C.Status, D.ExitStatus);
    EXPECT_FALSE(FileExists(Dir / "-"));
  }
}

// Beside --json=FILE the console report of the convert task and of the
// usage text stays as it is, byte for byte, and the file ends as the task did.
TEST(JsonReport, TheConsoleReportBesideTheFileIsUnchanged) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", Firmware());
  WriteFile(Dir / "fw.raw", Ramp(0x100));
  struct Case {
    std::vector<std::string> Args;
    std::string Last;
    int Status;
  } Cases[] = {
      {{"-c", "fw.ssw"}, "raw", 0},
      {{"-cf", "fw.ssw"}, "raw", 0},
      {{"-c", "missing.ssw"}, "error", 2},
      {{"-c", "fw.raw", "1000"}, "error", 2},
      {{}, "error", 2},
      {{"-f"}, "error", 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    auto [Plain, Filed] = RunBesideJson(TERVIK_EXE, C.Args, Dir);
    EXPECT_TRANSCRIPT(Plain.Out, Filed.Out);
    EXPECT_TRANSCRIPT(Plain.Err, Filed.Err);
    EXPECT_EQ(0, Plain.ExitStatus);
    EXPECT_EQ(C.Status, Filed.ExitStatus);
    std::string Json = ReadFile(Dir / "r.json");
    EXPECT_EQ(C.Last, JsonValue(ObjectLines(Json).back(), "type"));
    KeepForSchemaTest(Json);
  }
}

// Each message with the line it belongs to, counted as the parser splits
// lines, the lines joined onto it, the line exactly as it stands, and the
// line the fault is at with the reason.
TEST(JsonReport, MessagesCarryTheirLines) {
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", Firmware());
  struct Case {
    const char* Name;
    std::string Text, Errors;
  } Cases[] = {
      {"crlf", "1000: 10 AA\r\nzz: 00 11\r\n",
       R"([{"line":2,"joined":0,"message":"Patch address is invalid!","text":"zz: 00 11","at":2,"at_text":"zz: 00 11","reason":"the address \"zz\" holds 'z', which is no hex digit"}])"},
      {"lf", "1000: 10 AA\nzz: 00 11\n",
       R"([{"line":2,"joined":0,"message":"Patch address is invalid!","text":"zz: 00 11","at":2,"at_text":"zz: 00 11","reason":"the address \"zz\" holds 'z', which is no hex digit"}])"},
      {"cr", "1000: 10 AA\rzz: 00 11\r",
       R"([{"line":2,"joined":0,"message":"Patch address is invalid!","text":"zz: 00 11","at":2,"at_text":"zz: 00 11","reason":"the address \"zz\" holds 'z', which is no hex digit"}])"},
      {"mixed", "1000: 10\r\n; c\n\rAA BB\rzz: 00 11",
       R"([{"line":1,"joined":1,"message":"Size of source data and result data is not equal!","text":"1000: 10","at":4,"at_text":"AA BB","reason":"the old data \"10\" is 1 byte, the new data \"AA BB\" is 2 bytes; the new data holds a blank: only the first blank separates old and new data; line 4 has no ':', so it continues the record of line 1"},)"
       R"({"line":5,"joined":0,"message":"Patch address is invalid!","text":"zz: 00 11","at":5,"at_text":"zz: 00 11","reason":"the address \"zz\" holds 'z', which is no hex digit"}])"},
      {"onto a comment-only first line", "; about\r\nnot data\r\n1000: 10 AA\r\n",
       R"([{"line":1,"joined":1,"message":"Error in patch!","text":"; about","at":2,"at_text":"not data","reason":"line 2 has no ':' and comes before any data line, so it is joined onto the first line, which then holds no ':' either"}])"},
      {"after a base offset", "+1000\r\n0: 10 AA\r\n\t1 : 11 BB ; x\r\n",
       R"([{"line":3,"joined":0,"message":"Patch address is invalid!","text":"\u00091 : 11 BB ; x","at":3,"at_text":"\u00091 : 11 BB ; x","reason":"the address \"1 \" holds a blank, which is no hex digit: nothing may stand between the address and ':'"}])"},
      {"fault on the last line, no final line end", "1000: 10 AA\r\n1001: 11 B",
       R"([{"line":2,"joined":0,"message":"Size of source data and result data is not equal!","text":"1001: 11 B","at":2,"at_text":"1001: 11 B","reason":"the old data \"11\" is 1 byte, the new data \"B\" is 0 bytes"}])"},
      {"bad base offset", "1000: 10 AA\r\n+0x10\r\n1001: 11 BB\r\n",
       R"([{"line":2,"joined":0,"message":"Firmware address is invalid!","text":"+0x10","at":2,"at_text":"+0x10","reason":"the base offset \"0x10\" holds 'x', which is no hex digit; the lines after it are not read"}])"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFile(Dir / "p.vkp", C.Text);
    RunResult R = testsupport::Run(TERVIK_EXE, {"--json", "fw.ssw", "p.vkp"}, InDir(Dir));
    EXPECT_EQ(C.Errors, ErrorsOf(R.Out));
    EXPECT_EQ(1, R.ExitStatus);
    KeepForSchemaTest(R.Out);
  }
}

// Names, lines and descriptions that are not UTF-8 show U+FFFD, and their
// bytes stand beside them. A file's text is bytes on every system; a name is
// bytes on POSIX only. A Windows name is UTF-16, and wine hands the Windows
// builds U+FFFD in place of a byte that is no UTF-8 (the file is found by
// that name): there the name is UTF-8 as given, with no bytes beside it.
TEST(JsonReport, TextThatIsNotUtf8KeepsItsBytes) {
  const bool NamesAreBytes = !UnderWine();
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", Firmware());
  WriteFile(Dir / "caf\xE9.vkp", "; caf\xE9\r\n\xE9: 00 11\r\n");
  RunResult R = testsupport::Run(TERVIK_EXE, {"--json", "fw.ssw", "caf\xE9.vkp"}, InDir(Dir));
  std::string Patch = ObjectLines(R.Out)[2];
  EXPECT_NE(std::string::npos, Patch.find(NamesAreBytes
                                              ? "\"name\":\"caf\xEF\xBF\xBD.vkp\",\"name_hex\":\"636166E92E766B70\""
                                              : "\"name\":\"caf\xEF\xBF\xBD.vkp\",\"path\":\"caf\xEF\xBF\xBD.vkp\","))
      << Patch;
  EXPECT_NE(std::string::npos, Patch.find("\"description\":\"caf\xEF\xBF\xBD\",\"description_hex\":\"636166E9\""));
  EXPECT_NE(std::string::npos, Patch.find("\"text\":\"\xEF\xBF\xBD: 00 11\",\"text_hex\":\"E93A203030203131\""));
  EXPECT_EQ(NamesAreBytes, ObjectLines(R.Out)[0].find("\"arguments_hex\":") != std::string::npos);
  KeepForSchemaTest(R.Out);
  // The cause of an error names the file.
  for (const std::string Program : {TERVIK_EXE, DURNEL_EXE}) {
    SCOPED_TRACE(Program);
    R = testsupport::Run(Program, {"--json", "n\xFF.ssw"}, InDir(Dir));
    EXPECT_EQ(2, R.ExitStatus);
    std::string Error = ObjectLines(R.Out).back();
    EXPECT_EQ("error", JsonValue(Error, "type"));
    EXPECT_NE(std::string::npos, Error.find(NamesAreBytes ? "\"cause_hex\":\"6EFF2E7373773A20"
                                                          : "\"cause\":\"n\xEF\xBF\xBD.ssw: "))
        << Error;
    KeepForSchemaTest(R.Out);
  }
}

// A run cut short by a fatal error ends its stream with an error object and
// exit status 2; the firmware is never the report's file.
TEST(JsonReport, FatalErrorsAndTheFirmwareKeptSafe) {
  TempDir Dir;
  const std::string Fw = Firmware();
  WriteFile(Dir / "fw.ssw", Fw);
  WriteFile(Dir / "p.vkp", "1000: 10 AA\r\n");
  RunOptions Full = InDir(Dir);
  Full.StdoutPath = "/dev/full";
  if (!UnderWine()) {
    RunResult R = testsupport::Run(TERVIK_EXE, {"--json=" + (Dir / "r.json"), "fw.ssw", "p.vkp"}, Full);
    EXPECT_EQ(2, R.ExitStatus);
    std::vector<std::string> Lines = ObjectLines(ReadFile(Dir / "r.json"));
    EXPECT_EQ("run", JsonValue(Lines.front(), "type"));
    EXPECT_EQ("error", JsonValue(Lines.back(), "type"));
    EXPECT_NE("", JsonValue(Lines.back(), "cause"));
    R = testsupport::Run(DURNEL_EXE, {"--json=" + (Dir / "d.json"), "fw.ssw"}, Full);
    EXPECT_EQ(2, R.ExitStatus);
    EXPECT_EQ("run error", Types(ReadFile(Dir / "d.json")));
    R = testsupport::Run(TERVIK_EXE, {"--json", "fw.ssw", "p.vkp"}, Full);
    EXPECT_EQ(2, R.ExitStatus);
    EXPECT_NE(std::string::npos, R.Err.find("fatal error"));
  }
  for (std::string Target : {"fw.ssw", "./fw.ssw"}) {
    RunResult R = testsupport::Run(TERVIK_EXE, {"--json=" + Target, "fw.ssw", "p.vkp"}, InDir(Dir));
    EXPECT_EQ(2, R.ExitStatus);
    EXPECT_EQ("", R.Out);
    EXPECT_IMAGE(Fw, ReadFile(Dir / "fw.ssw"));
  }
  RunResult R = testsupport::Run(TERVIK_EXE, {"--json=", "fw.ssw"}, InDir(Dir));
  EXPECT_EQ(2, R.ExitStatus);
  EXPECT_EQ("", R.Out);
}

// The report's file is an output of the run: a name that is the firmware,
// a patch the run reads or the RAW file it writes is refused before anything
// runs, with the file and the reason, and nothing is made or changed.
TEST(JsonReport, TheReportFileIsNoFileOfTheRun) {
  TempDir Dir;
  const std::string Fw = Firmware();
  WriteFile(Dir / "fw.ssw", Fw);
  WriteFile(Dir / "set.vkp", "1000: 10 AA\r\n");
  ::mkdir((Dir / "p").c_str(), 0755);
  WriteFile(Dir / "p/q.vkp", "1000: 10 AA\r\n");
  struct Case {
    std::vector<std::string> Args;
    std::string Err;
    std::string Program = TERVIK_EXE;
  } Cases[] = {
      {{"--json=fw.raw", "fw.ssw"}, "the JSON report file fw.raw is the RAW file of this run", DURNEL_EXE},
      {{"--json=Fw.Raw", "fw.ssw"}, "the JSON report file Fw.Raw is the RAW file of this run", DURNEL_EXE},
      {{"--json=fw.ssw", "fw.ssw"}, "the JSON report file fw.ssw is the SSW file", DURNEL_EXE},
      {{"--json=", "fw.ssw"}, "option --json= needs a file name", DURNEL_EXE},
      {{"--json=nodir/x", "fw.ssw"}, "cannot create the JSON report file nodir/x: No such file or directory", DURNEL_EXE},
      {{"--json=p", "fw.ssw"}, "cannot create the JSON report file p: Is a directory", DURNEL_EXE},
      {{"--json=fw.raw", "-c", "fw.ssw"}, "the JSON report file fw.raw is the RAW file of this run"},
      {{"--json=FW.RAW", "-c", "fw.ssw"}, "the JSON report file FW.RAW is the RAW file of this run"},
      {{"--json=./fw.raw", "-cf", "fw.ssw"}, "the JSON report file ./fw.raw is the RAW file of this run"},
      {{"--json=set.vkp", "fw.ssw", "set.vkp"}, "the JSON report file set.vkp is a patch file of this run"},
      {{"--json=p/q.vkp", "fw.ssw", "set.vkp", "p"}, "the JSON report file p/q.vkp is a patch file of this run"},
      {{"--json=./fw.ssw", "fw.ssw", "set.vkp"}, "the JSON report file ./fw.ssw is the firmware"},
      {{"--json=", "fw.ssw"}, "option --json= needs a file name"},
      {{"--json=nodir/x", "fw.ssw"}, "cannot create the JSON report file nodir/x: No such file or directory"},
      {{"--json=p", "fw.ssw"}, "cannot create the JSON report file p: Is a directory"},
  };
  const std::vector<std::string> Before = EntryNames(Dir.Path());
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    if (UnderWine() && C.Err.ends_with("directory"))
      continue;  // the causes are the platform's
    RunResult R = testsupport::Run(C.Program, C.Args, InDir(Dir));
    EXPECT_EQ(2, R.ExitStatus);
    EXPECT_EQ("", R.Out);
    const std::string Tool = C.Program == TERVIK_EXE ? "tervik" : "durnel";
    EXPECT_EQ(PlatformText(Tool + ": " + C.Err + "\n" + Tool + ": try '" + Tool + " --help' for the command line\n"), R.Err);
    EXPECT_EQ(Before, EntryNames(Dir.Path()));
    EXPECT_IMAGE(Fw, ReadFile(Dir / "fw.ssw"));
    EXPECT_EQ("1000: 10 AA\r\n", ReadFile(Dir / "set.vkp"));
  }
}

// A report name that leads to the regular file the program's standard
// output or standard error is redirected to would replace it, the console
// report going to the file taken away: refused before the banner, the file
// left as it was and nothing made beside it.
TEST(JsonReport, TheReportFileIsNoConsoleFile) {
  if (UnderWine())
    GTEST_SKIP() << "no /proc links for the Windows build";
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", Firmware());
  WriteFile(Dir / "set.vkp", "1000: 10 AA\r\n");
  ASSERT_EQ(0, ::symlink("/proc/self/fd/1", (Dir / "stdout").c_str()));
  ASSERT_EQ(0, ::symlink("/proc/self/fd/2", (Dir / "stderr").c_str()));
  struct Case {
    std::string Program;
    std::string Report;
    std::string Redirect;  // appends, so that what was there before shows
  } Cases[] = {
      {TERVIK_EXE, "stdout", ">>con.txt"},
      {TERVIK_EXE, "stderr", "2>>con.txt"},
      {TERVIK_EXE, "con.txt", ">>con.txt"},
      {DURNEL_EXE, "stdout", ">>con.txt"},
      {DURNEL_EXE, "stderr", "2>>con.txt"},
      {DURNEL_EXE, "con.txt", "2>>con.txt"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Program + " " + C.Report + " " + C.Redirect);
    WriteFile(Dir / "con.txt", "before\n");
    const std::vector<std::string> Before = EntryNames(Dir.Path());
    const std::string Args = C.Program == TERVIK_EXE ? " fw.ssw set.vkp " : " fw.ssw ";
    RunResult R = testsupport::Run("/bin/sh", {"-c", "exec \"$0\" --json=" + C.Report + Args + C.Redirect,
                                               C.Program}, InDir(Dir));
    EXPECT_EQ(2, R.ExitStatus);
    const std::string Tool = C.Program == TERVIK_EXE ? "tervik" : "durnel";
    const std::string Err = Tool + ": the JSON report file " + C.Report +
                            " is the console output; use --json for the report alone\n" + Tool +
                            ": try '" + Tool + " --help' for the command line\n";
    const bool ToErr = C.Redirect.starts_with("2");
    EXPECT_EQ(ToErr ? "before\n" + Err : "before\n", ReadFile(Dir / "con.txt"));
    EXPECT_EQ(ToErr ? "" : Err, R.Err);
    EXPECT_EQ("", R.Out);
    EXPECT_EQ(Before, EntryNames(Dir.Path()));
  }
}

// A FIFO, or a link that leads to an open stream (as /dev/stdout does), is
// written in place, as a shell redirection writes it; the link stays.
TEST(JsonReport, StreamsAreWrittenInPlace) {
  if (UnderWine())
    GTEST_SKIP() << "no FIFOs or /proc links for the Windows build";
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", Firmware());
  WriteFile(Dir / "set.vkp", "1000: 10 AA\r\n");
  ASSERT_EQ(0, ::symlink("/proc/self/fd/1", (Dir / "out").c_str()));
  RunResult R = testsupport::Run(TERVIK_EXE, {"--json=out", "fw.ssw", "set.vkp"}, InDir(Dir));
  EXPECT_EQ(0, R.ExitStatus) << R.Err;
  EXPECT_NE(std::string::npos, R.Out.find("{\"type\":\"summary\""));
  EXPECT_NE(std::string::npos, R.Out.find("Press ENTER to exit..."));
  struct stat St;
  ASSERT_EQ(0, ::lstat((Dir / "out").c_str(), &St));
  EXPECT_TRUE(S_ISLNK(St.st_mode));
  for (const std::string Program : {TERVIK_EXE, DURNEL_EXE}) {
    SCOPED_TRACE(Program);
    std::vector<std::string> Args = {"--json=ff", "fw.ssw", "set.vkp"};
    if (Program == DURNEL_EXE)
      Args.pop_back();
    ASSERT_EQ(0, ::mkfifo((Dir / "ff").c_str(), 0600));
    // The reader is there before the run, and reads until the run has ended.
    const int Fifo = ::open((Dir / "ff").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_LE(0, Fifo);
    std::string Got;
    std::atomic<bool> Ended = false;
    // The end of the run is looked at before each read: a read that finds
    // nothing after the run has ended has everything the run wrote.
    std::thread Reader([&] {
      for (char Buffer[4096];;) {
        const bool Over = Ended;
        ssize_t N = ::read(Fifo, Buffer, sizeof Buffer);
        if (N > 0)
          Got.append(Buffer, size_t(N));
        else if (Over)
          break;
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    R = testsupport::Run(Program, Args, InDir(Dir));
    Ended = true;
    Reader.join();
    ::close(Fifo);
    ASSERT_FALSE(Got.empty());
    EXPECT_EQ(0, R.ExitStatus) << R.Err;
    EXPECT_EQ("run", JsonValue(ObjectLines(Got).front(), "type"));
    ASSERT_EQ(0, ::lstat((Dir / "ff").c_str(), &St));
    EXPECT_TRUE(S_ISFIFO(St.st_mode));
    ::unlink((Dir / "ff").c_str());
  }
  EXPECT_EQ(std::vector<std::string>({"fw.raw", "fw.ssw", "out", "set.vkp"}), EntryNames(Dir.Path()));
}

// A FIFO that has no reader: the run says so on standard error and waits for
// one before anything is made (here the RAW file), then writes the report
// into it; the reader comes only once the notice is there.
TEST(JsonReport, AFifoWithoutAReaderIsToldBeforeTheRun) {
  if (UnderWine())
    GTEST_SKIP() << "no FIFOs for the Windows build";
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", Firmware());
  for (const std::string Program : {TERVIK_EXE, DURNEL_EXE}) {
    SCOPED_TRACE(Program);
    const std::string Tool = Program == TERVIK_EXE ? "tervik" : "durnel";
    const std::vector<std::string> Args =
        Program == TERVIK_EXE ? std::vector<std::string>{"--json=ff", "-c", "fw.ssw"}
                              : std::vector<std::string>{"--json=ff", "fw.ssw"};
    const std::string Notice = Tool + ": waiting for a reader of the JSON report file ff\n";
    ::unlink((Dir / "fw.raw").c_str());
    ASSERT_EQ(0, ::mkfifo((Dir / "ff").c_str(), 0600));
    int Fifo = -1;
    bool RawBeforeReader = true;
    RunOptions Options = InDir(Dir);
    Options.OnErr = [&](const std::string& Err) {
      if (Fifo < 0 && Err == Notice) {
        RawBeforeReader = FileExists(Dir / "fw.raw");
        Fifo = ::open((Dir / "ff").c_str(), O_RDONLY | O_NONBLOCK);
      }
    };
    const RunResult R = testsupport::Run(Program, Args, Options);
    ASSERT_LE(0, Fifo) << R.Err;
    // The report is small: the whole of it waits in the FIFO.
    std::string Got;
    char Buffer[65536];
    for (ssize_t N; (N = ::read(Fifo, Buffer, sizeof Buffer)) > 0;)
      Got.append(Buffer, size_t(N));
    ::close(Fifo);
    EXPECT_EQ(Notice + (Tool == "tervik" ? "tervik: wrote fw.raw, 256 bytes\n" : ""), R.Err);
    EXPECT_EQ(0, R.ExitStatus);
    EXPECT_FALSE(RawBeforeReader);
    EXPECT_TRUE(FileExists(Dir / "fw.raw"));
    ASSERT_FALSE(Got.empty());
    EXPECT_EQ("run", JsonValue(ObjectLines(Got).front(), "type"));
    EXPECT_EQ("raw", JsonValue(ObjectLines(Got).back(), "type"));
    ::unlink((Dir / "ff").c_str());
  }
}

// durnel: the report's file that cannot be written is named, with the
// cause, on standard error; the exit status is 2.
TEST(JsonReport, DurnelNamesAReportFileItCannotWrite) {
  if (UnderWine())
    GTEST_SKIP() << "no /dev/full for the Windows build";
  TempDir Dir;
  WriteFile(Dir / "fw.ssw", Firmware());
  const RunResult R = testsupport::Run(DURNEL_EXE, {"--json=/dev/full", "fw.ssw"}, InDir(Dir));
  EXPECT_EQ("durnel: cannot write the JSON report file /dev/full: No space left on device\n", R.Err);
  EXPECT_EQ(2, R.ExitStatus);
}

// durnel: the same progress lines with --json=FILE, and the objects in it;
// with --json the objects alone. Exit 0 when the RAW file is written, else 2.
TEST(JsonReport, Durnel) {
  TempDir Dir;
  SswBuilder Ssw = SswBuilder::Uncounted({{0x44140000, Ramp(0x40)}, {0x44140080, Ramp(0x10)}});
  WriteFile(Dir / "fw.ssw", Ssw.Build());
  WriteFile(Dir / "v9.ssw", std::string(1000, '\x09'));
  struct Case {
    std::vector<std::string> Args;
    std::string Types;
  } Cases[] = {
      {{"fw.ssw"}, "run firmware raw"},
      {{"fw.ssw", "512"}, "run firmware raw"},
      {{"v9.ssw"}, "run error"},
      {{"missing.ssw"}, "run error"},
      {{}, "run error"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    auto [Plain, Filed] = RunBesideJson(DURNEL_EXE, C.Args, Dir);
    EXPECT_TRANSCRIPT(Plain.Out, Filed.Out);
    std::string Json = ReadFile(Dir / "r.json");
    EXPECT_EQ(C.Types, Types(Json));
    int Status = C.Types.ends_with("raw") ? 0 : 2;
    EXPECT_EQ(Status, Filed.ExitStatus);
    KeepForSchemaTest(Json);
    std::vector<std::string> Args = C.Args;
    Args.insert(Args.begin(), "--json");
    RunResult Alone = testsupport::Run(DURNEL_EXE, Args, InDir(Dir));
    // The same objects, but for the arguments of the run.
    EXPECT_EQ(Json.substr(Json.find('\n')), Alone.Out.substr(Alone.Out.find('\n')));
    EXPECT_EQ(Status, Alone.ExitStatus);
  }
  std::string Firmware = ReadFile(Dir / "fw.ssw");
  RunResult R = testsupport::Run(DURNEL_EXE, {"--json=fw.ssw", "fw.ssw"}, InDir(Dir));
  EXPECT_EQ(2, R.ExitStatus);
  EXPECT_IMAGE(Firmware, ReadFile(Dir / "fw.ssw"));
}

}  // namespace
