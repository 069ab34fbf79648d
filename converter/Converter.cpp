// durnel's run, one straight pass over the input file and two buffers.
//
// Reading rules of the converter: the hash section's length comes from the
// version byte alone (2: 256 bytes; 3: hash count; 4: hash count x 20), the
// hash count is the 16-bit value at offset 744, the magic bytes are not
// tested, and block records are walked up to the end of the file.
//
// The rest of the file after the hash section is taken as a view of the
// file where the platform gives one (else read into memory), and the file is
// closed once the record heads are known. The RAW file is written from those
// bytes; should the file have been changed in any way since it was opened
// (its size, its times of writing and change, its identity), the write
// fails and no RAW file is left, so a RAW file reported as written holds
// what the file held when it was read. Where the blocks land and how the
// RAW file is made from them is TPlacement's part.
#include "Converter.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "Buffer.h"
#include "ConvCommandLine.h"
#include "ConvNotices.h"
#include "ConvConsole.h"
#include "ConvOs.h"
#include "ConvOutputFile.h"
#include "ConvReport.h"
#include "ConvText.h"
#include "LoadedData.h"
#include "Placement.h"

using namespace conv;

namespace {

constexpr uint32_t HeaderSize = 896;
constexpr uint32_t RecordHeadSize = 8;
constexpr uint32_t NormalImageSize = 0x2000000;
constexpr uint32_t LargeImageSize = 0x20000000;

class TConverter {
public:
  TConverter(bool Waits, TConvReport& Report) : Waits(Waits && Report.ConsoleLines()), Report(Report) {}
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;
  ~TConverter() {
    if (std::string Cause; Input != convos::NoFile)
      convos::CloseFile(Input, Cause);  // a run cut short: nothing more is read
  }
  int Run(const std::vector<std::string>& Args);

private:
  // A progress line, and a fragment of one: on the console unless the
  // JSON report stands in its place.
  void Line(std::string_view Text) {
    if (Report.ConsoleLines())
      convos::WriteLine(Text);
  }
  void Fragment(std::string_view Text) {
    if (Report.ConsoleLines())
      convos::WriteFragment(Text);
  }
  int Convert(const std::vector<std::string>& Args);
  void ReportFirmware();
  bool Fail(std::string_view Report, std::string_view Cause = {});
  bool Stop(std::string_view Text, std::string_view Cause = {});
  bool FailFor(std::string_view Text, bool Guarded, const std::string& What, const std::string& Why);
  int Wait();
  bool ReadHeader();
  bool SkipHashSection();
  bool LoadData();
  bool MakeImage();
  void PlaceBlocks();
  void PrintSummary();
  void Warn(const TConvWarning& Warning);
  void WarnOfBlocks();
  bool WriteRaw();
  bool RawNameTaken(const std::string& OutputName);

