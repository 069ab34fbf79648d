// The firmware reader of a task: made, opened, released.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Report.h"
#include "UFwReader.h"

/// The base address the command line gives the firmware Arguments[0]:
/// Arguments[1] when it reads as one, else none.
std::optional<uint32_t> BaseAddressArgument(const std::vector<std::string>& Arguments);

/// Opens Arguments[0] in Reader, with the base address of the command line
/// (BaseAddressArgument); returns whether Arguments[1] was so taken.
bool OpenFirmware(TFwReader& Reader, const std::vector<std::string>& Arguments);

/// The facts of Reader, open without error from Path, as the reports show
/// them; with the reader's full report its blocks, kept in Blocks.
TFirmwareEvent FirmwareFacts(const TFwReader& Reader, std::string_view Path,
                             std::vector<TBlockFacts>& Blocks);

/// A warning: "warning: " and Warning.Message on standard error, and the
/// event to Report.
void ReportWarning(TReport& Report, const TWarningEvent& Warning);

/// The warning text for a firmware file Path whose block table of Count
/// blocks the end of the file cuts as Cut says.
std::string FirmwareCutText(std::string_view Path, const TFwCut& Cut, uint32_t Count);

/// Writes Cause, the operating-system cause of a task error (ErrorCause of
/// the reader or the store), on standard error; nothing when it is empty.
void ReportCause(const std::string& Cause);

/// A task error: Message and Cause to Report, then Cause on standard error
/// (ReportCause).
void ReportTaskError(TReport& Report, std::string_view Message, const std::string& Cause);

/// The firmware reader of one task. Made with the task's FullReport before
/// anything is opened, then opened by OpenFirmware; released when it goes.
class TTaskReader {
public:
  TTaskReader(const std::vector<std::string>& Arguments, bool FullReport, bool ConsoleLines);
  TTaskReader(const TTaskReader&) = delete;
  TTaskReader& operator=(const TTaskReader&) = delete;

  TFwReader& operator*() const { return *Reader; }
  TFwReader* operator->() const { return Reader.get(); }
  /// Hands the outcome of the open to Report: the firmware (its path is
  /// Arguments[0]) or the error. True when the firmware opened.
  bool Reported(TReport& Report) const;
  /// True when Arguments[1] was taken as the base address.
  bool BaseTaken() const { return Taken; }

private:
  std::unique_ptr<TFwReader> Reader;
  std::string Path;
  bool Taken = false;
};

/// Where the patch arguments of a check begin in Arguments, Reader open
/// without error: 2 when Arguments[1] is the base address, else 1. Beside
/// an SSW firmware, which takes none, an argument that reads as an address
/// and names a file or folder is a patch argument; a note on standard error
/// says so, and says how to have a name taken as a base address checked.
int PatchArgumentsStart(const TTaskReader& Reader, const std::vector<std::string>& Arguments);
