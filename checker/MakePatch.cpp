// tervik --make-patch=OUT.
#include "MakePatch.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "ApplyImage.h"
#include "Console.h"
#include "ConsoleReport.h"
#include "JsonOutput.h"
#include "OsLayer.h"
#include "OutputFile.h"
#include "PatchStatus.h"
#include "TaskReader.h"
#include "UPReader.h"
#include "UShared.h"

std::vector<TSpan> HeldSpans(const TFwReader& Reader) {
  std::vector<TSpan> Spans;
  for (uint32_t I = 0; I < Reader.BlockCount; ++I)
    if (Reader.BlockSizes[I] > 0)
      Spans.push_back({Reader.BlockAddresses[I], uint64_t(Reader.BlockAddresses[I]) + Reader.BlockSizes[I]});
  std::sort(Spans.begin(), Spans.end(), [](const TSpan& A, const TSpan& B) { return A.Start < B.Start; });
  std::vector<TSpan> Merged;
  for (const TSpan& S : Spans) {
    if (!Merged.empty() && S.Start <= Merged.back().End)
      Merged.back().End = std::max(Merged.back().End, S.End);
    else
      Merged.push_back(S);
  }
  return Merged;
}

namespace {

constexpr uint32_t Piece = 1u << 20;

std::vector<TSpan> Intersect(const std::vector<TSpan>& A, const std::vector<TSpan>& B) {
  std::vector<TSpan> Out;
  size_t I = 0, J = 0;
  while (I < A.size() && J < B.size()) {
    const uint64_t Start = std::max(A[I].Start, B[J].Start);
    const uint64_t End = std::min(A[I].End, B[J].End);
    if (Start < End)
      Out.push_back({Start, End});
    (A[I].End < B[J].End) ? ++I : ++J;
  }
  return Out;
}

// A minus B.
std::vector<TSpan> Subtract(const std::vector<TSpan>& A, const std::vector<TSpan>& B) {
  std::vector<TSpan> Out;
  size_t J = 0;
  for (TSpan S : A) {
    while (J < B.size() && B[J].End <= S.Start)
      ++J;
    for (size_t K = J; K < B.size() && B[K].Start < S.End && S.Start < S.End; ++K) {
      if (B[K].Start > S.Start)
        Out.push_back({S.Start, B[K].Start});
      S.Start = std::max(S.Start, B[K].End);
    }
    if (S.Start < S.End)
      Out.push_back(S);
  }
  return Out;
}

// The records of the changed run [Start, End), at most MaxRecordBytes each,
// their bytes read from each record's start.
struct TRecordMaker {
  TFwReader& Original;
  TFwReader& Modified;
  const std::function<void(const TMadeRecord&)>& Record;
  uint64_t Count = 0;
  uint8_t Old[MaxRecordBytes];
  uint8_t New[MaxRecordBytes];

  void Run(uint64_t Start, uint64_t End) {
    for (uint64_t A = Start; A < End; A += MaxRecordBytes) {
      const uint32_t Size = uint32_t(std::min<uint64_t>(MaxRecordBytes, End - A));
      ++Count;
      if (!Record)
        continue;
      char Mark;
      Original.ReadRange(uint32_t(A), Size, Old, Mark);
      Modified.ReadRange(uint32_t(A), Size, New, Mark);
      Record({uint32_t(A), Size, Old, New});
    }
  }
};

}  // namespace