  bool Waits;
  bool WaitAtEnd = false;
  TConvReport& Report;
  int Status = 0;
  std::string InputPath;
  std::string HeaderType;
  uint8_t Version = 0;
  uint32_t Counted = 0;  // the header's block count, where it counts the records
  bool Replaces = false;  // a file stood under the RAW name before the write
  uint32_t ImageSize = NormalImageSize;
  convos::FileHandle Input = convos::NoFile;
  convos::TFileStamp InputStamp;
  uint32_t HashLength = 0;
  TLoadedData Loaded;
  TBuffer Image;
  std::unique_ptr<TPlacement> Placement;
  uint32_t OutputLength = 0;
};

// An unguarded failure: the report ends the current line, status 1.
bool TConverter::Fail(std::string_view Text, std::string_view Cause) {
  Line(Text);
  Report.Error(Text, Cause);
  Status = 1;
  return false;
}

// Fail, or with Guarded Stop, with Text; then the cause Why of the failure,
// if it has one ("" for none), on standard error, What naming the file and
// the step.
bool TConverter::FailFor(std::string_view Text, bool Guarded, const std::string& What,
                         const std::string& Why) {
  const std::string Cause = Why.empty() ? Why : What + Why;
  if (Guarded)
    Stop(Text, Cause);
  else
    Fail(Text, Cause);
  if (!Cause.empty())
    convos::WriteErrorLine(Cause);
  return false;
}

// One of the ends with status 0 and no wait: an unknown SSW type or a
// failed guarded step; Text ends the current line.
bool TConverter::Stop(std::string_view Text, std::string_view Cause) {
  Line(Text);
  Report.Error(Text, Cause);
  Status = 0;
  return false;
}

// The wait itself comes at the end of Run, once the report is complete.
int TConverter::Wait() {
  WaitAtEnd = Waits;
  return 0;
}

// The exit status: the console run's, or with a JSON report the report's
// (0 when the RAW file was written, 2 otherwise).
// The report's file is complete and under its name before the wait: a
// window closed there loses nothing of it.
int TConverter::Run(const std::vector<std::string>& Args) {
  int Result = Convert(Args);
  if (Report.Active()) {
    Result = Report.ExitStatus();
    if (!Report.Finish()) {
      convos::WriteErrorLine(Report.FailureLine());
      Result = 2;
    }
  }
  if (WaitAtEnd)
    convos::WaitForLine();
  return Result;
}

int TConverter::Convert(const std::vector<std::string>& Args) {
  Line(BannerLine1);
  Line(BannerLine2);
  Line(BannerLine3);
  Line("");
  if (Args.empty()) {
    Line(UsageText);
    Report.Error(NoInputText);
    return Wait();
  }
  InputPath = Args[0];
  HeaderType = Args.size() >= 2 ? Args[1] : std::string(DefaultHeaderType);
  Fragment("Loading " + InputPath + " header as " + HeaderType + "...");
  if (HeaderType == "512")
    ImageSize = LargeImageSize;
  if (!ReadHeader() || !SkipHashSection() || !LoadData() || !MakeImage())
    return Status;
  PlaceBlocks();
  PrintSummary();
  ReportFirmware();
  WarnOfBlocks();
  if (!WriteRaw())
    return Status;
  Report.Raw(RawName(InputPath), OutputLength);
  Placement.reset();
  Image.Release();
  Loaded.Release();
  Line("OK! $" + DWordToHex(OutputLength) + " bytes has been writen");
  if (Replaces)
    convos::WriteErrorLine(ReplacedNote(RawName(InputPath)));
  Line(FinalPromptText);
  return Wait();
}

// Opens the input, reads its header and sets the hash length by the
// version byte, printing the line of it.
bool TConverter::ReadHeader() {
  // The stamp is taken once, at the open: the RAW file's write compares it.
  std::string Cause;
  std::string ErrorText = convos::OpenInput(InputPath, Input, InputStamp, Cause);
  Report.Keep(InputStamp.Id);
  // Bytes past the end of a short file read as 0.
  uint8_t Header[HeaderSize] = {};
  size_t Got = 0;
  if (ErrorText.empty())
    ErrorText = convos::ReadAt(Input, 0, Header, HeaderSize, Got, Cause);
  if (!ErrorText.empty())
    return FailFor(ErrorText, false, InputPath + ": ", Cause);
  Line("OK!");
  Version = Header[3];
  const uint16_t HashCount = static_cast<uint16_t>(Header[744] | Header[745] << 8);
  // Versions 3 and 4 size the hash section by the block count: there it
  // counts the records.
  Counted = Version == 3 || Version == 4 ? HashCount : 0;
  switch (Version) {
  case 2:
    HashLength = 256;
    Line("SSW uses static hash len: " + Decimal(HashLength));
    return true;
  case 3:
  case 4:
    HashLength = Version == 3 ? HashCount : HashCount * 20u;
    Line("SSW uses dinamic hash len: " + Decimal(HashLength));
    return true;
  default:
    return FailFor(UnknownTypeText, true, "", NoSswCause(InputPath, Header, InputStamp.Size));
  }
}

bool TConverter::SkipHashSection() {
  Fragment("Skiping hash section..." + WordToHex(static_cast<uint16_t>(HashLength)));
  if (HashLength > 0) {
    std::unique_ptr<uint8_t[]> Hash(new (std::nothrow) uint8_t[HashLength]);
    if (!Hash)
      return Fail(convos::OutOfMemoryText);
    size_t Got = 0;
    std::string Cause;
    const std::string ErrorText = convos::ReadAt(Input, HeaderSize, Hash.get(), HashLength, Got, Cause);
    if (!ErrorText.empty())
      return FailFor(ErrorText, false, InputPath + ": ", Cause);
  }
  Line("OK!");
  return true;
}

bool TConverter::LoadData() {
  Fragment("Loading entry file " + InputPath + " to memory...");
  const uint64_t FileSize = InputStamp.Size;
  const uint64_t Start = uint64_t{HeaderSize} + HashLength;
  // Without one whole record head there is no base address to work from.
  if (FileSize < Start + RecordHeadSize)
    return Fail(NoBlockRecordText);
  // The file size and the loaded length are 32-bit counts: the data of a
  // file of 4 GiB or more cannot be held.
  if (FileSize > UINT32_MAX)
    return Fail(convos::OutOfMemoryText);
  // Guarded step: taking the rest, and closing the file. The file goes
  // with the data, which closes it.
  std::string Cause;
  const TLoadedData::TResult Result =
      Loaded.Load(Input, Start, static_cast<uint32_t>(FileSize - Start), Cause);
  Input = convos::NoFile;
  if (Result == TLoadedData::TResult::NoMemory)
    return Fail(convos::OutOfMemoryText);
  if (Result == TLoadedData::TResult::ReadFailed)
    return FailFor(BlockReadFailedText, true, InputPath + ": ", Cause);
  Line("OK! $" + DWordToHex(Loaded.Length()) + " bytes has been read");
  // The file shrank after its size was taken.
  if (Loaded.Length() < RecordHeadSize)
    return Fail(NoBlockRecordText);
  return true;
}

bool TConverter::MakeImage() {
  Line("Allocating memory for raw image: $" + DWordToHex(ImageSize) + " (" +
                    Decimal(ImageSize / 0x100000) + "Mb)");
  if (const std::string Note = HeaderTypeNote(HeaderType); !Note.empty())
    convos::WriteErrorLine(Note);
  // Uninitialised: only a file of very many blocks, whose data is in
  // memory then, has them copied into it; the placement sets every byte of
  // it that the RAW file takes.
  if (!Image.Make(ImageSize))
    return Fail(convos::OutOfMemoryText);
  Placement = std::make_unique<TPlacement>(Loaded, Image.Data(), ImageSize);
  Line("First flash block offset: $" + DWordToHex(Placement->Base()));
  return true;
}

void TConverter::PlaceBlocks() {
  Fragment("Start flashing");
  Placement->Walk([this] { Fragment("."); });
  Line("OK!");
}

// The summary reports the last block placed in file order (the first record
// when none was placed), which need not be the highest one. The image ends
// at that block's end, or further when a block placed earlier reaches higher
// (records out of address order), so every placed byte is in the file;
// never past the image size.
void TConverter::PrintSummary() {
  const uint32_t LastAddress = Placement->LastPlaced().Address;
  const uint32_t LastSize = Placement->LastPlaced().Size;
  std::string Count = "$";
  Count += WordToHex(static_cast<uint16_t>(Placement->PlacedCount()));
  Line(Count + " blok(s) flashed successfull");
  Line("Last flash block offset: $" + DWordToHex(LastAddress) + ", length: $" +
                    DWordToHex(LastSize));
  const uint32_t LastEnd = LastAddress - Placement->Base() + LastSize;
  OutputLength = std::min(ImageSize, LastEnd);
  OutputLength = static_cast<uint32_t>(std::max<uint64_t>(OutputLength, Placement->HighestEnd()));
}

// A warning on standard error and in the report.
void TConverter::Warn(const TConvWarning& Warning) {
  convos::WriteErrorLine("warning: " + Warning.Text);
  Report.Warning(Warning.Code, InputPath, Warning.Block, Warning.Text);
}

// What the progress lines do not tell: a file that ends before its
// records do, and blocks that are not in the RAW file, or not whole.
void TConverter::WarnOfBlocks() {
  if (const TCut Cut = Placement->CutShort(Counted); Cut.Cut)
    Warn(CutWarning(InputPath, Cut, Counted));
  for (const TMisfit& M : Placement->Misfits())
    Warn(MisfitWarning(InputPath, M, Placement->Base(), ImageSize));
  if (Placement->MisfitCount() > Placement->Misfits().size())
    Warn(MoreMisfitsWarning(InputPath, Placement->MisfitCount() -
                                           static_cast<uint32_t>(Placement->Misfits().size())));
}

// True when a file, or a link, stands under the RAW name, which the write
// replaces; a device or a FIFO there is written in place and stays.
bool TConverter::RawNameTaken(const std::string& OutputName) {
  const std::string Target = convos::FollowLinks(OutputName);
  convos::TFileId Id;
  return !convos::IsStream(Target) && (Target != OutputName || convos::IdOfPath(OutputName, Id));
}

bool TConverter::WriteRaw() {
  const std::string OutputName = RawName(InputPath);
  Replaces = RawNameTaken(OutputName);
  Fragment("Writing raw image file " + OutputName + " ...");
  const std::vector<convos::TSlice> Slices = Placement->Output(OutputLength);
  // Guarded step; an output that leads to the input file is refused, so the
  // SSW file is never emptied; a write that fails, or after which the input
  // is found changed, leaves the RAW name as it was.
  auto InputUnchanged = [this] { return convos::Unchanged(InputPath, InputStamp); };
  std::string Why;
  if (convos::WriteNewFile(OutputName, InputStamp.Id, Slices.data(), Slices.size(), Why, InputUnchanged))
    return true;
  Replaces = false;
  // An input changed meanwhile is the cause of any failure it comes with (a
  // write from a view the file no longer backs gives "Bad address").
  const std::string What = "cannot write " + OutputName + ": ";
  // A refusal without a cause is the name leading to the input file.
  if (InputUnchanged())
    return FailFor(WriteFailedText, true, What, Why.empty() ? std::string(InputItselfText) : Why);
  return FailFor(WriteFailedText, true, What, InputPath + " changed while it was read");
}

// The end of a run that --help, --version or a refused command line makes:
// nothing else is written and no file is opened. nullopt when the run goes on.
std::optional<int> EndBeforeBanner(const TConvCommandLine& Line) {
  if (!Line.Error.empty()) {
    convos::WriteErrorLine(Line.Error);
    convos::WriteErrorLine(HelpHintText);
    return 2;
  }
  if (Line.Options.Help.Given) {
    convos::WritePlainText(HelpText);
    return 0;
  }
  if (Line.Options.Version.Given) {
    convos::WritePlainText(VersionText);
    return 0;
  }
  return std::nullopt;
}

// The firmware's facts for the report.
void TConverter::ReportFirmware() {
  TConvFirmware Facts;
  Facts.Path = InputPath;
  Facts.FileSize = InputStamp.Size;
  Facts.Version = Version;
  Facts.HeaderType = HeaderType;
  Facts.ImageSize = ImageSize;
  Facts.HashLength = HashLength;
  Facts.BaseAddress = Placement->Base();
  Facts.BlocksRead = Placement->VisitedCount();
  Facts.BlocksPlaced = Placement->PlacedCount();
  Report.Firmware(Facts);
}

// The report of the run, for a console write that fails to end it with.
TConvReport* FailingReport = nullptr;

void ReportWriteFailure(std::string_view Why) {
  FailingReport->Error("cannot write to standard output", Why);
  FailingReport->Finish();
}

}  // namespace

int RunConverter(const std::vector<std::string>& CommandLine, bool Waits) {
  TConvReport Report;
  try {
    const TConvCommandLine Line = ReadCommandLine(CommandLine);
    if (std::optional<int> Status = EndBeforeBanner(Line))
      return *Status;
    if (Line.Options.Json.Given) {
      Report = TConvReport(Line.Options.Json.Value);
      if (std::string Why; !Report.Prepare(Line.Arguments, Why)) {
        convos::WriteErrorLine(Why);
        convos::WriteErrorLine(HelpHintText);
        return 2;
      }
      // A failed console write ends the run as cut short, and the report
      // with it; the run object goes first.
      FailingReport = &Report;
      convos::ExitStatusOnWriteFailure(2, Report.ConsoleLines() ? ReportWriteFailure : nullptr);
      Report.Run(CommandLine);
    }
    TConverter Converter(Waits, Report);
    return Converter.Run(Line.Arguments);
  } catch (const std::bad_alloc&) {
    if (Report.ConsoleLines())
      convos::WriteLine(convos::OutOfMemoryText);
    if (!Report.Active())
      return 1;
    Report.Error(convos::OutOfMemoryText);
    Report.Finish();
    return 2;
  }
}
