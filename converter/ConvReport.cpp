// durnel's JSON Lines report.
#include "ConvReport.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "ConvConsole.h"
#include "ConvOutputFile.h"
#include "ConvText.h"

namespace conv {

namespace {

// True when A and B lead to one file now, or, where either is missing (a
// file the run is yet to write), name one entry of one folder: the names
// as the file system takes them (on Windows "fw.raw." and "fw.raw " are
// fw.raw), letter case not mattering.
bool SameTarget(const std::string& PathA, const std::string& PathB) {
  convos::TFileId IdA, IdB;
  const bool HasA = convos::IdOfPath(PathA, IdA), HasB = convos::IdOfPath(PathB, IdB);
  if (HasA && HasB)
    return IdA.Volume == IdB.Volume && IdA.Index == IdB.Index;
  auto NameStart = [](const std::string& P) {
    size_t At = P.size();
    while (At > 0 && !convos::IsPathSeparator(P[At - 1]))
      --At;
    return At;
  };
  const std::string A = convos::PathAsTaken(PathA), B = convos::PathAsTaken(PathB);
  const size_t NameA = NameStart(A), NameB = NameStart(B);
  if (!convos::SameNameAnyCase(A.substr(NameA), B.substr(NameB)))
    return false;
  const std::string FolderA = NameA ? A.substr(0, NameA) : ".";
  const std::string FolderB = NameB ? B.substr(0, NameB) : ".";
  return FolderA == FolderB || (convos::IdOfPath(FolderA, IdA) && convos::IdOfPath(FolderB, IdB) &&
                                IdA.Volume == IdB.Volume && IdA.Index == IdB.Index);
}

}  // namespace

TConvReport::TConvReport(const std::optional<std::string>& File)
    : On(true), ToFile(File.has_value()), FilePath(File.value_or("")) {}

bool TConvReport::Prepare(const std::vector<std::string>& Args, std::string& Why) {
  if (!ToFile)
    return true;
  if (FilePath.empty()) {
    Why = "option --json= needs a file name";
    return false;
  }
  Target = convos::FollowLinks(FilePath);
  const std::string Shown = "the JSON report file " + FilePath;
  convos::TFileId Input;
  if (!Args.empty() && convos::IdOfPath(Args[0], Input) && SameTarget(Target, Args[0])) {
    Why = Shown + " is the SSW file";
    return false;
  }
  if (!Args.empty())
    RawPath = RawName(Args[0]);
  if (!Args.empty() && SameTarget(Target, RawPath)) {
    Why = Shown + " is the RAW file of this run";
    return false;
  }
  // The console report would go to the file the report then replaces.
  if (convos::IsConsoleFile(FilePath)) {
    Why = Shown + " is the console output; use --json for the report alone";
    return false;
  }
  // A stream is opened now, before anything is made, so that a FIFO's
  // missing reader is told (and waited for) before the run, not after it.
  bool Stream = false;
  std::string Cause;
  if (convos::OpenStream(Target, StreamFile, Stream, Cause,
                         [&] { convos::WriteErrorLine(std::string(JsonWaitingText) + FilePath); }))
    return true;
  if (Stream) {
    Why = "cannot open " + Shown + (Cause.empty() ? "" : ": " + Cause);
    return false;
  }
  // A look, which writes nothing under the name: a report file that is
  // there keeps its bytes until Finish replaces them.
  if (convos::CanWriteNewFile(Target, Input, Cause))
    return true;
  Why = "cannot create " + Shown + (Cause.empty() ? "" : ": " + Cause);
  return false;
}

void TConvReport::Run(const std::vector<std::string>& CommandLine) {
  Add(TJsonObject("run")
          .Text("tool", "durnel")
          .Text("version", VKPTOOLS_VERSION)
          .Number("format", 2)
          .Text("task", "convert")
          .Bool("full", false)
          .Texts("arguments", CommandLine));
}

void TConvReport::Firmware(const TConvFirmware& Facts) {
  Add(TJsonObject("firmware")
          .Text("path", Facts.Path)
          .Number("file_size", Facts.FileSize)
          .Number("version", Facts.Version)
          .Text("header_type", Facts.HeaderType)
          .Hex32("image_size", Facts.ImageSize)
          .Number("hash_length", Facts.HashLength)
          .Hex32("base_address", Facts.BaseAddress)
          .Number("blocks_read", Facts.BlocksRead)
          .Number("blocks_placed", Facts.BlocksPlaced));
}

void TConvReport::Raw(std::string_view Path, uint64_t Size) {
  Add(TJsonObject("raw").Text("path", Path).Number("size", Size), true);
}

void TConvReport::Add(const TJsonObject& Object, bool Ends, bool IsFailure) {
  if (!On || Written)
    return;
  Ended = Ends;
  Failed = Failed || IsFailure;
  if (!ToFile)
    convos::WriteFragment(Object.Line());
  else
    Gathered += Object.Line();
}

void TConvReport::Error(std::string_view Message, std::string_view Cause) {
  TJsonObject Object("error");
  Object.Text("message", Message);
  if (Cause.empty())
    Object.Null("cause");
  else
    Object.Text("cause", Cause);
  Add(Object, true, true);
}

void TConvReport::Warning(std::string_view Code, std::string_view Path, uint32_t Block,
                          std::string_view Message) {
  TJsonObject Object("warning");
  Object.Text("code", Code).Text("path", Path);
  if (Block != 0)
    Object.Number("block", Block);
  Object.Text("message", Message);
  Add(Object);
  Warned = true;
}

bool TConvReport::Finish() {
  if (!On || !ToFile)
    return true;
  if (Written)
    return *Written;
  const convos::TSlice Slice{reinterpret_cast<const uint8_t*>(Gathered.data()), Gathered.size()};
  if (StreamFile != convos::NoFile) {
    Written = convos::WriteAndClose(std::exchange(StreamFile, convos::NoFile), &Slice, 1, FailCause);
    return *Written;
  }
  // The RAW file the run has made is told by its identity now, should its
  // name have slipped past the names' comparison: the report never
  // replaces it, and it is the file kept while the report takes its name.
  convos::TFileId Raw, Named;
  const bool RawMade = !RawPath.empty() && convos::IdOfPath(RawPath, Raw);
  auto Is = [&](const convos::TFileId& Id) {
    return Id.Known && Named.Volume == Id.Volume && Named.Index == Id.Index;
  };
  if (convos::IdOfPath(Target, Named) && (Is(Raw) || Is(KeepId))) {
    FailCause = Is(Raw) ? "it is the RAW file of this run" : "it is the SSW file";
    Written = false;
    return false;
  }
  Written = convos::WriteNewFile(Target, RawMade ? Raw : KeepId, &Slice, 1, FailCause);
  return *Written;
}

std::string TConvReport::FailureLine() const {
  return std::string(JsonWriteFailedText) + FilePath + (FailCause.empty() ? "" : ": " + FailCause);
}

}  // namespace conv
