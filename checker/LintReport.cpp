// The reports of tervik --lint.
#include "LintReport.h"

#include "Console.h"
#include "JsonReport.h"
#include "UShared.h"

namespace {

constexpr uint64_t LinesPerFile = 10;

// "p.vkp:13" for a line, "p.vkp" for none.
std::string Where(std::string_view Name, uint64_t Line) {
  std::string Out(Name);
  if (Line > 0) {
    Out += ':';
    Out += std::to_string(Line);
  }
  return Out;
}

std::string RecordLine(std::string_view Name, const TLintRecord& Record) {
  return Where(Name, Record.Line) + ": " + HexDWord(Record.Address) + " size " +
         std::to_string(Record.Old.size());
}

const uint8_t* BytesOf(std::string_view Text) {
  return reinterpret_cast<const uint8_t*>(Text.data());
}

}  // namespace

void TLintConsole::Put(const std::string& Line) {
  if (!Full && Shown >= LinesPerFile) {
    ++More;
    return;
  }
  ++Shown;
  os::WritePlainText(Line + "\n");
}

void TLintConsole::BeginFile(const TLintFile& Begun) {
  File = Begun;
  NextWarning = NextRecord = 0;
  Shown = More = 0;
}

void TLintConsole::Before(uint64_t Line) {
  const std::vector<TPatchWarning>& Warnings = File.Warnings->Shown();
  const std::vector<TLintRecord>* Records = File.Records;
  for (;;) {
    bool HasWarning = NextWarning < Warnings.size() && Warnings[NextWarning].Line < Line;
    bool HasRecord = Records && NextRecord < Records->size() && (*Records)[NextRecord].Line < Line;
    if (HasWarning && (!HasRecord || Warnings[NextWarning].Line <= (*Records)[NextRecord].Line)) {
      const TPatchWarning& W = Warnings[NextWarning++];
      Put(Where(File.Name, W.Line) + ": warning: " + W.Message);
    } else if (HasRecord) {
      Put(RecordLine(File.Name, (*Records)[NextRecord++]));
    } else {
      return;
    }
  }
}

void TLintConsole::Error(const TLintError& Error) {
  Before(Error.At);
  std::string Line = Where(File.Name, Error.At) + ": error: " + std::string(MessageText(Error.Message));
  std::string_view Reason = Error.Reason.empty() ? Error.Cause : Error.Reason;
  if (!Reason.empty())
    Line += ": " + std::string(Reason);
  Put(Line);
}

// The warnings not kept come last: among the lines not shown, or, where
// every line is shown, in a line of their own.
void TLintConsole::EndFile() {
  Before(~uint64_t(0));
  if (const uint64_t Left = File.Warnings->Left(); Left > 0 && Full)
    os::WritePlainText(std::string(File.Name) + ": warning: " + MoreWarningsText(Left) + "\n");
  else
    More += Left;
  if (More > 0)
    os::WritePlainText(std::string(File.Name) + ": ... and " + std::to_string(More) + " more\n");
}

void TLintConsole::Folder(std::string_view Folder, std::string_view Cause) {
  std::string Name = PrintableName(Folder);
  if (Cause.empty())
    os::WritePlainText(Name + ": warning: no *.vkp file in this folder\n");
  else
    os::WritePlainText(Name + ": error: cannot list this folder: " + std::string(Cause) + "\n");
}

void TLintConsole::Done(const TLintSummary& Summary) {
  os::WritePlainText("files: " + std::to_string(Summary.Files) + ", with errors: " +
                     std::to_string(Summary.WithErrors) + ", with warnings: " +
                     std::to_string(Summary.WithWarnings) + "\n");
}

void TLintJson::Start(const std::vector<std::string>& CommandLine) {
  WriteRunObject(Writer, "lint", Full, CommandLine);
  Writer.Flush();
}

void TLintJson::Fatal(std::string_view What) {
  Writer.DropLine();
  Writer.BeginLine("error");
  Writer.Text("message", "Fatal error!");
  Writer.Text("cause", What);
  Writer.EndLine();
  Writer.Flush();
}

void TLintJson::BeginFile(const TLintFile& Begun) {
  File = Begun;
  Writer.BeginLine("patch");
  Writer.Number("index", Index++);
  Writer.Text("name", File.Name);
  Writer.Text("path", File.Path);
  Writer.Number("record_count", File.RecordCount);
  Writer.Text("description", File.Description);
  Writer.BeginArray("errors");
}

// Each message with the line the parse gives it and the line it points at,
// each as it stands in the file.
void TLintJson::Error(const TLintError& Error) {
  Writer.BeginElement();
  Writer.LineNumber("line", Error.Line);
  Writer.Number("joined", Error.Joined);
  Writer.Text("message", MessageText(Error.Message));
  if (Error.Line > 0)
    Writer.Text("text", Error.Text);
  else
    Writer.Null("text");
  if (Error.At > 0) {
    Writer.Number("at", Error.At);
    Writer.Text("at_text", Error.AtText);
  }
  if (!Error.Reason.empty())
    Writer.Text("reason", Error.Reason);
  if (!Error.Cause.empty())
    Writer.Text("cause", Error.Cause);
  Writer.Close();
}

void TLintJson::EndFile() {
  Writer.Close();
  if (Full && File.Records) {
    Writer.BeginArray("records");
    for (const TLintRecord& Record : *File.Records) {
      Writer.BeginElement();
      Writer.LineNumber("line", Record.Line);
      Writer.Address("address", Record.Address);
      Writer.Number("size", Record.Old.size());
      Writer.Bytes("old", BytesOf(Record.Old), Record.Old.size());
      Writer.Bytes("new", BytesOf(Record.New), Record.New.size());
      Writer.Close();
    }
    Writer.Close();
  }
  Writer.EndLine();
  for (const TPatchWarning& W : *File.Warnings)
    Warning(LintCodeName(W.Code), File.Name, W.Line, W.Message);
  if (const uint64_t Left = File.Warnings->Left())
    WriteWarningObject(Writer, TWarningEvent{.Code = "more-warnings", .Path = File.Name,
                                             .Message = MoreWarningsText(Left), .Count = Left});
}

void TLintJson::Warning(std::string_view Code, std::string_view Path, uint64_t Line,
                        std::string_view Message) {
  WriteWarningObject(Writer, TWarningEvent{.Code = Code, .Path = Path, .Line = Line, .Message = Message});
}

void TLintJson::Folder(std::string_view Folder, std::string_view Cause) {
  if (Cause.empty())
    return Warning("no-patches", Folder, 0, "no *.vkp file in this folder");
  WriteFolderObject(Writer, Folder, Cause);
}

void TLintJson::Done(const TLintSummary& Summary) {
  Writer.BeginLine("summary");
  Writer.Number("files", Summary.Files);
  Writer.Number("with_errors", Summary.WithErrors);
  Writer.Number("with_warnings", Summary.WithWarnings);
  Writer.Number("errors", Summary.Errors);
  Writer.Number("warnings", Summary.Warnings);
  Writer.EndLine();
  Writer.Flush();
}
