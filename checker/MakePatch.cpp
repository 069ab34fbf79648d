// tervik --make-patch=OUT: the order of steps.
#include "MakePatch.h"

#include <optional>

#include "Console.h"
#include "ConsoleReport.h"
#include "JsonOutput.h"
#include "MakePatchCompare.h"
#include "MakePatchInputs.h"
#include "MakePatchProof.h"
#include "MakePatchReport.h"
#include "MakePatchText.h"
#include "OsLayer.h"
#include "OutputFile.h"
#include "Sha256.h"
#include "TaskReader.h"
#include "UShared.h"

namespace {

constexpr std::string_view TryHelp = "try 'tervik --help' for the command line";

// One run of the task: its inputs, reports and output file.
struct TMakeRun {
  const TMakeInputs& In;
  const TRunOptions& Run;
  TMakePatchReport& Report;
  os::TOutputFile& Out;
  TFwReader Original, Modified;
  uint64_t Warnings = 0;
};

// Opens Path as a firmware and reports it (its lines on the console, its
// warnings); false after a task error, which is reported.
bool OpenInput(TMakeRun& R, TFwReader& Reader, const std::string& Path, std::optional<uint32_t> Base) {
  Reader.ConsoleLines = R.Report.OnConsole();
  Reader.Open(Path, FormatDetect, Base.value_or(NoAddress));
  if (!Reader.ErrorText.empty()) {
    R.Report.TaskError(Reader.ErrorText, Reader.ErrorCause, true);
    return false;
  }
  std::vector<TBlockFacts> Blocks;
  R.Report.Firmware(FirmwareFacts(Reader, Path, Blocks));
  if (Reader.Cut.Block != 0) {
    ++R.Warnings;
    R.Report.Warning({"firmware-cut", Path, Reader.Cut.Block, 0,
                      FirmwareCutText(Path, Reader.Cut, Reader.BlockCount)});
  }
  return true;
}

// Opens both firmwares; false after a task error.
bool OpenInputs(TMakeRun& R) {
  if (!OpenInput(R, R.Original, R.In.Original, R.In.OriginalBase))
    return false;
  std::optional<uint32_t> ModifiedBase = R.In.ModifiedBase;
  const TRawLayout Layout = R.Original.ImageLayout();
  int64_t Size = -1;
  R.Report.Gap();
  if (!ModifiedBase && ProbeFormat(R.In.Modified, &Size) == FormatRaw) {
    // A RAW image of the original's size is taken as made by -c from it.
    if (Size < 0 || uint64_t(Size) != Layout.Highest - Layout.Lowest || Layout.PastAddressSpace) {
      R.Report.TaskError("the modified firmware " + PrintableName(R.In.Modified) +
                             " is a RAW file of another size than the original's image: give its "
                             "base address (tervik --make-patch=OUT.vkp <original> <modified.raw> <base>)",
                         {}, false);
      return false;
    }
    ModifiedBase = uint32_t(Layout.Lowest);
  }
  if (!OpenInput(R, R.Modified, R.In.Modified, ModifiedBase))
    return false;
  R.Report.Gap();
  if (Layout.PastAddressSpace) {
    R.Report.TaskError(MsgBlockPastAddressSpace, {}, true);
    return false;
  }
  return true;
}

TPatchHeader Header(const TMakeRun& R) {
  TPatchHeader H;
  H.Description = R.Run.LongOptions.Description.Value.value_or("");
  if (!R.Run.LongOptions.Description.Given) {
    H.Description = R.In.Out.substr(FileNameStart(R.In.Out));
    const size_t N = H.Description.size();
    if (N > 4 && (H.Description.substr(N - 4) == ".vkp" || H.Description.substr(N - 4) == ".VKP"))
      H.Description.resize(N - 4);
  }
  H.Original = R.In.Original.substr(FileNameStart(R.In.Original));
  H.Modified = R.In.Modified.substr(FileNameStart(R.In.Modified));
  H.OriginalRaw = R.Original.Format == FormatRaw;
  H.ModifiedRaw = R.Modified.Format == FormatRaw;
  H.OriginalBase = R.Original.BlockAddresses[0];
  H.ModifiedBase = R.Modified.BlockAddresses[0];
  return H;
}

// What was written into the new file.
struct TWritten {
  bool Done = false;
  uint64_t Size = 0;
  uint64_t HeaderSize = 0;
  uint64_t Records = 0;
  TSha256::TDigest Digest{};
  std::string Cause;  // why a write failed
};

// Writes the patch text into the new file in pieces: the header, then the
// records of the held runs, or, where too many runs were found to hold,
// of a second pass over both images.
TWritten WriteText(TMakeRun& R, const TDifference& D, const THeldRuns& Held) {
  TWritten W;
  TSha256 Sha;
  bool Failed = false;
  TRecordWriter Writer(R.Original, R.Modified, [&](std::string_view Piece) {
    Failed = Failed || !os::WriteAll(R.Out.File, Piece.data(), Piece.size(), &W.Cause);
    Sha.Update(Piece.data(), Piece.size());
    W.Size += Piece.size();
  });
  const std::string Head = HeaderText(Header(R), D.ChangedBytes, D.Records);
  W.HeaderSize = Head.size();
  Writer.Add(Head);
  if (Held.Complete) {
    size_t At = 0;
    for (const TSpan& Run : Held.Runs) {
      if (Held.WithBytes)
        Writer.AddRun(Run, Held.Old.data() + At, Held.New.data() + At);
      else
        Writer.AddRun(Run);
      At += size_t(Run.End - Run.Start);
    }
  } else {
    CompareAgain(R.Original, R.Modified, D, [&Writer](const TSpan& Run) { Writer.AddRun(Run); });
  }
  Writer.Flush();
  W.Records = Writer.Records();
  W.Digest = Sha.Finish();
  W.Done = !Failed;
  return W;
}

int WriteFailed(TMakeRun& R, const std::string& Cause) {
  if (R.Out.File != os::NoFile)
    os::DiscardOutput(R.Out);
  R.Report.Gap();
  R.Report.TaskError("Error while writing the patch file!",
                     "cannot write " + PrintableName(R.In.Out) + (Cause.empty() ? "" : ": " + Cause), true);
  return 2;
}

// Proves the text written and puts the file under its name.
int ProveAndCommit(TMakeRun& R, const TDifference& D, const TWritten& W) {
  const TProof P = ProvePatch(R.Original, R.Modified, R.Out.File, W.Size, W.HeaderSize, R.In.Out);
  if (!P.Read || P.Size != W.Size || P.Digest != W.Digest)
    return WriteFailed(R, P.Read ? std::string() : P.Cause);
  const bool Parsed = P.Parsed && P.Records == D.Records && W.Records == D.Records;
  const TStatusMark Faulty{TPatchStatus::Faulty};
  R.Report.Proof({R.In.Out, Parsed ? P.OnOriginal : Faulty, P.Records, P.Description},
                 {R.In.Out, Parsed ? P.OnModified : Faulty, P.Records, P.Description});
  if (Parsed && P.Mismatch) {
    os::DiscardOutput(R.Out);
    R.Report.Refused(TMakeRefusal::ImageMismatch, D, *P.Mismatch);
    return 2;
  }
  const bool Proven = Parsed && P.OnOriginal.Status == TPatchStatus::NotSet && !P.OnOriginal.Outside &&
                      P.OnModified.Status == TPatchStatus::Set && !P.OnModified.Outside;
  if (!Proven) {
    os::DiscardOutput(R.Out);
    R.Report.Refused(TMakeRefusal::NotProven, D);
    return 2;
  }
  // What the report holds so far reaches its output before the patch takes
  // its name: an output that cannot take it (a closed standard output under
  // --json) ends the run in a fatal error, which removes the new file.
  R.Report.Flush();
  os::FlushConsole();
  if (std::string Cause; !os::CommitOutput(R.Out, R.Original.FileHandle, &Cause))
    return WriteFailed(R, Cause);
  os::NoteAtFatalError("the patch file " + PrintableName(R.In.Out) + " is written and checked; only the report is cut short");
  R.Report.Written({R.In.Out, W.Size, TSha256::Hex(W.Digest), P.Records, D.ChangedBytes}, D, R.Warnings);
  return R.Warnings ? 1 : 0;
}

// The task after the banner; the exit status.
int MakePatch(TMakeRun& R) {
  R.Report.Start();
  if (!OpenInputs(R))
    return 2;
  THeldRuns Held;
  const TDifference D = CompareImages(R.Original, R.Modified, Held);
  R.Report.Compared(D);
  if (D.LeftOut.Bytes) {
    ++R.Warnings;
    R.Report.Warning({"left-out", R.In.Modified, 0, 0,
                      PrintableName(R.In.Modified) + " holds " + std::to_string(D.LeftOut.Bytes) +
                          (D.LeftOut.Bytes == 1 ? " byte" : " bytes") + " other than FF where the original has no block (the first at " +
                          HexDWord(uint32_t(D.LeftOut.First)) +
                          "): no patch can put them there, and they are left out"});
  }
  if (D.TooLarge || D.ChangedBytes == 0) {
    R.Report.Refused(D.TooLarge ? TMakeRefusal::TooLarge : TMakeRefusal::NoDifference, D);
    return 1;
  }
  const TWritten W = WriteText(R, D, Held);
  Held.Drop();
  if (!W.Done)
    return WriteFailed(R, W.Cause);
  return ProveAndCommit(R, D, W);
}

// Reads the command line and makes the run's files (the JSON report's, the
// patch's) before anything runs; why the run is refused, empty when not.
std::string Prepare(const TRunOptions& Run, TMakeInputs& In, TJsonOutput& JsonOut, os::TOutputFile& Out) {
  std::string Why = ReadMakeInputs(Run, In);
  if (const std::optional<std::string>& JsonFile = Run.LongOptions.Json.Value; Why.empty() && JsonFile)
    JsonOut.OpenFile(*JsonFile, {{In.Original, "the original firmware"}, {In.Modified, "the modified firmware"},
                                 {In.Out, "the patch file of this run"}}, Why);
  if (!Why.empty())
    return Why;
  const os::FileHandle Keep = os::OpenShared(In.Original);
  if (std::string Cause; !os::CreateNewOutput(In.Out, Keep, Out, &Cause)) {
    Why = "cannot create the patch file " + PrintableName(In.Out) + ": " +
          (Cause.empty() ? "it is the original firmware" : Cause);
  }
  if (Keep != os::NoFile)
    os::CloseFile(Keep);
  return Why;
}

}  // namespace

