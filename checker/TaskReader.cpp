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

namespace {

TBlockFacts BlockFacts(const TFwReader& Reader, uint32_t I) {
  return {uint64_t(I) + 1, Reader.BlockAddresses[I], Reader.BlockSizes[I]};
}

}  // namespace

// The facts of the open firmware as the reports show them; in the full
// report every block, in the order of the address space.
TFirmwareEvent FirmwareFacts(const TFwReader& Reader, std::string_view Path,
                             std::vector<TBlockFacts>& Blocks) {
  TFirmwareEvent Event;
  Event.Path = Path;
  Event.Raw = Reader.Format == FormatRaw;
  Event.FileSize = static_cast<uint64_t>(Reader.OpenedSize);
  if (Event.Raw)
    Event.BaseAddress = Reader.BlockAddresses[0];
  Event.Version = Reader.Version;
  Event.Platform = Reader.Platform;
  Event.Color = Reader.Color;
  Event.Cid = Reader.Cid;
  Event.BlockCount = Reader.BlockCount;
  Event.FirstBlock = BlockFacts(Reader, Reader.FirstBlock);
  Event.LastBlock = BlockFacts(Reader, Reader.LastBlock);
  Blocks.clear();
  if (Reader.FullReport) {
    Blocks.reserve(Reader.BlockCount);
    for (uint32_t K = 0; K < Reader.BlockCount; ++K)
      Blocks.push_back(BlockFacts(Reader, Reader.BlockCount == 1 ? 0 : Reader.BlockInAddressOrder(K)));
  }
  Event.Blocks = Blocks;
  return Event;
}

bool TTaskReader::Reported(TReport& Report) const {
  if (!Reader->ErrorText.empty()) {
    Report.TaskError(Reader->ErrorText, Reader->ErrorCause);
    ReportCause(Reader->ErrorCause);
    return false;
  }
  std::vector<TBlockFacts> Blocks;
  Report.Firmware(FirmwareFacts(*Reader, Path, Blocks));
  if (Reader->Cut.Block != 0) {
    const std::string Text = FirmwareCutText(Path, Reader->Cut, Reader->BlockCount);
    ReportWarning(Report, {"firmware-cut", Path, Reader->Cut.Block, 0, Text});
  }
  return true;
}

std::string FirmwareCutText(std::string_view Path, const TFwCut& Cut, uint32_t Count) {
  return PrintableName(Path) + ": the file ends inside block " + std::to_string(Cut.Block) +
         " of " + std::to_string(Count) + " (at least " + std::to_string(Cut.Missing) +
         " bytes missing): the firmware is incomplete; do not flash an image made from it";
}

void ReportWarning(TReport& Report, const TWarningEvent& Warning) {
  os::WriteErrorLine("warning: " + std::string(Warning.Message));
  Report.Warning(Warning);
}

TTaskReader::TTaskReader(const std::vector<std::string>& Arguments, bool FullReport,
                         bool ConsoleLines)
    : Reader(std::make_unique<TFwReader>()), Path(Arguments[0]) {
  Reader->FullReport = FullReport;
  Reader->ConsoleLines = ConsoleLines;
  Taken = OpenFirmware(*Reader, Arguments);
}

void ReportCause(const std::string& Cause) {
  if (!Cause.empty())
    os::WriteErrorLine(Cause);
}
