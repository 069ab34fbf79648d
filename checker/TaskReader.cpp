// The firmware reader of a task.
#include "TaskReader.h"

#include <optional>

#include "OsLayer.h"
#include "UShared.h"

// Opens a task's firmware while its TTaskReader is constructed and leaves the outcome in the
// reader, for Reported to pass on later; Arguments must hold at least the firmware path.
bool OpenFirmware(TFwReader& Reader, const std::vector<std::string>& Arguments) {
  // Stays NoAddress when Arguments[1] is no address; Open then refuses a RAW image.
  uint32_t Base = NoAddress;
  bool Taken = false;
  if (Arguments.size() > 1) {
    if (std::optional<uint32_t> Value = ParseHexAddress(Arguments[1])) {
      Base = *Value;
      Taken = true;
    }
  }
  Reader.Open(Arguments[0], FormatDetect, Base);
  return Taken;
}

bool TTaskReader::Reported(TReport& Report) const {
  if (!Reader->ErrorText.empty()) {
    Report.TaskError(Reader->ErrorText, Reader->ErrorCause);
    ReportCause(Reader->ErrorCause);
    return false;
  }
  Report.Firmware(*Reader, Path);
  return true;
}

TTaskReader::TTaskReader(const std::vector<std::string>& Arguments, bool FullReport,
                         bool ConsoleLines)
    : Reader(std::make_unique<TFwReader>()), Path(Arguments[0]) {
  // Both flags go in before the open, which already prints by them.
  Reader->FullReport = FullReport;
  Reader->ConsoleLines = ConsoleLines;
  Taken = OpenFirmware(*Reader, Arguments);
}

void ReportCause(const std::string& Cause) {
  if (!Cause.empty())
    os::WriteErrorLine(Cause);
}
