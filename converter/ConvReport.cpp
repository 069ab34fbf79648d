// durnel's JSON Lines report.
#include "ConvReport.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "ConvText.h"

namespace conv {

namespace {

// True when A and B are the same name, letter case not mattering (as it
// does not on Windows: a name the run is yet to write may be typed either way).
bool SameLetters(std::string_view A, std::string_view B) {
  auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(),
                                            [&](char X, char Y) { return Lower(X) == Lower(Y); });
}

// True when A and B lead to one file now, or, where either is missing (a
// file the run is yet to write), name one entry of one folder.
bool SameTarget(const std::string& A, const std::string& B) {
  convos::TFileId IdA, IdB;
  const bool HasA = convos::IdOfPath(A, IdA), HasB = convos::IdOfPath(B, IdB);
  if (HasA && HasB)
    return IdA.Volume == IdB.Volume && IdA.Index == IdB.Index;
  auto NameStart = [](const std::string& P) {
    size_t At = P.size();
    while (At > 0 && !convos::IsPathSeparator(P[At - 1]))
      --At;
    return At;
  };
  const size_t NameA = NameStart(A), NameB = NameStart(B);
  if (!SameLetters(std::string_view(A).substr(NameA), std::string_view(B).substr(NameB)))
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
  if (!Args.empty() && SameTarget(Target, RawName(Args[0]))) {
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
  convos::ClearFailure();
  if (convos::OpenStream(Target, StreamFile, Stream,
                         [&] { convos::WriteErrorLine(std::string(JsonWaitingText) + FilePath); }))
    return true;
  if (Stream) {
    const std::string Cause = convos::FailureCause();
    Why = "cannot open " + Shown + (Cause.empty() ? "" : ": " + Cause);
    return false;
  }
  // A trial that makes the new file beside the name and takes it away
  // again: the name itself is not touched.
  bool Made = false;
  convos::ClearFailure();
  convos::WriteNewFile(Target, Input, nullptr, 0, [&] {
    Made = true;
    return false;
  });
  if (Made)
    return true;
  const std::string Cause = convos::FailureCause();
  Why = "cannot create " + Shown + (Cause.empty() ? "" : ": " + Cause);
  return false;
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
  convos::ClearFailure();
  const bool Ok = StreamFile != convos::NoFile ? convos::WriteAndClose(std::exchange(StreamFile, convos::NoFile), &Slice, 1)
                                               : convos::WriteNewFile(Target, KeepId, &Slice, 1);
  if (!Ok)
    FailCause = convos::FailureCause();
  Written = Ok;
  return Ok;
}

std::string TConvReport::FailureLine() const {
  return std::string(JsonWriteFailedText) + FilePath + (FailCause.empty() ? "" : ": " + FailCause);
}

}  // namespace conv
