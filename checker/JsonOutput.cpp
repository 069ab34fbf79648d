// The destination of the JSON report.
#include "JsonOutput.h"

#include <algorithm>
#include <string_view>

#include "UShared.h"

namespace {

bool SameStamp(const std::string& A, const std::string& B) {
  os::TFileStamp SA, SB;
  return os::StampOfPath(A, SA) && os::StampOfPath(B, SB) && SA.Volume == SB.Volume &&
         SA.Index == SB.Index;
}

// True when A and B are the same name, letter case not mattering (as it
// does not on Windows: a name the run is yet to write may be typed either way).
bool SameLetters(std::string_view A, std::string_view B) {
  auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(),
                                            [&](char X, char Y) { return Lower(X) == Lower(Y); });
}

}  // namespace

bool SameTarget(const std::string& A, const std::string& B) {
  if (os::PathExists(A) && os::PathExists(B))
    return SameStamp(A, B);
  const size_t NameA = FileNameStart(A), NameB = FileNameStart(B);
  if (!SameLetters(std::string_view(A).substr(NameA), std::string_view(B).substr(NameB)))
    return false;
  const std::string FolderA = NameA ? A.substr(0, NameA) : ".";
  const std::string FolderB = NameB ? B.substr(0, NameB) : ".";
  return FolderA == FolderB || SameStamp(FolderA, FolderB);
}

// A report that never came to its end does not take its name.
TJsonOutput::~TJsonOutput() {
  if (Out.File != os::NoFile)
    os::DiscardOutput(Out);
}

bool TJsonOutput::OpenFile(const std::string& FilePath, const std::vector<TRunFile>& Files,
                           std::string& Why) {
  if (FilePath.empty()) {
    Why = "option --json= needs a file name";
    return false;
  }
  const std::string Shown = "the JSON report file " + PrintableName(FilePath);
  for (const TRunFile& File : Files)
    if (SameTarget(FilePath, File.Path)) {
      Why = Shown + " is " + std::string(File.Role);
      return false;
    }
  // The console report would go to the file the report then replaces.
  if (os::IsConsoleFile(FilePath)) {
    Why = Shown + " is the console output; use --json for the report alone";
    return false;
  }
  // The firmware is held open while the file is made, so that a name that
  // leads to it is refused before anything of it changes.
  os::FileHandle Firmware = Files.empty() ? os::NoFile : os::OpenShared(Files[0].Path);
  os::ClearFailure();
  const bool Made = os::CreateReportOutput(FilePath, Firmware, Out, [&] {
    // Said before the wait, so that a run that seems to hang tells why.
    os::WriteErrorLine(std::string(MsgWaitingForReader) + PrintableName(FilePath));
  });
  const std::string Cause = os::FailureCause();
  if (Firmware != os::NoFile)
    os::CloseFile(Firmware);
  if (!Made) {
    Why = "cannot create " + Shown + (Cause.empty() ? "" : ": " + Cause);
    return false;
  }
  Path = FilePath;
  return true;
}

void TJsonOutput::Write(std::string_view Piece) {
  if (Path.empty()) {
    os::WriteFragment(Piece);
  } else if (Out.File == os::NoFile || !os::WriteAll(Out.File, Piece.data(), Piece.size())) {
    os::FatalError("cannot write the JSON report file " + PrintableName(Path));
  }
}

void TJsonOutput::Close() {
  if (Path.empty()) {
    os::FlushConsole();
    return;
  }
  if (Out.File == os::NoFile)
    return;
  if (!os::CommitOutput(Out, os::NoFile))
    os::FatalError("cannot write the JSON report file " + PrintableName(Path));
}
