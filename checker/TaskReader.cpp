// The firmware reader of a task.
#include "TaskReader.h"

#include <optional>

#include "OsLayer.h"
#include "UShared.h"

bool OpenFirmware(TFwReader& Reader, const std::vector<std::string>& Arguments) {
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

TTaskReader::TTaskReader(const std::vector<std::string>& Arguments, bool FullReport,
                         bool ConsoleLines)
    : Reader(std::make_unique<TFwReader>()) {
  Reader->FullReport = FullReport;
  Reader->ConsoleLines = ConsoleLines;
  Taken = OpenFirmware(*Reader, Arguments);
}

void ReportCause(const std::string& Cause) {
  if (!Cause.empty())
    os::WriteErrorLine(Cause);
}
