// The destination of the JSON report.
#include "JsonOutput.h"

TJsonOutput::~TJsonOutput() {
  if (File != os::NoFile)
    os::CloseFile(File);
}

bool TJsonOutput::OpenFile(const std::string& FilePath, const std::string& Keep, std::string& Why) {
  if (FilePath.empty()) {
    Why = "option --json= needs a file name";
    return false;
  }
  // The firmware is held open while the file is made, so that a name that
  // leads to it is refused before anything of it changes.
  os::FileHandle Firmware = Keep.empty() ? os::NoFile : os::OpenShared(Keep);
  bool Made = false;
  File = os::CreateExclusive(FilePath, Firmware, Made);
  if (Firmware != os::NoFile)
    os::CloseFile(Firmware);
  if (File == os::NoFile) {
    Why = "cannot create the JSON report file " + FilePath;
    return false;
  }
  Path = FilePath;
  return true;
}

void TJsonOutput::Write(std::string_view Piece) {
  if (Path.empty()) {
    os::WriteFragment(Piece);
  } else if (!os::WriteAll(File, Piece.data(), Piece.size())) {
    os::FatalError("cannot write the JSON report file " + Path);
  }
}

void TJsonOutput::Close() {
  if (Path.empty()) {
    os::FlushConsole();
    return;
  }
  os::FileHandle Closing = File;
  File = os::NoFile;
  if (!os::CloseFile(Closing))
    os::FatalError("cannot write the JSON report file " + Path);
}
