// The destination of the JSON report.
#include "JsonOutput.h"

#include <algorithm>
#include <string_view>

#include "Console.h"
#include "UShared.h"

namespace {

bool SameStamp(const std::string& A, const std::string& B) {
  os::TFileStamp SA, SB;
  return os::StampOfPath(A, SA) && os::StampOfPath(B, SB) && SA.Volume == SB.Volume &&
         SA.Index == SB.Index;
}

}  // namespace

// The names as the file system takes them (on Windows "fw.raw." and
// "fw.raw " are fw.raw), letter case not mattering (as it does not on
// Windows, for "ДОМ.RAW" and "дом.raw" too: a name yet to be written may
// be typed either way).
namespace {

/// One path, looked at once, to be compared with others as SameTarget
/// compares two.
class TTarget {
public:
  explicit TTarget(const std::string& Path)
      : Exists(os::PathExists(Path)), Stamped(Exists && os::StampOfPath(Path, Stamp)),
        Taken(os::PathAsTaken(Path)), Name(FileNameStart(Taken)) {}

  bool Same(const std::string& Other) const {
    if (Exists) {
      os::TFileStamp OtherStamp;
      if (os::StampOfPath(Other, OtherStamp))
        return Stamped && Stamp.Volume == OtherStamp.Volume && Stamp.Index == OtherStamp.Index;
      if (os::PathExists(Other))
        return false;
    }
    const std::string B = os::PathAsTaken(Other);
    const size_t NameB = FileNameStart(B);
    if (!os::SameNameAnyCase(Taken.substr(Name), B.substr(NameB)))
      return false;
    const std::string FolderA = Name ? Taken.substr(0, Name) : ".";
    const std::string FolderB = NameB ? B.substr(0, NameB) : ".";
    return FolderA == FolderB || SameStamp(FolderA, FolderB);
  }

private:
  bool Exists;
  os::TFileStamp Stamp;
  bool Stamped;
  std::string Taken;
  size_t Name;
};

}  // namespace

bool SameTarget(const std::string& PathA, const std::string& PathB) { return TTarget(PathA).Same(PathB); }

const TRunFile* FirstSameTarget(const std::string& Path, const std::vector<TRunFile>& Files) {
  const TTarget Target(Path);
  for (const TRunFile& File : Files)
    if (Target.Same(File.Path))
      return &File;
  return nullptr;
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
  if (const TRunFile* File = FirstSameTarget(FilePath, Files)) {
    Why = Shown + " is " + std::string(File->Role);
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
  std::string Cause;
  const bool Made = os::CreateReportOutput(FilePath, Firmware, Out, &Cause, [&] {
    // Said before the wait, so that a run that seems to hang tells why.
    os::WriteErrorLine(std::string(MsgWaitingForReader) + PrintableName(FilePath));
  });
  if (Firmware != os::NoFile)
    os::CloseFile(Firmware);
  if (!Made) {
    Why = "cannot create " + Shown + (Cause.empty() ? "" : ": " + Cause);
    return false;
  }
  Path = FilePath;
  for (const TRunFile& File : Files)
    if (!os::PathExists(File.Path))
      ToBeMade.push_back(File);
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
  // A file the run has made meanwhile (the RAW file) is told by its
  // identity now, should its name have slipped past the names' comparison:
  // the report never replaces it. It is held open while the report takes
  // its name.
  if (const TRunFile* File = FirstSameTarget(Path, ToBeMade))
    os::FatalError("the JSON report file " + PrintableName(Path) + " is " + std::string(File->Role));
  const os::FileHandle Made = ToBeMade.empty() ? os::NoFile : os::OpenShared(ToBeMade[0].Path);
  const bool Committed = os::CommitOutput(Out, Made);
  if (Made != os::NoFile)
    os::CloseFile(Made);
  if (!Committed)
    os::FatalError("cannot write the JSON report file " + PrintableName(Path));
}
