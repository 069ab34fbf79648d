// tervik --lint.
#include "LintTask.h"

#include <optional>
#include <variant>

#include "Console.h"
#include "JsonOutput.h"
#include "PatchSet.h"
#include "PatchText.h"
#include "UShared.h"

namespace {

// The system's cause of a file not read, without the file's name in front.
std::string_view BareCause(const TPatchFile& File) {
  std::string_view Cause = File.Cause;
  std::string Name = PrintableName(File.Path) + ": ";
  if (Cause.substr(0, Name.size()) == Name)
    Cause.remove_prefix(Name.size());
  return Cause;
}

// The records of store entry P with their lines, for -f.
std::vector<TLintRecord> RecordsOf(const TPReader& Store, int P, const std::vector<uint64_t>& Lines) {
  std::vector<TLintRecord> Records;
  const TDSArray& Entry = Store.Records[size_t(P)];
  for (size_t J = 0; J < Entry.Count(); ++J) {
    std::string_view R = Entry[J];
    size_t N = (R.size() - 4) / 2;
    Records.push_back({J < Lines.size() && Lines.size() == Entry.Count() ? Lines[J] : 0,
                       Store.RecordAddress(P, int(J)), R.substr(4, N), R.substr(4 + N, N)});
  }
  return Records;
}

// One file: its warnings first (the console puts them among the messages
// by line), then its messages with their reasons, as they come.
void LintFile(const TPReader& Store, const TPatchFile& File, bool Full, TLintReport& Report,
              TLintSummary& Summary) {
  const TDSArray* Records = File.Entry >= 0 ? &Store.Records[size_t(File.Entry)] : nullptr;
  std::vector<uint64_t> Lines;
  TPatchWarnings Warnings =
      Records ? LintPatch(File.Text, File.Messages, Records, {}, &Lines) : TPatchWarnings();
  std::vector<TLintRecord> Listed;
  if (Full && Records)
    Listed = RecordsOf(Store, File.Entry, Lines);
  TLintFile Head{File.Name, File.Path, File.Description, Records ? Records->Count() : 0, &Warnings,
                 Full && Records ? &Listed : nullptr};
  Report.BeginFile(Head);
  uint64_t Errors = 0;
  TPatchLineFinder AtLines(File.Text), OwnLines(File.Text);
  std::string_view Cause = BareCause(File);
  if (!File.Messages.empty())
    ForEachReason(File.Text, File.Messages, [&](const TMessageReason& R) {
      ++Errors;
      TLintError Error{R.Message, R.Line, R.Joined, R.At, R.Reason, OwnLines.Line(R.Line),
                       AtLines.Line(R.At), R.Line == 0 ? Cause : std::string_view()};
      Report.Error(Error);
    });
  Report.EndFile();
  ++Summary.Files;
  Summary.WithErrors += Errors > 0;
  Summary.WithWarnings += !Warnings.empty();
  Summary.Errors += Errors;
  Summary.Warnings += Warnings.Count();
}

}  // namespace

TLintSummary LintTask(const TRunOptions& Run, TLintReport& Report) {
  TPReader Store;
  TPatchSetMode Mode{true, true, true};
  TPatchSet Set(Store, PatchArguments(Run.Arguments, 0), Run.ProgramFolder, Mode,
                Run.Listings.get());
  TLintSummary Summary;
  for (const TPatchItem& Item : Set.Items()) {
    if (const TPatchFile* File = std::get_if<TPatchFile>(&Item)) {
      LintFile(Store, *File, Run.FullReport(), Report, Summary);
      continue;
    }
    const TPatchNotice& Notice = std::get<TPatchNotice>(Item);
    if (Notice.NoPatchFile || !Notice.Cause.empty()) {
      Summary.FolderTrouble = true;
      Report.Folder(Notice.Folder, Notice.Cause);
    } else {
      os::WriteErrorLine(Notice.Text);
    }
  }
  Report.Done(Summary);
  return Summary;
}

namespace {

TLintJson* FatalJson = nullptr;
TJsonOutput* FatalOutput = nullptr;

void ReportFatal(std::string_view What) {
  if (!FatalOutput->Writable())
    return;
  FatalJson->Fatal(What);
  FatalOutput->Close();
}

int LintWithJson(const std::vector<std::string>& CommandLine, const TRunOptions& Run) {
  TJsonOutput Output;
  const std::optional<std::string>& File = Run.LongOptions.Json.Value;
  if (!File) {
    Output.OpenStandardOutput();
  } else {
    std::vector<TRunFile> Files;
    for (std::string& Path : PatchInputPaths(PatchArguments(Run.Arguments, 0), Run.ProgramFolder,
                                             Run.Listings.get()))
      Files.push_back({std::move(Path), "a patch file of this run"});
    if (std::string Why; !Output.OpenFile(*File, Files, Why)) {
      os::WriteErrorLine(Why);
      return 2;
    }
  }
  TLintJson Json([&](std::string_view Piece) { Output.Write(Piece); }, Run.FullReport());
  FatalJson = &Json;
  FatalOutput = &Output;
  os::OnFatalError(ReportFatal, 2);
  Json.Start(CommandLine);
  TLintConsole Console(Run.FullReport());
  TLintPair Both(Console, Json);
  TLintSummary Summary = LintTask(Run, File ? static_cast<TLintReport&>(Both) : Json);
  Json.Flush();
  Output.Close();
  os::FlushConsole();
  os::OnFatalError(nullptr, 1);
  return Summary.ExitStatus();
}

}  // namespace

int LintMain(const std::vector<std::string>& CommandLine, const TRunOptions& Run) {
  std::string Refused;
  if (Run.Arguments.empty())
    Refused = "--lint needs a patch file or folder (tervik --lint patches/)";
  else if (Run.HasSwitch('c'))
    Refused = "--lint checks patch files alone: -c has no firmware to convert";
  else if (Run.LongOptions.Apply.Given || Run.LongOptions.Undo.Given)
    Refused = "--lint checks patch files alone: --apply and --undo need a firmware";
  if (!Refused.empty()) {
    os::WriteErrorLine(Refused);
    os::WriteErrorLine("try 'tervik --help' for the command line");
    return 2;
  }
  if (Run.LongOptions.Json.Given)
    return LintWithJson(CommandLine, Run);
  // A console that cannot be written ends the lint with 2, as with --json:
  // 1 would read as "a file has an error or a warning".
  os::OnFatalError(nullptr, 2);
  TLintConsole Console(Run.FullReport());
  int Status = LintTask(Run, Console).ExitStatus();
  os::FlushConsole();
  return Status;
}
