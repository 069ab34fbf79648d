// The firmware reader of a task.
#include "TaskReader.h"

#include <algorithm>
#include <optional>

#include "Console.h"
#include "UPReader.h"

#include "OsLayer.h"
#include "UShared.h"

std::optional<uint32_t> BaseAddressArgument(const std::vector<std::string>& Arguments) {
  return Arguments.size() > 1 ? ParseHexAddress(Arguments[1]) : std::nullopt;
}

bool OpenFirmware(TFwReader& Reader, const std::vector<std::string>& Arguments) {
  const std::optional<uint32_t> Base = BaseAddressArgument(Arguments);
  Reader.Open(Arguments[0], FormatDetect, Base.value_or(NoAddress));
  return Base.has_value();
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

namespace {

// True when the first kilobytes of the file Path read as patch lines: at
// least one record and no message, the text cut at its last line end.
bool LooksLikePatch(const std::string& Path) {
  constexpr size_t Look = 4096;
  const os::FileHandle File = os::OpenShared(Path);
  if (File == os::NoFile)
    return false;
  std::string Bytes(Look, '\0');
  Bytes.resize(os::ReadAt(File, 0, Bytes.data(), Look));
  os::CloseFile(File);
  if (Bytes.size() == Look)
    Bytes.resize(Bytes.find_last_of("\r\n") == std::string::npos ? 0 : Bytes.find_last_of("\r\n"));
  TPReader Store;
  Store.ParsePatch(Path, Bytes);
  return Store.ErrorText.empty() && Store.PatchCount() == 1 && Store.RecordCount(0) > 0;
}

// Why a firmware read as RAW has no base address: none given, one that does
// not read as an address (0x44140000), or a patch file named in the
// firmware's place.
std::string NoAddressCause(const std::vector<std::string>& Arguments) {
  const std::string Name = PrintableName(Arguments[0]);
  const std::string_view Path = Arguments[0];
  std::string Ending(Path.substr(Path.size() - std::min<size_t>(Path.size(), 4)));
  for (char& C : Ending)
    C = C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C;
  const bool Vkp = Ending == ".vkp";
  if (Vkp || LooksLikePatch(Arguments[0]))
    return Name + " looks like a patch file, not a firmware: name the firmware first (tervik "
                  "fw.ssw " + Name + ")";
  if (Arguments.size() < 2 || os::PathExists(Arguments[1]))
    return Name + " is read as a RAW image (an SSW file begins with BA BE), which needs its "
                  "base address in hex after it (tervik " + Name + " 44140000 ...)";
  const std::string Base = PrintableName(Arguments[1]);
  return Base + " does not read as a base address: write up to 8 hex digits alone, without "
                "0x or h (tervik " + Name + " 44140000 ...)";
}

}  // namespace

bool TTaskReader::Reported(TReport& Report) const {
  if (!Reader->ErrorText.empty()) {
    ReportTaskError(Report, Reader->ErrorText, Reader->ErrorCause);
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
  if (Reader->ErrorText == MsgAddressNotDefined && Reader->ErrorCause.empty())
    Reader->ErrorCause = NoAddressCause(Arguments);
}

void ReportCause(const std::string& Cause) {
  if (!Cause.empty())
    os::WriteErrorLine(Cause);
}

void ReportTaskError(TReport& Report, std::string_view Message, const std::string& Cause) {
  Report.TaskError(Message, Cause);
  ReportCause(Cause);
}

namespace {

// A second argument taken as the base address that also names a file or
// folder: the user may have meant it as a patch (a glob of the shell that
// begins with such a name), so say how to have it checked.
void NoticeBaseAddress(const std::vector<std::string>& Arguments, bool BaseTaken) {
  if (!BaseTaken || !os::PathExists(Arguments[1]))
    return;
  const std::string Name = PrintableName(Arguments[1]);
  os::WriteErrorLine(Name + " is taken as the base address; write ./" + Name + " to check it" +
                     (os::IsFolder(Arguments[1]) ? "s patches" : " as a patch"));
}

// Whether the second argument is the base address. It is when it reads as
// one, except beside an SSW firmware, which takes none: there an argument
// that also names a file or folder is a patch argument (a patch named
// 12345678.vkp, the first name of a shell glob), and a note says so.
bool BaseAddressTaken(const std::vector<std::string>& Arguments, const TTaskReader& Reader) {
  if (!Reader.BaseTaken() || Reader->Format != FormatSsw || !os::PathExists(Arguments[1]))
    return Reader.BaseTaken();
  const std::string Name = PrintableName(Arguments[1]);
  os::WriteErrorLine(Name + " reads as a base address, but an SSW firmware takes none: " +
                     (os::IsFolder(Arguments[1]) ? "its patches are checked"
                                                 : "it is checked as a patch"));
  return false;
}

}  // namespace

int PatchArgumentsStart(const TTaskReader& Reader, const std::vector<std::string>& Arguments) {
  const bool Taken = BaseAddressTaken(Arguments, Reader);
  NoticeBaseAddress(Arguments, Taken);
  return Taken ? 2 : 1;
}