int MakePatchMain(const std::vector<std::string>& CommandLine, const TRunOptions& Run) {
  TMakeInputs In;
  TJsonOutput JsonOut;
  os::TOutputFile Out;
  const std::string Why = Prepare(Run, In, JsonOut, Out);
  const std::optional<std::string>& JsonFile = Run.LongOptions.Json.Value;
  const bool WithJson = Run.LongOptions.Json.Given;
  if (!Why.empty()) {
    os::WriteErrorLine(Why);
    os::WriteErrorLine(TryHelp);
    os::FlushConsole();
    return 2;
  }
  if (WithJson && !JsonFile)
    JsonOut.OpenStandardOutput();
  const auto ToJson = [&JsonOut](std::string_view Piece) { JsonOut.Write(Piece); };
  std::optional<TJsonReport> Json;
  if (WithJson)
    Json.emplace(ToJson, false);
  const bool Console = !WithJson || JsonFile;
  TMakePatchReport Report(Console, Json ? &*Json : nullptr, ToJson);
  os::OnFatalError(
      [&](std::string_view What) {
        if (!Json || !JsonOut.Writable())
          return;
        Report.Flush();
        Json->Error("Fatal error!", What);
        Json->Flush();
        JsonOut.Close();
      },
      2);
  Report.Run(CommandLine);
  if (Console)
    TConsoleReport::Banner();
  TMakeRun R{In, Run, Report, Out, {}, {}, 0};
  const int Status = MakePatch(R);
  if (Out.File != os::NoFile)
    os::DiscardOutput(Out);
  if (Json) {
    Report.Flush();
    JsonOut.Close();
  }
  os::OnFatalError(nullptr, 2);
  if (Console)
    TConsoleReport::Prompt();
  return Status;
}
