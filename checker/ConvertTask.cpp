// The convert task.
#include "ConvertTask.h"

#include "OsLayer.h"
#include "ProgramState.h"
#include "TaskReader.h"
#include "UShared.h"

std::string RawOutputPath(std::string_view Path) {
  // The extension is the text from the last "." of the file-name part on.
  size_t Dot = Path.rfind('.');
  if (Dot == std::string_view::npos || Dot < FileNameStart(Path))
    Dot = Path.size();
  return std::string(Path.substr(0, Dot)) + ".raw";
}

void ConvertTask(bool FullReport) {
  os::WriteLine("TASK: converting SSW to RAW...\r\n");
  TTaskReader Reader(Arguments, FullReport);
  if (Reader->ErrorText.empty()) {
    os::FlushConsole();
    Reader->SaveRaw(RawOutputPath(Arguments[0]));
    os::WriteLine(Reader->ErrorText.empty() ? "\r\nTASK DONE." : Reader->ErrorText);
  } else {
    os::WriteLine(Reader->ErrorText);
  }
}
