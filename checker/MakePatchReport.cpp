// The reports of --make-patch.
#include "MakePatchReport.h"

#include <algorithm>

#include "Console.h"
#include "PatchMessages.h"
#include "UFwReader.h"
#include "UShared.h"

namespace {

std::string CountAt(const TByteCount& Count) {
  return std::to_string(Count.Bytes) + (Count.Bytes == 1 ? " byte" : " bytes") + ", the first at " +
         HexDWord(uint32_t(Count.First));
}

// The message of a refusal, as standard error gives it after "cannot make a
// patch: ".
std::string RefusalMessage(TMakeRefusal Reason, const TDifference& D, uint32_t Address) {
  switch (Reason) {
  case TMakeRefusal::NoDifference:
    if (D.ComparedBytes == 0)
      return "the two firmwares share no address, so nothing was compared; check the base address";
    return "the two firmwares do not differ where they are compared";
  case TMakeRefusal::TooLarge:
    return "at least " + std::to_string(D.ChangedBytes) + " of " + std::to_string(D.ComparedBytes) +
           " compared bytes differ; check the base address, or whether the two are one firmware "
           "version";
  case TMakeRefusal::ImageMismatch:
    return "at " + HexDWord(Address) +
           " the original's overlapping blocks give the check other bytes than its image, so the "
           "patch could not be applied there";
  default:
    return "the records made do not check as not set on the original and set on the modified "
           "firmware (overlapping firmware blocks?)";
  }
}

std::string_view RefusalLine(TMakeRefusal Reason) {
  switch (Reason) {
  case TMakeRefusal::NoDifference:
    return "No difference over the compared range, nothing written.";
  case TMakeRefusal::TooLarge:
    return "Too large to be a patch, nothing written.";
  case TMakeRefusal::ImageMismatch:
    return "The patch could not be applied to the original, nothing written!";
  default:
    return "The patch did not check as made, nothing written!";
  }
}

std::string_view RefusalCode(TMakeRefusal Reason) {
  switch (Reason) {
  case TMakeRefusal::NoDifference:
    return "no-difference";
  case TMakeRefusal::TooLarge:
    return "too-large";
  case TMakeRefusal::ImageMismatch:
    return "image-mismatch";
  default:
    return "not-proven";
  }
}

}  // namespace

std::string ProofStatusText(TStatusMark Mark) {
  switch (Mark.Status) {
  case TPatchStatus::NotSet: return Mark.Outside ? "[< ] not set, outside" : "[ -] not set";
  case TPatchStatus::Set: return Mark.Outside ? "[< ] set, outside" : "[ +] set";
  case TPatchStatus::NotFound: return "[ ?] data not found";
  default: return "[ X] error in patch";
  }
}

TMakePatchReport::TMakePatchReport(bool Console, TJsonReport* Json, TJsonWriter::TOutput JsonOutput)
    : Console(Console), Json(Json), Writer(std::move(JsonOutput)) {}

void TMakePatchReport::Field(std::string_view Label, const std::string& Value) const {
  if (!Console)
    return;
  std::string Text(Label);
  Text.resize(std::max<size_t>(Text.size() + 1, LabelColumn), ' ');
  os::WriteLine(Text + Value);
}

void TMakePatchReport::Line(std::string_view Text) const {
  if (Console)
    os::WriteLine(Text);
}

void TMakePatchReport::Flush() {
  if (Json)
    Json->Flush();
  Writer.Flush();
}

void TMakePatchReport::Run(const std::vector<std::string>& CommandLine) {
  if (!Json)
    return;
  WriteRunObject(Writer, "make-patch", false, CommandLine);
  Writer.Flush();
}

void TMakePatchReport::Start() {
  Line("TASK: making a patch...");
  Line("");
}

void TMakePatchReport::Firmware(const TFirmwareEvent& Firmware) {
  if (Json)
    Json->Firmware(Firmware);
}

void TMakePatchReport::Gap() { Line(""); }

void TMakePatchReport::Warning(const TWarningEvent& Warning) {
  os::WriteErrorLine("warning: " + std::string(Warning.Message));
  if (Json)
    Json->Warning(Warning);
}

