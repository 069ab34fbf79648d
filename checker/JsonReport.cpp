// The report for programs: JSON Lines objects, written as the run goes.
#include "JsonReport.h"

#include "ApplyReport.h"
#include "PatchLint.h"
#include "PatchMessages.h"
#include "PatchText.h"
#include "UShared.h"

namespace {

// The word of a status.
std::string_view StatusWord(TPatchStatus Status) {
  switch (Status) {
  case TPatchStatus::NotSet:
    return "not-set";
  case TPatchStatus::Set:
    return "set";
  case TPatchStatus::NotFound:
    return "not-found";
  case TPatchStatus::Unreadable:
    return "unreadable";
  default:
    return "faulty";
  }
}

// Number, start and size of a block.
void BlockFields(TJsonWriter& Writer, const TBlockFacts& Block) {
  Writer.Number("number", Block.Number);
  Writer.Address("address", Block.Address);
  Writer.Address("size", Block.Size);
}

// Bytes under Key.
void SpanBytes(TJsonWriter& Writer, std::string_view Key, std::span<const uint8_t> Bytes) {
  Writer.Bytes(Key, Bytes.data(), Bytes.size());
}

}  // namespace

void WriteRunObject(TJsonWriter& Writer, std::string_view Task, bool FullReport,
                    const std::vector<std::string>& CommandLine) {
  Writer.BeginLine("run");
  Writer.Text("tool", "tervik");
  Writer.Text("version", VKPTOOLS_VERSION);
  Writer.Number("format", 2);
  Writer.Text("task", Task);
  Writer.Bool("full", FullReport);
  bool Valid = true;
  Writer.BeginArray("arguments");
  for (const std::string& Word : CommandLine) {
    Writer.TextElement(Word);
    Valid = Valid && ValidUtf8Prefix(Word) == Word.size();
  }
  Writer.Close();
  if (!Valid) {
    Writer.BeginArray("arguments_hex");
    for (const std::string& Word : CommandLine)
      Writer.TextElement(HexBytes(reinterpret_cast<const uint8_t*>(Word.data()), Word.size()));
    Writer.Close();
  }
  Writer.EndLine();
}

void TJsonReport::Run(bool Convert, const std::vector<std::string>& CommandLine,
                      std::string_view Change) {
  WriteRunObject(Writer, !Change.empty() ? Change : Convert ? "convert" : "check", FullReport,
                 CommandLine);
}

void TJsonReport::Error(std::string_view Message, std::string_view Cause) {
  Writer.DropLine();
  Writer.BeginLine("error");
  Writer.Text("message", Message);
  if (Cause.empty())
    Writer.Null("cause");
  else
    Writer.Text("cause", Cause);
  Writer.EndLine();
}

void TJsonReport::Firmware(const TFirmwareEvent& Firmware) {
  Writer.BeginLine("firmware");
  Writer.Text("path", Firmware.Path);
  Writer.Text("format", Firmware.Raw ? "RAW" : "SSW");
  Writer.Number("file_size", Firmware.FileSize);
  if (Firmware.Raw) {
    Writer.Address("base_address", Firmware.BaseAddress);
  } else {
    Writer.Number("version", Firmware.Version);
    Writer.Text("platform", Firmware.Platform);
    Writer.Text("color", Firmware.Color);
    Writer.Number("cid", Firmware.Cid);
    Writer.Number("block_count", Firmware.BlockCount);
  }
  Writer.BeginObject("first_block");
  BlockFields(Writer, Firmware.FirstBlock);
  Writer.Close();
  Writer.BeginObject("last_block");
  BlockFields(Writer, Firmware.LastBlock);
  Writer.EndLine();
  // One object per block, in the order of the address space.
  for (const TBlockFacts& Block : Firmware.Blocks) {
    Writer.BeginLine("block");
    BlockFields(Writer, Block);
    Writer.EndLine();
  }
}

void TJsonReport::Patch(const TPatchEvent& Patch) {
  const bool Checked = Patch.Status != TPatchStatus::Faulty && Patch.Status != TPatchStatus::Unreadable;
  Writer.BeginLine("patch");
  Writer.Number("index", Patch.Index);
  Writer.Text("name", Patch.Name);
  Writer.Text("path", Patch.Path);
  Writer.Text("status", StatusWord(Patch.Status));
  Writer.Bool("outside", Patch.Outside);
  Writer.Number("record_count", Patch.RecordCount);
  Writer.Text("description", Patch.Description);
  Messages(Patch);
  if (FullReport && Checked)
    Records(Patch);
  Writer.EndLine();
}

// The messages of the load, each with its line as it stands in the file.
void TJsonReport::Messages(const TPatchEvent& Patch) {
  Writer.BeginArray("errors");
  TPatchLineFinder Lines(Patch.Text), AtLines(Patch.Text);
  ForEachReason(Patch.Text, *Patch.Messages, [&](const TMessageReason& Reason) {
    Writer.BeginElement();
    std::string_view Text = Lines.Line(Reason.Line);
    bool HasLine = Reason.Line > 0 && Text.data();
    Writer.LineNumber("line", HasLine ? Reason.Line : 0);
    Writer.Number("joined", Reason.Joined);
    Writer.Text("message", MessageText(Reason.Message));
    if (HasLine)
      Writer.Text("text", Text);
    else
      Writer.Null("text");
    if (HasLine && !Reason.Reason.empty()) {
      Writer.Number("at", Reason.At);
      Writer.Text("at_text", AtLines.Line(Reason.At));
      Writer.Text("reason", Reason.Reason);
    }
    if (Reason.Message == TPatchMessage::CannotReadPatch && !Patch.Cause.empty())
      Writer.Text("cause", Patch.Cause);
    Writer.Close();
  });
  Writer.Close();
}

