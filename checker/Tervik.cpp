// tervik's entry: command line, dispatch, exit prompt.
#include "Tervik.h"

#include <optional>
#include <string_view>
#include <utility>

#include "CheckTask.h"
#include "CommandLine.h"
#include "ConsoleReport.h"
#include "ConvertTask.h"
#include "JsonOutput.h"
#include "JsonReport.h"
#include "OsLayer.h"
#include "RunOptions.h"
#include "UShared.h"

namespace {

constexpr std::string_view Banner =
    "TERVIK 2.0\r\n"
    "Supported: BABE version: 3-4\r\n"
    "           CID: 29-53, FS version: DB2000/2010/2012/2020/PNX5230\r\n";

constexpr std::string_view Usage =
    "Use 3 kinds of run:\r\n"
    "  tervik [-f] <firmware>          - checking all patches in current folder\r\n"
    "  tervik [-f] <firmware> <patch>  - checking <patch> only\r\n"
    "  tervik [-f] -c <firmware>       - convert SSW to RAW\r\n"
    "\r\n"
    "<firmware> - firmware in SSW (BABE) format, any SSW-file (BABE format),\r\n"
    "             RAW-file (after filename must be define firmware address in hex)\r\n"
    "<patch>    - patch for checking\r\n"
    "Switches:\r\n"
    "        -c - convert SSW to RAW\r\n"
    "        -f - full report\r\n"
    "\r\n"
    "Samples:\r\n"
    "  tervik myfirmware.ssw\r\n"
    "  tervik -f myfirmware.ssw mypatch.vkp\r\n"
    "  tervik myfirmware.raw 44140000 mypatch.vkp\r\n"
    "  tervik -cf myfirmware.ssw\r\n";

// The end of a run that --help, --version or a refused command line makes:
// no banner and no exit prompt. nullopt when the run goes on.
std::optional<int> EndBeforeBanner(const TRunOptions& Run, const std::string& Refused) {
  if (!Refused.empty()) {
    os::WriteErrorLine(Refused);
    os::WriteErrorLine("try 'tervik --help' for the command line");
    return 2;
  }
  if (Run.LongOptions.Help.Given) {
    os::WritePlainText(HelpText);
    return 0;
  }
  if (Run.LongOptions.Version.Given) {
    os::WritePlainText(VersionText);
    return 0;
  }
  return std::nullopt;
}

}  // namespace

std::string ParseCommandLine(const std::vector<std::string>& CommandLine, TRunOptions& Run) {
  TCommandLine Line = SplitCommandLine(CommandLine);
  Run.Switches = std::move(Line.Switches);
  Run.Arguments = std::move(Line.Arguments);
  Run.LongOptions = std::move(Line.Options);
  return Line.Error;
}

namespace {

/// The error of a JSON report whose command line names no firmware.
constexpr std::string_view MsgNoFirmwareArgument = "No firmware file given!";

// The JSON report of the run, for a fatal error to end it with an error.
TJsonReport* FatalJson = nullptr;
TJsonOutput* FatalOutput = nullptr;

// A report already complete in its file (a console write that fails after
// it) stays as it is.
void ReportFatal(std::string_view What) {
  if (!FatalOutput->Writable())
    return;
  FatalJson->Error("Fatal error!", What);
  FatalJson->Flush();
  FatalOutput->Close();
}

// The banner, the usage text or one task, and the exit prompt: on the
// console when Console is set, and to Report; Json is the JSON report, if
// any, which gets the run object first, and JsonFile its destination.
void RunTask(const std::vector<std::string>& CommandLine, TRunOptions& Run, TReport& Report,
             TJsonReport* Json, TJsonOutput* JsonFile, bool Console) {
  bool Convert = Run.HasSwitch('c');
  // The run object goes first, so that a console that cannot be written
  // still leaves a stream that begins as every stream does.
  if (Json) {
    Json->Run(Convert, CommandLine);
    Json->Flush();
  }
  if (Console) {
    os::WriteLine(Banner);
    os::FlushConsole();
  }
  Run.Needs = TReportNeeds{Console, Json != nullptr};
  if (Run.Arguments.empty()) {
    if (Console)
      os::WriteLine(Usage);
    if (Json)
      Json->Error(MsgNoFirmwareArgument, {});
  } else if (Convert) {
    ConvertTask(Run, Report);
  } else {
    CheckTask(Run, Report);
  }
  // The report is complete and under its name before the prompt: a window
  // closed there loses nothing of it.
  if (Json) {
    Json->Flush();
    JsonFile->Close();
  }
  if (Console) {
    os::WriteLine("Press ENTER to exit...");
    os::WaitForLine();
  }
}

// The files the run reads or writes: the firmware first, then the RAW file
// of the convert task or the patch files of the check task.
std::vector<TRunFile> RunFiles(const TRunOptions& Run) {
  std::vector<TRunFile> Files;
  if (Run.Arguments.empty())
    return Files;
  Files.push_back({Run.Arguments[0], "the firmware"});
  if (Run.HasSwitch('c')) {
    Files.push_back({RawOutputPath(Run.Arguments[0]), "the RAW file of this run"});
    return Files;
  }
  for (std::string& Path : CheckInputPaths(Run))
    Files.push_back({std::move(Path), "a patch file of this run"});
  return Files;
}

// A run with --json (on standard output, in place of the console report) or
// --json=FILE (beside it). Its exit status tells what the report found.
int RunWithJson(const std::vector<std::string>& CommandLine, TRunOptions& Run) {
  TJsonOutput Output;
  const std::optional<std::string>& File = Run.LongOptions.Json.Value;
  if (!File) {
    Output.OpenStandardOutput();
  } else if (std::string Why; !Output.OpenFile(*File, RunFiles(Run), Why)) {
    if (std::optional<int> Status = EndBeforeBanner(Run, Why))
      return *Status;
  }
  bool FullReport = Run.FullReport();
  TJsonReport Json([&](std::string_view Piece) { Output.Write(Piece); }, FullReport);
  FatalJson = &Json;
  FatalOutput = &Output;
  os::OnFatalError(ReportFatal, 2);
  TConsoleReport Console(FullReport);
  TReportPair Both(Console, Json);
  RunTask(CommandLine, Run, File ? static_cast<TReport&>(Both) : Json, &Json, &Output,
          File.has_value());
  os::OnFatalError(nullptr, 1);
  return Json.ExitStatus();
}

}  // namespace

int TervikMain(const std::vector<std::string>& CommandLine) {
  TRunOptions Run;
  std::string Executable = os::ExecutablePath();
  Run.ProgramFolder = Executable.substr(0, FileNameStart(Executable));
  // The command line is read before anything is written, so that --help,
  // --version and a refused option write nothing else.
  std::string Refused = ParseCommandLine(CommandLine, Run);
  if (std::optional<int> Status = EndBeforeBanner(Run, Refused)) {
    os::FlushConsole();
    return *Status;
  }
  if (Run.LongOptions.Json.Given)
    return RunWithJson(CommandLine, Run);
  TConsoleReport Console(Run.FullReport());
  RunTask(CommandLine, Run, Console, nullptr, nullptr, true);
  return 0;
}