void TMakePatchReport::TaskError(std::string_view Message, std::string_view Cause, bool AsLine) {
  if (AsLine)
    Line(Message);
  else
    os::WriteErrorLine(Message);
  if (!Cause.empty())
    os::WriteErrorLine(Cause);
  if (Json)
    Json->Error(Message, Cause);
}

void TMakePatchReport::Compared(const TDifference& D) {
  if (D.Compared.empty())
    Field("Compared:", "nothing: the two firmwares share no address");
  else
    Field("Compared:", HexDWord(uint32_t(D.Compared.front().Start)) + ".." +
                           HexDWord(uint32_t(D.Compared.back().End - 1)) + ", " +
                           std::to_string(D.ComparedBytes) + " bytes");
  if (D.NotCompared.Bytes)
    Field("Not compared:", CountAt(D.NotCompared) + " (outside the original's image)");
  if (D.Missing.Bytes)
    Field("Not read:", CountAt(D.Missing) + " (past the end of a cut firmware file)");
  if (D.LeftOut.Bytes)
    Field("Left out:", CountAt(D.LeftOut) + " (in no block of the original)");
  Field("Changed bytes:", (D.TooLarge ? "at least " : "") + std::to_string(D.ChangedBytes));
  if (!D.TooLarge && D.ChangedBytes)
    Field("Records:", std::to_string(D.Records));
}

void TMakePatchReport::Proof(const TProofSide& OnOriginal, const TProofSide& OnModified) {
  Field("Proof, original:", ProofStatusText(OnOriginal.Mark));
  Field("Proof, modified:", ProofStatusText(OnModified.Mark));
  if (!Json)
    return;
  static const TPatchMessages NoMessages;
  uint64_t Index = 0;
  for (const TProofSide* Side : {&OnOriginal, &OnModified}) {
    TPatchEvent Event;
    Event.Index = Index++;
    Event.Name = Side->Path;
    Event.Path = Side->Path;
    Event.Status = Side->Mark.Status;
    Event.Outside = Side->Mark.Outside;
    Event.RecordCount = Side->Records;
    Event.Messages = &NoMessages;
    Event.Description = Side->Description;
    Json->Patch(Event);
  }
}

void TMakePatchReport::Refused(TMakeRefusal Reason, const TDifference& D, uint32_t Address) {
  Line("");
  Line(RefusalLine(Reason));
  const std::string Message = RefusalMessage(Reason, D, Address);
  os::WriteErrorLine("cannot make a patch: " + Message);
  if (!Json)
    return;
  Flush();
  Writer.BeginLine("refusal");
  Writer.Text("mode", "make-patch");
  Writer.BeginArray("reasons");
  Writer.BeginElement();
  Writer.Text("code", RefusalCode(Reason));
  if (Reason == TMakeRefusal::ImageMismatch)
    Writer.Address("address", Address);
  Writer.Text("message", Message);
  Writer.EndLine();
  Writer.Flush();
}

void TMakePatchReport::Counted(std::string_view Key, const TByteCount& Count) {
  Writer.BeginObject(Key);
  Writer.Number("bytes", Count.Bytes);
  if (Count.Bytes)
    Writer.Address("first", uint32_t(Count.First));
  Writer.Close();
}

void TMakePatchReport::Written(const TMadeFacts& Made, const TDifference& D, uint64_t Warnings) {
  Field("Patch written:", PrintableName(Made.Path));
  Line("");
  Line("TASK DONE.");
  if (!Json)
    return;
  Flush();
  Writer.BeginLine("made");
  Writer.Text("path", Made.Path);
  Writer.Number("size", Made.Size);
  Writer.Text("sha256", Made.Sha256);
  Writer.Number("records", Made.Records);
  Writer.Number("changed_bytes", Made.ChangedBytes);
  Writer.BeginObject("compared");
  Writer.Address("first", uint32_t(D.Compared.front().Start));
  Writer.Address("last", uint32_t(D.Compared.back().End - 1));
  Writer.Number("bytes", D.ComparedBytes);
  Writer.Close();
  Counted("not_compared", D.NotCompared);
  Counted("not_read", D.Missing);
  Counted("left_out", D.LeftOut);
  Writer.EndLine();
  Writer.BeginLine("summary");
  Writer.Bool("written", true);
  Writer.Number("warnings", Warnings);
  Writer.EndLine();
  Writer.Flush();
}
