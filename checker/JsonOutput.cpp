// The destination of the JSON report.
#include "JsonOutput.h"

// A report that never came to its end does not take its name.
TJsonOutput::~TJsonOutput() {
  if (Out.File != os::NoFile)
    os::DiscardOutput(Out);
}

bool TJsonOutput::OpenFile(const std::string& FilePath, const std::string& Keep, std::string& Why) {
  if (FilePath.empty()) {
    Why = "option --json= needs a file name";
    return false;
  }
  // The firmware is held open while the file is made, so that a name that
  // leads to it is refused before anything of it changes. The report is
  // written beside its name and takes it once it is complete.
  os::FileHandle Firmware = Keep.empty() ? os::NoFile : os::OpenShared(Keep);
  const bool Made = os::CreateOutput(FilePath, Firmware, Out);
  if (Firmware != os::NoFile)
    os::CloseFile(Firmware);
  if (!Made) {
    Why = "cannot create the JSON report file " + FilePath;
    return false;
  }
  Path = FilePath;
  return true;
}

void TJsonOutput::Write(std::string_view Piece) {
  if (Path.empty()) {
    os::WriteFragment(Piece);
  } else if (!os::WriteAll(Out.File, Piece.data(), Piece.size())) {
    os::FatalError("cannot write the JSON report file " + Path);
  }
}

void TJsonOutput::Close() {
  if (Path.empty()) {
    os::FlushConsole();
    return;
  }
  if (!os::CommitOutput(Out, os::NoFile))
    os::FatalError("cannot write the JSON report file " + Path);
}