TDifference CompareImages(TFwReader& Original, TFwReader& Modified,
                          const std::function<void(const TMadeRecord&)>& Record) {
  TDifference D;
  const TRawLayout Layout = Original.ImageLayout();
  const std::vector<TSpan> Image{{Layout.Lowest, Layout.Highest}};
  const std::vector<TSpan> Held = HeldSpans(Original);
  const std::vector<TSpan> Other = HeldSpans(Modified);
  D.Compared = Intersect(Held, Other);
  for (const TSpan& S : D.Compared)
    D.ComparedBytes += S.End - S.Start;
  const std::vector<TSpan> Outside = Subtract(Other, Image);
  for (const TSpan& S : Outside)
    D.NotCompared += S.End - S.Start;
  if (!Outside.empty())
    D.FirstNotCompared = Outside.front().Start;

  std::vector<uint8_t> A(Piece), B(Piece);
  char Mark;
  // Bytes of the modified firmware in the gaps between the original's
  // blocks: no record can put them there.
  for (const TSpan& S : Subtract(Intersect(Other, Image), Held))
    for (uint64_t At = S.Start; At < S.End; At += Piece) {
      const uint32_t Size = uint32_t(std::min<uint64_t>(Piece, S.End - At));
      Modified.ReadRange(uint32_t(At), Size, B.data(), Mark);
      for (uint32_t K = 0; K < Size; ++K)
        if (B[K] != 0xFF && D.LeftOut++ == 0)
          D.FirstLeftOut = At + K;
    }

  TRecordMaker Maker{Original, Modified, Record, 0, {}, {}};
  const auto TooLarge = [&D] {
    return D.ChangedBytes > LargeDifference && D.ChangedBytes * 16 > D.ComparedBytes;
  };
  for (const TSpan& S : D.Compared) {
    bool Open = false;
    uint64_t RunStart = 0, RunEnd = 0;
    for (uint64_t At = S.Start; At < S.End; At += Piece) {
      const uint32_t Size = uint32_t(std::min<uint64_t>(Piece, S.End - At));
      Original.ReadRange(uint32_t(At), Size, A.data(), Mark);
      Modified.ReadRange(uint32_t(At), Size, B.data(), Mark);
      uint32_t K = 0;
      while (K < Size) {
        // Equal stretches are passed over in steps of 64 bytes.
        if (Size - K >= 64 && std::memcmp(&A[K], &B[K], 64) == 0) {
          K += 64;
          continue;
        }
        if (A[K] != B[K]) {
          const uint64_t X = At + K;
          ++D.ChangedBytes;
          if (Open && X - RunEnd <= MergeGap) {
            RunEnd = X + 1;
          } else {
            if (Open)
              Maker.Run(RunStart, RunEnd);
            Open = true;
            RunStart = X;
            RunEnd = X + 1;
          }
        }
        ++K;
      }
      if (TooLarge()) {
        D.TooLarge = true;
        D.Records = Maker.Count;
        return D;
      }
    }
    if (Open)
      Maker.Run(RunStart, RunEnd);
  }
  D.Records = Maker.Count;
  return D;
}

namespace {

constexpr std::string_view LineEnd = "\r\n";

void AddComment(std::string& Text, std::string_view Line) {
  Text += Line.empty() ? ";" : "; ";
  Text += Line;
  Text += LineEnd;
}

std::string InputLine(std::string_view Label, const std::string& Name, bool Raw, uint32_t Base) {
  std::string Line = std::string(Label) + Name;
  if (Raw)
    Line += " (RAW, base address " + HexDWord(Base) + ")";
  return Line;
}

}  // namespace

std::string HeaderText(const TPatchHeader& Header, const TDifference& Difference) {
  std::string Text;
  std::string_view Rest = Header.Description;
  while (true) {
    const size_t End = Rest.find('\n');
    std::string_view Line = Rest.substr(0, End);
    if (!Line.empty() && Line.back() == '\r')
      Line.remove_suffix(1);
    AddComment(Text, Line);
    if (End == std::string_view::npos)
      break;
    Rest.remove_prefix(End + 1);
  }
  AddComment(Text, InputLine("Original: ", Header.Original, Header.OriginalRaw, Header.OriginalBase));
  AddComment(Text, InputLine("Modified: ", Header.Modified, Header.ModifiedRaw, Header.ModifiedBase));
  AddComment(Text, std::to_string(Difference.ChangedBytes) + " bytes changed in " +
                       std::to_string(Difference.Records) +
                       (Difference.Records == 1 ? " record" : " records"));
  return Text;
}

std::string RecordLine(const TMadeRecord& Record) {
  std::string Line = HexDWord(Record.Address) + ": ";
  AppendHexBytes(Line, Record.Old, Record.Size);
  Line += ' ';
  AppendHexBytes(Line, Record.New, Record.Size);
  Line += LineEnd;
  return Line;
}

