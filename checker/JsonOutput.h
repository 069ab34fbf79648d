// TJsonOutput: where the JSON report goes, standard output or a file.
#pragma once

#include <string>
#include <string_view>

#include "OsLayer.h"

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
  /// Creates or replaces the file FilePath, which takes the report once it is
  /// complete (Close); refuses to when it is the file Keep (the firmware, by
  /// any name). False with Why when it cannot.
  bool OpenFile(const std::string& FilePath, const std::string& Keep, std::string& Why);
  /// Writes Piece.
  void Write(std::string_view Piece);
  /// Closes the file and puts it under its name; a failure is fatal.
  void Close();

private:
  std::string Path;  // empty for standard output
  os::TOutputFile Out;
};
