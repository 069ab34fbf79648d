// TJsonOutput: where the JSON report goes, standard output or a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "OsLayer.h"
#include "OutputFile.h"

/// A file that the run reads or writes, which the report's file must not
/// be: its path, and what it is to the run ("the firmware", ...).
struct TRunFile {
  std::string Path;
  std::string_view Role;
};

/// True when the paths A and B lead to one file now, or, where either is
/// missing (a file the run is yet to write), name one entry of one folder,
/// as the file system takes the names (os::PathAsTaken), letter case not
/// mattering (os::SameNameAnyCase).
bool SameTarget(const std::string& A, const std::string& B);

/// The first of Files that Path is the same target as (SameTarget), or
/// nullptr; Path is looked at once, not once for each file.
const TRunFile* FirstSameTarget(const std::string& Path, const std::vector<TRunFile>& Files);

/// The note on standard error, before the file's name, of a report's FIFO
/// that has no reader yet: the run waits for one before anything is made.
inline constexpr std::string_view MsgWaitingForReader = "waiting for a reader of the JSON report file ";

/// The destination of the JSON report. A write that fails is fatal, as on
/// the console.
class TJsonOutput {
public:
  TJsonOutput() = default;
  TJsonOutput(const TJsonOutput&) = delete;
  TJsonOutput& operator=(const TJsonOutput&) = delete;
  ~TJsonOutput();

  /// Standard output, through the console.
  void OpenStandardOutput() { Path.clear(); }
  /// Opens FilePath for the report (os::CreateReportOutput: a stream or a
  /// device is written as it is, a file takes the report once it is
  /// complete, at Close). Refuses a name that leads to one of Files, or is
  /// the same name in the same folder; Files[0], if any, is the firmware,
  /// held open while the file is made. False with Why (the file and the
  /// reason) when it cannot; nothing is made then.
  bool OpenFile(const std::string& FilePath, const std::vector<TRunFile>& Files, std::string& Why);
  /// False once the file is closed: the report has been handed on whole.
  bool Writable() const { return Path.empty() || Out.File != os::NoFile; }
  /// Writes Piece.
  void Write(std::string_view Piece);
  /// Closes the file and puts it under its name; a failure is fatal, and so
  /// is a name that leads to a file of the run made since OpenFile (by
  /// identity: the RAW file). Once closed, a second Close does nothing.
  void Close();

private:
  std::string Path;  // empty for standard output
  os::TOutputFile Out;
  std::vector<TRunFile> ToBeMade;  // the files of the run that were not there yet
};
