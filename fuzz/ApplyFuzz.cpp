// Fuzz target: a RAW firmware and patch texts from the input, checked,
// planned for --apply and --undo, and the image written and checked again:
// a plan without a reason to refuse always gives an image that checks
// again, holds every record's target bytes and the firmware's bytes
// elsewhere, and undoing an applied image gives the firmware back.
//
// Input: 4 bytes base address (little-endian), 2 bytes firmware length,
// the firmware, then the texts of the patches, separated by "|".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ApplyImage.h"
#include "FuzzSupport.h"
#include "OutputFile.h"
#include "UFwReader.h"
#include "UPReader.h"

namespace {

using fuzzsupport::Check;

const std::string FirmwarePath = fuzzsupport::TempPath("fw.raw");
const std::string ImagePath = fuzzsupport::TempPath("out.raw");
const std::string UndonePath = fuzzsupport::TempPath("undone.raw");

// The check's status of entry P against Reader; Faulty when its text had
// messages.
TPlanPatch StatusOf(TFwReader& Reader, const TPReader& Store, int P, bool Faulty) {
  bool Old = true, New = true, Outside = false;
  for (int J = 0; J < Store.RecordCount(P); ++J) {
    std::vector<uint8_t> Fw(size_t(Store.DataSize(P, J))), O(Fw.size()), N(Fw.size());
    char Mark = ' ';
    Reader.ReadRange(Store.RecordAddress(P, J), uint32_t(Fw.size()), Fw.data(), Mark);
    Store.OldData(P, J, O.data());
    Store.NewData(P, J, N.data());
    Old = Old && Fw == O;
    New = New && Fw == N;
    Outside = Outside || Mark != ' ';
  }
  const TPatchStatus Status = Faulty ? TPatchStatus::Faulty
                              : Old  ? TPatchStatus::NotSet
                              : New  ? TPatchStatus::Set
                                     : TPatchStatus::NotFound;
  return TPlanPatch{P, Status, Outside, false};
}

// Plans Mode over Store against Reader and, when nothing refuses it, writes
// Path and checks it again. True when the image was written.
bool Change(TFwReader& Reader, const TPReader& Store, const std::vector<TPlanPatch>& Patches,
            TApplyMode Mode, const std::string& Path, std::vector<TPlacedRecord>& Records) {
  TPlanInput Input;
  Input.Mode = Mode;
  Input.Store = &Store;
  Input.Patches = Patches;
  const TApplyPlan Plan = PlanChange(Input);
  Records = Plan.Records;
  if (!Plan.Refusals.empty())
    return false;
  os::TOutputFile Out;
  Check(os::CreateNewOutput(Path, os::NoFile, Out));
  // Each piece read back as it is written, as the tool does it; the whole
  // file checked again against a second pass must agree, digest and all.
  TReadBack Back;
  const TImageWritten Written = WriteChangedImage(Reader, Plan.Records, Out.File, &Back);
  Check(Written.Done);
  // A RAW firmware has one block: the image is the check's bytes.
  Check(Written.Mismatched.empty());
  Check(Back.Why.empty());
  std::string Why;
  TSha256::TDigest Digest;
  Check(RecheckImage(Reader, Plan.Records, Out.File, Written.Size, Why, &Digest));
  Check(Back.Digest == Digest);
  Check(os::CommitOutput(Out, os::NoFile));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 6)
    return 0;
  const uint32_t Base = uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 |
                        uint32_t(Data[3]) << 24;
  const size_t Length = std::min<size_t>(size_t(Data[4]) | size_t(Data[5]) << 8, Size - 6);
  const std::string Firmware(reinterpret_cast<const char*>(Data + 6), Length);
  if (Firmware.empty() || Base == NoAddress)
    return 0;
  fuzzsupport::WriteBytes(FirmwarePath, Firmware.data(), Firmware.size());
  TFwReader Reader;
  Reader.ConsoleLines = false;
  Reader.Open(FirmwarePath, FormatRaw, Base);
  if (!Reader.ErrorText.empty())
    return 0;
  TPReader Store;
  std::vector<TPlanPatch> Patches;
  std::string_view Texts(reinterpret_cast<const char*>(Data + 6 + Length), Size - 6 - Length);
  while (!Texts.empty() && Patches.size() < 16) {
    const size_t Bar = Texts.find('|');
    Store.ParsePatch("p.vkp", Texts.substr(0, Bar));
    Patches.push_back(StatusOf(Reader, Store, Store.PatchCount() - 1, !Store.ErrorText.empty()));
    Texts = Bar == std::string_view::npos ? std::string_view() : Texts.substr(Bar + 1);
  }
  std::vector<TPlacedRecord> Records;
  if (!Change(Reader, Store, Patches, TApplyMode::Apply, ImagePath, Records))
    return 0;
  // Every record's target bytes stand in the image.
  const std::string Image = fuzzsupport::ReadBytes(ImagePath);
  Check(Image.size() == Firmware.size());
  for (const TPlacedRecord& R : Records)
    Check(Image.compare(size_t(R.Start - Base), R.Size, reinterpret_cast<const char*>(R.To), R.Size) == 0);
  // Every patch is set in the applied image; undone, it is the firmware
  // again where none was set before.
  TFwReader Applied;
  Applied.ConsoleLines = false;
  Applied.Open(ImagePath, FormatRaw, Base);
  Check(Applied.ErrorText.empty());
  std::vector<TPlanPatch> Now;
  bool NoneSet = true;
  for (const TPlanPatch& P : Patches) {
    Now.push_back(StatusOf(Applied, Store, P.Entry, false));
    Check(Now.back().Status == TPatchStatus::Set);
    NoneSet = NoneSet && P.Status == TPatchStatus::NotSet;
  }
  if (Change(Applied, Store, Now, TApplyMode::Undo, UndonePath, Records) && NoneSet)
    Check(fuzzsupport::ReadBytes(UndonePath) == Firmware);
  return 0;
}
