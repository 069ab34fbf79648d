// tervik's entry: command line, dispatch, exit prompt.
#include "Tervik.h"

#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "ApplyTask.h"
#include "CheckTask.h"
#include "CommandLine.h"
#include "Console.h"
#include "ConsoleReport.h"
#include "ConvertTask.h"
#include "JsonOutput.h"
#include "JsonReport.h"
#include "LintTask.h"
#include "MakePatch.h"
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

// Switch letters other than c and f are ignored: a note names them, so that
// a mistyped switch (-check, which converts) is seen; with -c, that the
// patch arguments are not checked. With the usage text, an h is its
// request (-h).
void NoteSwitches(const TRunOptions& Run, bool Usage) {
  std::string Unknown;
  for (char C : Run.Switches)
    if (C != 'c' && C != 'f' && !(Usage && C == 'h') && Unknown.find(C) == std::string::npos)
      Unknown += C;
  if (Unknown.empty())
    return;
  std::string Text = Unknown.size() == 1 ? "switch letter " : "switch letters ";
  for (size_t I = 0; I < Unknown.size(); ++I)
    Text += (I ? ", \"" : "\"") + PrintableName(std::string_view(&Unknown[I], 1)) + "\"";
  Text += Unknown.size() == 1 ? " is" : " are";
  Text += " not known and ignored: tervik knows -c (convert) and -f (full report)";
  const size_t Firmware = BaseAddressArgument(Run.Arguments) ? 2 : 1;
  if (Run.HasSwitch('c') && Run.Arguments.size() > Firmware)
    Text += "; -c converts the firmware alone, so " + PrintableName(Run.Arguments[Firmware]) +
            (Run.Arguments.size() > Firmware + 1 ? " and what follows are" : " is") +
            " not checked";
  os::WriteErrorLine(Text);
}

