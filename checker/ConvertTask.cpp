// The convert task.
#include "ConvertTask.h"

#include "Console.h"
#include "TaskReader.h"
#include "UShared.h"

std::string RawOutputPath(std::string_view Path) {
  // The extension is the text from the last "." of the file-name part on.
  size_t Dot = Path.rfind('.');
  // A dot in a folder name is no extension: "a.b/fw" becomes "a.b/fw.raw", while "a.b/fw.ssw"
  // becomes "a.b/fw.raw" too.
  if (Dot == std::string_view::npos || Dot < FileNameStart(Path))
    Dot = Path.size();
  return std::string(Path.substr(0, Dot)) + ".raw";
}

void ConvertTask(const TRunOptions& Run, TReport& Report) {
  Report.TaskStart(true);
  TTaskReader Reader(Run.Arguments, Run.FullReport(), Run.Needs.ConsoleLines);
  if (!Reader.Reported(Report))
    return;
  os::FlushConsole();
  std::string Path = RawOutputPath(Run.Arguments[0]);
  // SaveRaw gives a cause only with its error.
  Reader->SaveRaw(Path);
  if (!Reader->ErrorText.empty()) {
    ReportTaskError(Report, Reader->ErrorText, Reader->ErrorCause);
    return;
  }
  Report.RawWritten(Path, Reader->RawSize);
  os::WriteErrorLine("wrote " + PrintableName(Path) + ", " + std::to_string(Reader->RawSize) +
                     " bytes");
}
