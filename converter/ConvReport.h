// TConvReport: durnel's JSON Lines report, beside or in place of its
// progress lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ConvJson.h"
#include "ConvOs.h"

namespace conv {

/// What the firmware object tells of the SSW file read and its blocks.
struct TConvFirmware {
  std::string_view Path;
  uint64_t FileSize = 0;
  uint8_t Version = 0;
  std::string_view HeaderType;
  uint32_t ImageSize = 0;
  uint32_t HashLength = 0;
  uint32_t BaseAddress = 0;
  uint32_t BlocksRead = 0;
  uint32_t BlocksPlaced = 0;
};

/// Where durnel's objects go: standard output as they are made (--json), or
/// gathered and written into a file at the end (--json=FILE; durnel's few
/// objects are small). Absent when neither was asked for.
class TConvReport {
public:
  /// No report.
  TConvReport() = default;
  /// A report on standard output (File nullopt), or into *File.
  explicit TConvReport(const std::optional<std::string>& File);

  bool Active() const { return On; }
  /// True when the progress lines go to the console: no report, or one
  /// into a file.
  bool ConsoleLines() const { return !On || ToFile; }
  /// Before anything runs: refuses a report's file that has no name, is the
  /// SSW file Args[0] or the RAW file the run writes (by identity, or as
  /// one name in one folder), or cannot be made (the cause); Why then tells
  /// the file and the reason, and nothing is made. A FIFO, socket, pipe or
  /// character device is opened now and written as it is, at Finish; a
  /// FIFO without a reader is told on standard error, then waited for.
  bool Prepare(const std::vector<std::string>& Args, std::string& Why);
  /// The run object, first: the tool, its version and the CommandLine.
  void Run(const std::vector<std::string>& CommandLine);
  /// The firmware object: the file as read and its blocks as placed.
  void Firmware(const TConvFirmware& Facts);
  /// The raw object, last of a run that wrote the RAW file Path of Size
  /// bytes.
  void Raw(std::string_view Path, uint64_t Size);
  /// Writes Object (nothing without a report); Ends marks the last object
  /// of a run (raw or error), Failed one that tells of a failure.
  void Add(const TJsonObject& Object, bool Ends = false, bool Failed = false);
  /// An error object: the console's Message and the line on standard error
  /// that tells the cause (null when empty).
  void Error(std::string_view Message, std::string_view Cause = {});
  /// A warning object: its Code, the file Path it is about, the Block (0
  /// for none) and the Message of the line on standard error. The run then
  /// exits 1 where it would have exited 0.
  void Warning(std::string_view Code, std::string_view Path, uint32_t Block,
               std::string_view Message);
  /// The file that the report's file must not be (the SSW file).
  void Keep(const convos::TFileId& Id) { KeepId = Id; }
  /// Writes the gathered objects into the file, once; false when that
  /// fails or the file is the one of Keep.
  bool Finish();
  /// After a Finish that failed: the line for standard error, naming the
  /// file, with the cause where there is one.
  std::string FailureLine() const;
  /// 0 when the last object was raw, 1 when it was and a warning came
  /// before, else 2 (an error, or cut short).
  int ExitStatus() const { return Ended && !Failed ? (Warned ? 1 : 0) : 2; }

private:
  bool On = false;
  bool ToFile = false;
  std::string FilePath;  // as given
  std::string Target;    // the name its links lead to
  std::string RawPath;   // the RAW file of the run
  std::string Gathered;
  convos::TFileId KeepId;
  bool Ended = false, Failed = false, Warned = false;
  std::optional<bool> Written;
  convos::FileHandle StreamFile = convos::NoFile;  // a stream opened by Prepare
  std::string FailCause;
};

}  // namespace conv