// The banner, the usage text or one task, and the exit prompt: on the
// console when Console is set, and to Report; Json is the JSON report, if
// any, which gets the run object first, and JsonFile its destination.
void RunTask(const std::vector<std::string>& CommandLine, TRunOptions& Run, TReport& Report,
             TJsonReport* Json, TJsonOutput* JsonFile, bool Console, TChangeTarget* Change) {
  bool Convert = Run.HasSwitch('c');
  // The run object goes first, so that a console that cannot be written
  // still leaves a stream that begins as every stream does.
  if (Json) {
    Json->Run(Convert, CommandLine, Change ? ModeName(Change->Mode) : std::string_view());
    Json->Flush();
  }
  if (Console)
    TConsoleReport::Banner();
  Run.Needs = TReportNeeds{Console, Json != nullptr};
  NoteSwitches(Run, Console && Run.Arguments.empty());
  if (Run.Arguments.empty()) {
    if (Console) {
      TConsoleReport::Usage();
      os::WriteErrorLine(UsageNoteText);
    }
    if (Json)
      Json->Error(MsgNoFirmwareArgument, {});
  } else if (Convert) {
    ConvertTask(Run, Report);
  } else {
    CheckTask(Run, Report, Change);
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
// of the convert task or the patch files of the check task, and with
// WithImage the image file of --apply or --undo.
std::vector<TRunFile> RunFiles(const TRunOptions& Run, bool WithImage = true) {
  std::vector<TRunFile> Files;
  if (Run.Arguments.empty())
    return Files;
  Files.push_back({Run.Arguments[0], "the firmware"});
  if (Run.HasSwitch('c')) {
    Files.push_back({RawOutputPath(Run.Arguments[0]), "the RAW file of this run"});
    return Files;
  }
  for (std::string& Path :
       PatchInputPaths(PatchArguments(Run.Arguments, 1), Run.ProgramFolder, Run.Listings.get()))
    Files.push_back({std::move(Path), "a patch file of this run"});
  for (const TOptionArg* Change : {&Run.LongOptions.Apply, &Run.LongOptions.Undo})
    if (WithImage && Change->Value)
      Files.push_back({*Change->Value, "the image file of this run"});
  return Files;
}

// Why the command line of --apply or --undo is refused, before anything
// runs; empty when it is not.
std::string ChangeRefused(const TRunOptions& Run) {
  const TLongOptions& Options = Run.LongOptions;
  const std::string Name = Options.Apply.Given ? "--apply" : "--undo";
  if (Options.Apply.Given && Options.Undo.Given)
    return "options --apply and --undo cannot go together";
  if (Run.HasSwitch('c'))
    return "option " + Name + " cannot go with -c (convert)";
  if (Run.Arguments.size() < (BaseAddressArgument(Run.Arguments) ? 3u : 2u))
    return "option " + Name + " needs a firmware and at least one patch file or folder";
  return {};
}

// For --apply or --undo: the command line checked and the output file made
// before anything runs. Empty when the run goes on, else why it is refused.
std::string PrepareChange(const TRunOptions& Run, TChangeTarget& Change) {
  std::string Why = ChangeRefused(Run);
  if (!Why.empty())
    return Why;
  const bool Apply = Run.LongOptions.Apply.Given;
  const std::string& Path = *(Apply ? Run.LongOptions.Apply : Run.LongOptions.Undo).Value;
  std::vector<TRunFile> Files = RunFiles(Run, false);
  if (const std::optional<std::string>& Json = Run.LongOptions.Json.Value)
    Files.push_back({*Json, "the JSON report file of this run"});
  OpenChangeTarget(Path, Apply ? TApplyMode::Apply : TApplyMode::Undo, Files, Change, Why);
  return Why;
}

// A run with --json (on standard output, in place of the console report) or
// --json=FILE (beside it). Its exit status tells what the report found.
int RunWithJson(const std::vector<std::string>& CommandLine, TRunOptions& Run, TJsonRun& Out,
                TChangeTarget* Change) {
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
  TConsoleReport Console(Run.FullReport(), Change != nullptr);
  TRunOutcome Outcome(Change != nullptr);
  TReportPair Both(Console, Json);
  TReportPair Reports(File ? static_cast<TReport&>(Both) : Json, Outcome);
  RunTask(CommandLine, Run, Reports, &Json, &Out.Output, File.has_value(), Change);
  os::OnFatalError(nullptr, Change ? 2 : 1);
  return Outcome.ExitStatus(true);
}

// A run with the console report alone.
int RunOnConsole(const std::vector<std::string>& CommandLine, TRunOptions& Run,
                 TChangeTarget* Change) {
  TConsoleReport Console(Run.FullReport(), Change != nullptr);
  TRunOutcome Outcome(Change != nullptr);
  TReportPair Reports(Console, Outcome);
  RunTask(CommandLine, Run, Reports, nullptr, nullptr, true, Change);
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
    if (Run.LongOptions.MakePatch.Given)
      return MakePatchMain(CommandLine, Run);
    // A run that lists its patch folders for the names of its own outputs
    // keeps those listings for the check or the lint.
    const TLongOptions& Options = Run.LongOptions;
    if (Options.Json.Value || Options.Apply.Given || Options.Undo.Given)
      Run.Listings = std::make_shared<TFolderListings>();
    if (Run.LongOptions.Lint.Given)
      return LintMain(CommandLine, Run);
    // --apply and --undo: refused before the banner, as a command line is,
    // and their file made, before anything runs; a fatal error then exits
    // with 2.
    TChangeTarget Target;
    TChangeTarget* Change = nullptr;
    if (Run.LongOptions.Apply.Given || Run.LongOptions.Undo.Given) {
      if (std::optional<int> Status = EndBeforeBanner(Run, PrepareChange(Run, Target))) {
        os::FlushConsole();
        return *Status;
      }
      Change = &Target;
      os::OnFatalError(nullptr, 2);
    }
    return Run.LongOptions.Json.Given ? RunWithJson(CommandLine, Run, Json, Change)
                                      : RunOnConsole(CommandLine, Run, Change);
  } catch (const std::bad_alloc&) {
    os::FatalError("out of memory");
  }
}