namespace {

constexpr std::string_view TryHelp = "try 'tervik --help' for the command line";

// The inputs of a run as its command line names them.
struct TInputs {
  std::string Out;
  std::string Original, Modified;
  std::optional<uint32_t> OriginalBase, ModifiedBase;
};

bool IsExistingFile(const std::string& Path) {
  const os::FileHandle File = os::OpenShared(Path);
  if (File == os::NoFile)
    return false;
  os::CloseFile(File);
  return true;
}

// The format the file Path reads as (FormatDetect when it does not open),
// and its size, without a line on the console.
uint8_t ProbeFormat(const std::string& Path, int64_t* Size = nullptr) {
  TFwReader Probe;
  Probe.ConsoleLines = false;
  Probe.Open(Path, FormatDetect, NoAddress);
  if (Size)
    *Size = Probe.OpenedSize;
  return Probe.Format;
}

// Why the command line is refused, empty when it is not.
std::string ReadInputs(const TRunOptions& Run, TInputs& In) {
  const TLongOptions& Options = Run.LongOptions;
  In.Out = Options.MakePatch.Value.value_or("");
  if (In.Out.empty())
    return "option --make-patch= needs a file name";
  if (Run.HasSwitch('c'))
    return "option --make-patch cannot go with -c (convert)";
  for (const auto& [Given, Name] : {std::pair{Options.Apply.Given, "--apply"},
                                    std::pair{Options.Undo.Given, "--undo"},
                                    std::pair{Options.Lint.Given, "--lint"}})
    if (Given)
      return std::string("option --make-patch cannot go with ") + Name;
  if (Options.Json.Given)
    return "option --make-patch has no JSON report yet: leave out --json";
  const std::vector<std::string>& A = Run.Arguments;
  const std::string Usage =
      "option --make-patch needs an original and a modified firmware "
      "(tervik --make-patch=OUT.vkp <original> [<base>] <modified> [<base>])";
  if (A.size() < 2)
    return Usage;
  size_t I = 1;
  In.Original = A[0];
  // Beside an SSW original, which takes no base address, the second
  // argument is the modified firmware when it names a file.
  const bool Ssw = ProbeFormat(A[0]) == FormatSsw;
  if (std::optional<uint32_t> Base = ParseHexAddress(A[1]); Base && !(Ssw && IsExistingFile(A[1]))) {
    if (Ssw)
      return "an SSW firmware takes no base address: " + PrintableName(A[1]) + " names no file";
    In.OriginalBase = Base;
    I = 2;
  }
  if (I >= A.size())
    return Usage;
  In.Modified = A[I++];
  if (I < A.size()) {
    std::optional<uint32_t> Base = ParseHexAddress(A[I]);
    if (!Base)
      return "too many arguments for --make-patch: " + PrintableName(A[I]);
    In.ModifiedBase = Base;
    ++I;
  }
  if (I < A.size())
    return "too many arguments for --make-patch: " + PrintableName(A[I]);
  const std::string Shown = "the patch file " + PrintableName(In.Out);
  for (const auto& [Path, Role] : {std::pair{In.Original, "the original firmware"},
                                   std::pair{In.Modified, "the modified firmware"}})
    if (SameTarget(In.Out, Path))
      return Shown + " is " + Role;
  if (os::IsConsoleFile(In.Out))
    return Shown + " is the console output";
  return {};
}

// Opens Path as a firmware, its lines on the console; false after a task
// error, which is shown.
bool OpenInput(TFwReader& Reader, const std::string& Path, std::optional<uint32_t> Base) {
  Reader.Open(Path, FormatDetect, Base.value_or(NoAddress));
  if (Reader.ErrorText.empty())
    return true;
  os::WriteLine(Reader.ErrorText);
  ReportCause(Reader.ErrorCause);
  return false;
}

void Field(std::string_view Label, const std::string& Value) {
  std::string Line(Label);
  Line.resize(std::max<size_t>(Line.size() + 1, LabelColumn), ' ');
  os::WriteLine(Line + Value);
}

std::string CountAt(uint64_t Count, uint64_t First) {
  return std::to_string(Count) + (Count == 1 ? " byte" : " bytes") + ", the first at " +
         HexDWord(uint32_t(First));
}

// The status the check gives the one patch of Store on Reader.
TStatusMark CheckOn(TFwReader& Reader, const TPReader& Store) {
  TCheck Check{Reader, Store, false, {}};
  TRecordChecks Checks(Store);
  CheckRecords(Check, {true}, Checks);
  return PatchStatus(Store, 0, Checks);
}

// With overlapping blocks the original's image (as -c and --apply make it)
// need not hold at a record the bytes the check reads from the record's
// start: the first such record's address, nullopt when there is none.
std::optional<uint32_t> ImageMismatch(TFwReader& Original, const TPReader& Store) {
  if (Original.ImageLayout().Chunk == 0)
    return std::nullopt;
  std::vector<TPlacedRecord> Records;
  for (int J = 0; J < Store.RecordCount(0); ++J)
    Records.push_back({Store.RecordAddress(0, J), uint32_t(Store.DataSize(0, J)), Store.OldBytes(0, J),
                       Store.NewBytes(0, J), true, 0, J});
  const TImageWritten Pass = WriteChangedImage(Original, Records, os::NoFile);
  if (Pass.Mismatched.empty())
    return std::nullopt;
  return uint32_t(Records[Pass.Mismatched.front()].Start);
}

std::string StatusText(TStatusMark Mark) {
  switch (Mark.Status) {
  case TPatchStatus::NotSet: return Mark.Outside ? "[< ] not set, outside" : "[ -] not set";
  case TPatchStatus::Set: return Mark.Outside ? "[< ] set, outside" : "[ +] set";
  case TPatchStatus::NotFound: return "[ ?] data not found";
  default: return "[ X] error in patch";
  }
}

// The task after the banner; the exit status.
int MakePatch(const TInputs& In, const TRunOptions& Run, os::TOutputFile& Out) {
  os::WriteLine("TASK: making a patch...");
  os::WriteLine("");
  TFwReader Original, Modified;
  if (!OpenInput(Original, In.Original, In.OriginalBase))
    return 2;
  std::optional<uint32_t> ModifiedBase = In.ModifiedBase;
  const TRawLayout Layout = Original.ImageLayout();
  int64_t Size = -1;
  if (!ModifiedBase && ProbeFormat(In.Modified, &Size) == FormatRaw) {
    // A RAW image of the original's size is taken as made by -c from it.
    if (Size >= 0 && uint64_t(Size) == Layout.Highest - Layout.Lowest && !Layout.PastAddressSpace) {
      ModifiedBase = uint32_t(Layout.Lowest);
    } else {
      os::WriteLine("");
      os::WriteErrorLine("the modified firmware " + PrintableName(In.Modified) +
                         " is a RAW file of another size than the original's image: give its base "
                         "address (tervik --make-patch=OUT.vkp <original> <modified.raw> <base>)");
      return 2;
    }
  }
  os::WriteLine("");
  if (!OpenInput(Modified, In.Modified, ModifiedBase))
    return 2;
  os::WriteLine("");
  if (Layout.PastAddressSpace) {
    os::WriteLine(MsgBlockPastAddressSpace);
    return 2;
  }

  const TDifference D = CompareImages(Original, Modified);
  if (D.Compared.empty()) {
    Field("Compared:", "nothing: the two firmwares share no address");
  } else {
    Field("Compared:", HexDWord(uint32_t(D.Compared.front().Start)) + ".." +
                           HexDWord(uint32_t(D.Compared.back().End - 1)) + ", " +
                           std::to_string(D.ComparedBytes) + " bytes");
  }
  if (D.NotCompared)
    Field("Not compared:", CountAt(D.NotCompared, D.FirstNotCompared) +
                               " (outside the original's image)");
  if (D.LeftOut) {
    Field("Left out:", CountAt(D.LeftOut, D.FirstLeftOut) + " (in no block of the original)");
    os::WriteErrorLine("warning: " + PrintableName(In.Modified) + " holds " +
                       std::to_string(D.LeftOut) + " bytes other than FF where the original has "
                       "no block (the first at " + HexDWord(uint32_t(D.FirstLeftOut)) +
                       "): no patch can put them there, and they are left out");
  }
  if (D.TooLarge) {
    Field("Changed bytes:", "at least " + std::to_string(D.ChangedBytes));
    os::WriteLine("");
    os::WriteLine("Too large to be a patch, nothing written.");
    os::WriteErrorLine("cannot make a patch: at least " + std::to_string(D.ChangedBytes) +
                       " of " + std::to_string(D.ComparedBytes) +
                       " compared bytes differ; check the base address, or whether the two are "
                       "one firmware version");
    return 1;
  }
  Field("Changed bytes:", std::to_string(D.ChangedBytes));
  if (D.ChangedBytes == 0) {
    os::WriteLine("");
    os::WriteLine("No difference over the compared range, nothing written.");
    os::WriteErrorLine("cannot make a patch: the two firmwares do not differ where they are compared");
    return 1;
  }
  Field("Records:", std::to_string(D.Records));

  TPatchHeader Header;
  Header.Description = Run.LongOptions.Description.Value.value_or("");
  if (!Run.LongOptions.Description.Given) {
    Header.Description = In.Out.substr(FileNameStart(In.Out));
    const size_t N = Header.Description.size();
    if (N > 4 && (Header.Description.substr(N - 4) == ".vkp" || Header.Description.substr(N - 4) == ".VKP"))
      Header.Description.resize(N - 4);
  }
  Header.Original = In.Original.substr(FileNameStart(In.Original));
  Header.Modified = In.Modified.substr(FileNameStart(In.Modified));
  Header.OriginalRaw = Original.Format == FormatRaw;
  Header.ModifiedRaw = Modified.Format == FormatRaw;
  Header.OriginalBase = Original.BlockAddresses[0];
  Header.ModifiedBase = Modified.BlockAddresses[0];
  std::string Text = HeaderText(Header, D);
  const TDifference Again =
      CompareImages(Original, Modified, [&Text](const TMadeRecord& R) { Text += RecordLine(R); });

  // The proof: the text as the check reads it, not set on the original,
  // set on the modified firmware, and the file holding that text.
  TPReader Store;
  Store.ParsePatch(In.Out, Text);
  const bool Parsed = Store.ErrorText.empty() && Store.PatchCount() == 1 &&
                      uint64_t(Store.RecordCount(0)) == D.Records && Again.Records == D.Records;
  const TStatusMark OnOriginal = Parsed ? CheckOn(Original, Store) : TStatusMark{TPatchStatus::Faulty};
  const TStatusMark OnModified = Parsed ? CheckOn(Modified, Store) : TStatusMark{TPatchStatus::Faulty};
  Field("Proof, original:", StatusText(OnOriginal));
  Field("Proof, modified:", StatusText(OnModified));
  const std::optional<uint32_t> Mismatch = Parsed ? ImageMismatch(Original, Store) : std::nullopt;
  if (Mismatch) {
    os::DiscardOutput(Out);
    os::WriteLine("");
    os::WriteLine("The patch could not be applied to the original, nothing written!");
    os::WriteErrorLine("cannot make a patch: at " + HexDWord(*Mismatch) +
                       " the original's overlapping blocks give the check other bytes than its "
                       "image, so the patch could not be applied there");
    return 2;
  }
  const bool Proven = Parsed && OnOriginal.Status == TPatchStatus::NotSet && !OnOriginal.Outside &&
                      OnModified.Status == TPatchStatus::Set && !OnModified.Outside;
  if (!Proven) {
    os::DiscardOutput(Out);
    os::WriteLine("");
    os::WriteLine("The patch did not check as made, nothing written!");
    os::WriteErrorLine("cannot make a patch: the records made do not check as not set on the "
                       "original and set on the modified firmware (overlapping firmware blocks?)");
    return 2;
  }
  std::string Back(Text.size(), '\0');
  std::string Cause;
  const bool Written = os::WriteAll(Out.File, Text.data(), Text.size(), &Cause) &&
                       os::ReadAt(Out.File, 0, Back.data(), Back.size(), &Cause) == Back.size() && Back == Text;
  if (!Written || !os::CommitOutput(Out, Original.FileHandle, &Cause)) {
    if (Out.File != os::NoFile)
      os::DiscardOutput(Out);
    os::WriteLine("");
    os::WriteLine("Error while writing the patch file!");
    os::WriteErrorLine("cannot write " + PrintableName(In.Out) + (Cause.empty() ? "" : ": " + Cause));
    return 2;
  }
  Field("Patch written:", PrintableName(In.Out));
  os::WriteLine("");
  os::WriteLine("TASK DONE.");
  return D.LeftOut ? 1 : 0;
}

}  // namespace

int MakePatchMain(const std::vector<std::string>&, const TRunOptions& Run) {
  TInputs In;
  std::string Why = ReadInputs(Run, In);
  os::TOutputFile Out;
  if (Why.empty()) {
    const os::FileHandle Keep = os::OpenShared(In.Original);
    if (std::string Cause; !os::CreateNewOutput(In.Out, Keep, Out, &Cause)) {
      Why = "cannot create the patch file " + PrintableName(In.Out) + ": " +
            (Cause.empty() ? "it is the original firmware" : Cause);
    }
    if (Keep != os::NoFile)
      os::CloseFile(Keep);
  }
  if (!Why.empty()) {
    os::WriteErrorLine(Why);
    os::WriteErrorLine(TryHelp);
    os::FlushConsole();
    return 2;
  }
  os::OnFatalError(nullptr, 2);
  TConsoleReport::Banner();
  const int Status = MakePatch(In, Run, Out);
  if (Out.File != os::NoFile)
    os::DiscardOutput(Out);
  TConsoleReport::Prompt();
  return Status;
}