// Every record of a checked patch, judged by itself.
void TJsonReport::Records(const TPatchEvent& Patch) {
  Writer.BeginArray("records");
  for (const TRecordResult& Record : Patch.Records) {
    Writer.BeginElement();
    Writer.Address("address", Record.Address);
    Writer.Number("size", Record.Old.size());
    SpanBytes(Writer, "old", Record.Old);
    SpanBytes(Writer, "new", Record.New);
    SpanBytes(Writer, "firmware", Record.Firmware);
    Writer.Text("status", StatusWord(Record.Status));
    Writer.Bool("outside", Record.Outside);
    Writer.Close();
  }
  Writer.Close();
}

void WriteFolderObject(TJsonWriter& Writer, std::string_view Path, std::string_view Cause) {
  Writer.BeginLine("folder");
  Writer.Text("path", Path);
  Writer.Text("cause", Cause);
  Writer.EndLine();
}

void WriteWarningObject(TJsonWriter& Writer, const TWarningEvent& Warning) {
  Writer.BeginLine("warning");
  Writer.Text("code", Warning.Code);
  if (Warning.Path.empty())
    Writer.Null("path");
  else
    Writer.Text("path", Warning.Path);
  if (Warning.Block != 0)
    Writer.Number("block", Warning.Block);
  if (Warning.Line != 0)
    Writer.Number("line", Warning.Line);
  if (Warning.Count != 0)
    Writer.Number("count", Warning.Count);
  Writer.Text("message", Warning.Message);
  Writer.EndLine();
}

void TJsonReport::UnlistedFolder(std::string_view Path, std::string_view Cause) {
  WriteFolderObject(Writer, Path, Cause);
}

void TJsonReport::Warning(const TWarningEvent& Warning) { WriteWarningObject(Writer, Warning); }

void TJsonReport::Side(std::string_view Key, const TConflictSide& Side) {
  Writer.BeginObject(Key);
  Writer.Number("index", Side.Index);
  Writer.Text("name", Side.Name);
  Writer.Close();
}

void TJsonReport::ConflictPair(const TConflictSide& A, const TConflictSide& B, bool) {
  if (PairOpen)
    Writer.EndLine();
  Writer.BeginLine("conflict");
  Side("first", A);
  Side("second", B);
  PairOpen = true;
  if (FullReport)
    Writer.BeginArray("details");
}

void TJsonReport::ConflictDetail(const TConflictDetail& Detail) {
  Writer.BeginElement();
  Writer.Address("address", Detail.Address);
  Writer.BeginObject("first");
  SpanBytes(Writer, "old", Detail.OldA);
  SpanBytes(Writer, "new", Detail.NewA);
  Writer.Close();
  Writer.BeginObject("second");
  SpanBytes(Writer, "old", Detail.OldB);
  SpanBytes(Writer, "new", Detail.NewB);
  Writer.Close();
  Writer.Bool("same", Detail.Same);
  Writer.Close();
}

void TJsonReport::ConflictsEnd(bool) {
  if (PairOpen)
    Writer.EndLine();
  PairOpen = false;
}

void TJsonReport::CheckDone(const TCheckSummary& Summary) {
  Writer.BeginLine("summary");
  Writer.Number("patches", Summary.Patches);
  Writer.Number("set", Summary.Set);
  Writer.Number("not_set", Summary.NotSet);
  Writer.Number("not_found", Summary.NotFound);
  Writer.Number("faulty", Summary.Faulty);
  Writer.Number("unreadable", Summary.Unreadable);
  Writer.Number("outside", Summary.Outside);
  Writer.Number("conflicts", Summary.Conflicts);
  Writer.EndLine();
}

void TJsonReport::ChangeEnd(const TChangeOutcome& Outcome) {
  const bool Refused = !Outcome.Refusals.empty();
  Writer.BeginLine(Refused ? "refusal" : "image");
  Writer.Text("mode", ModeName(Outcome.Mode));
  if (!Refused) {
    Writer.Text("path", Outcome.Path);
    Writer.Address("base_address", Outcome.Base);
    Writer.Number("size", Outcome.Size);
    Writer.Text("sha256", Outcome.Sha256);
    for (auto [Key, List] : {std::pair{"written", &Outcome.Written}, std::pair{"in_place", &Outcome.InPlace}}) {
      Writer.BeginArray(Key);
      for (int I : *List)
        Writer.NumberElement(uint64_t(I));
      Writer.Close();
    }
    Writer.Bool("checked_again", true);
    Writer.EndLine();
    return;
  }
  Writer.BeginArray("reasons");
  for (const TRefusal& Reason : Outcome.Refusals) {
    Writer.BeginElement();
    Writer.Text("code", RefusalCodeName(Reason.Code));
    if (Reason.Patch >= 0)
      Writer.Number("patch", uint64_t(Reason.Patch));
    if (Reason.Other >= 0)
      Writer.Number("other", uint64_t(Reason.Other));
    if (Reason.Record >= 0)
      Writer.Number("record", uint64_t(Reason.Record));
    if (HasAddress(Reason.Code))
      Writer.Address("address", Reason.Address);
    if (!Reason.Path.empty())
      Writer.Text("path", Reason.Path);
    if (Reason.Code == TRefusalCode::MorePairs)
      Writer.Number("count", Reason.Count);
    Writer.Text("message", RefusalText(Outcome, Reason));
    Writer.Close();
  }
  Writer.EndLine();
}

void TJsonReport::RawWritten(const std::string& Path, uint64_t Size) {
  Writer.BeginLine("raw");
  Writer.Text("path", Path);
  Writer.Number("size", Size);
  Writer.EndLine();
}
