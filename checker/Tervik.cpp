// tervik's entry: command line, dispatch, exit prompt.
#include "Tervik.h"

#include <new>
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
#include "PatchSet.h"
#include "RunOptions.h"
#include "RunOutcome.h"
#include "TaskReader.h"
#include "UShared.h"

namespace {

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

// The JSON report of a run and where it goes; made before the run, so that
// a fatal error can still end the report with an error object.
struct TJsonRun {
  TJsonOutput Output;
  std::optional<TJsonReport> Json;
};

// A report already complete in its file (a console write that fails after
// it) stays as it is.
void ReportFatal(TJsonRun& Run, std::string_view What) {
  if (!Run.Output.Writable())
    return;
  Run.Json->Error("Fatal error!", What);
  Run.Json->Flush();
  Run.Output.Close();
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
  if (Console)
    TConsoleReport::Banner();
  Run.Needs = TReportNeeds{Console, Json != nullptr};
  if (Run.Arguments.empty()) {
    if (Console)
      TConsoleReport::Usage();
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
  if (Console)
    TConsoleReport::Prompt();
}

// The files the run reads or writes: the firmware first, then the RAW file
// of the convert task or the patch files of the check task, listed here once
// for the check (Run.Patches). What a second argument taken as the base
// address names is no input of the run, but stays the user's all the same.
std::vector<TRunFile> RunFiles(TRunOptions& Run) {
  std::vector<TRunFile> Files;
  if (Run.Arguments.empty())
    return Files;
  Files.push_back({Run.Arguments[0], "the firmware"});
  if (Run.HasSwitch('c')) {
    Files.push_back({RawOutputPath(Run.Arguments[0]), "the RAW file of this run"});
    return Files;
  }
  const size_t First = FirstPatchArgument(Run.Arguments);
  Run.Patches = std::make_shared<TPatchSet>(PatchArguments(Run.Arguments, First), Run.ProgramFolder);
  std::vector<std::string> Paths = Run.Patches->Paths();
  if (First == 2)
    for (std::string& Path : TPatchSet(PatchArguments({Run.Arguments[1]}, 0), "").Paths())
      Paths.push_back(std::move(Path));
  for (std::string& Path : Paths)
    Files.push_back({std::move(Path), "a patch file of this run"});
  return Files;
}

// A run with --json (on standard output, in place of the console report) or
// --json=FILE (beside it). Its exit status tells what the report found.
int RunWithJson(const std::vector<std::string>& CommandLine, TRunOptions& Run, TJsonRun& Out) {
  const std::optional<std::string>& File = Run.LongOptions.Json.Value;
  if (!File) {
    Out.Output.OpenStandardOutput();
  } else if (std::string Why; !Out.Output.OpenFile(*File, RunFiles(Run), Why)) {
    if (std::optional<int> Status = EndBeforeBanner(Run, Why))
      return *Status;
  }
  TJsonReport& Json = Out.Json.emplace(
      [&Out](std::string_view Piece) { Out.Output.Write(Piece); }, Run.FullReport());
  os::OnFatalError([&Out](std::string_view What) { ReportFatal(Out, What); }, 2);
  TConsoleReport Console(Run.FullReport());
  TRunOutcome Outcome;
  TReportPair Both(Console, Json);
  TReportPair Reports(File ? static_cast<TReport&>(Both) : Json, Outcome);
  RunTask(CommandLine, Run, Reports, &Json, &Out.Output, File.has_value());
  os::OnFatalError(nullptr, 1);
  return Outcome.ExitStatus(true);
}

// A run with the console report alone.
int RunOnConsole(const std::vector<std::string>& CommandLine, TRunOptions& Run) {
  TConsoleReport Console(Run.FullReport());
  TRunOutcome Outcome;
  TReportPair Reports(Console, Outcome);
  RunTask(CommandLine, Run, Reports, nullptr, nullptr, true);
  return Outcome.ExitStatus(false);
}

}  // namespace

// Running out of memory anywhere in a run ends it here, as a fatal error,
// with the JSON report (made out here for that) still there to say so.
int TervikMain(const std::vector<std::string>& CommandLine) {
  TJsonRun Json;
  try {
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
    return Run.LongOptions.Json.Given ? RunWithJson(CommandLine, Run, Json)
                                      : RunOnConsole(CommandLine, Run);
  } catch (const std::bad_alloc&) {
    os::FatalError("out of memory");
  }
}
