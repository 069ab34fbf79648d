// The report for programs: JSON Lines objects, written as the run goes.
#include "JsonReport.h"

#include "CheckTask.h"
#include "UFwReader.h"
#include "UPReader.h"
#include "UShared.h"

namespace {

// The word of a status character.
std::string_view StatusWord(char Status) {
  switch (Status) {
  case '-':
    return "not-set";
  case '+':
    return "set";
  case '?':
    return "not-found";
  default:
    return "faulty";
  }
}

// Index, number, start and size of block I of Reader.
void BlockFields(TJsonWriter& Writer, const TFwReader& Reader, uint32_t I) {
  Writer.Number("number", uint64_t(I) + 1);
  Writer.Address("address", Reader.BlockAddresses[I]);
  Writer.Address("size", Reader.BlockSizes[I]);
}

// True when Messages hold "Error while reading patch!": the file (or its
// load, when memory ran out) could not be read.
bool Unread(const TPatchMessages& Messages) {
  bool Unread = false;
  Messages.ForEachAt([&](TPatchMessage Message, uint64_t, uint64_t) {
    Unread = Unread || Message == TPatchMessage::CannotReadPatch;
  });
  return Unread;
}

}  // namespace

void TJsonReport::Run(bool IsConvert, const std::vector<std::string>& CommandLine) {
  Convert = IsConvert;
  Writer.BeginLine("run");
  Writer.Text("tool", "tervik");
  Writer.Text("version", VKPTOOLS_VERSION);
  Writer.Number("format", 2);
  Writer.Text("task", Convert ? "convert" : "check");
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

void TJsonReport::Error(std::string_view Message, std::string_view Cause) {
  Writer.DropLine();
  Writer.BeginLine("error");
  Writer.Text("message", Message);
  if (Cause.empty())
    Writer.Null("cause");
  else
    Writer.Text("cause", Cause);
  Writer.EndLine();
  Ended = Failed = true;
}

int TJsonReport::ExitStatus() const {
  if (!Ended || Failed)
    return 2;
  if (Convert)
    return 0;
  return Patches == 0 || Faulty + Unreadable + NotFound + Conflicts + Unlisted > 0 ? 1 : 0;
}

void TJsonReport::Firmware(const TFwReader& Reader, const std::string& Path) {
  Writer.BeginLine("firmware");
  Writer.Text("path", Path);
  bool Raw = Reader.Format == FormatRaw;
  Writer.Text("format", Raw ? "RAW" : "SSW");
  Writer.Number("file_size", static_cast<uint64_t>(Reader.OpenedSize));
  if (Raw) {
    Writer.Address("base_address", Reader.BlockAddresses[0]);
  } else {
    Writer.Number("version", Reader.Version);
    Writer.Text("platform", Reader.Platform);
    Writer.Text("color", Reader.Color);
    Writer.Number("cid", Reader.Cid);
    Writer.Number("block_count", Reader.BlockCount);
  }
  Writer.BeginObject("first_block");
  BlockFields(Writer, Reader, Reader.FirstBlock);
  Writer.Close();
  Writer.BeginObject("last_block");
  BlockFields(Writer, Reader, Reader.LastBlock);
  Writer.EndLine();
  if (FullReport)
    Blocks(Reader);
}

// One object per block, in the order of the address space.
void TJsonReport::Blocks(const TFwReader& Reader) {
  for (uint32_t K = 0; K < Reader.BlockCount; ++K) {
    Writer.BeginLine("block");
    BlockFields(Writer, Reader, Reader.BlockCount == 1 ? 0 : Reader.BlockInAddressOrder(K));
    Writer.EndLine();
  }
}

void TJsonReport::Patch(const TPatchReport& Patch, const TCheck& Check,
                        const TRecordChecks& Checks) {
  // A load that left an entry (memory ran out in the middle of the file) is
  // counted as the console counts it: faulty.
  bool Unreadable = Patch.Status == 'X' && Patch.Entry < 0 && Unread(*Patch.Messages);
  if (Patch.Entry >= 0) {
    if (IndexOf.size() <= size_t(Patch.Entry))
      IndexOf.resize(size_t(Patch.Entry) + 1);
    IndexOf[size_t(Patch.Entry)] = Patches;
  }
  Writer.BeginLine("patch");
  Writer.Number("index", Patches++);
  Writer.Text("name", Patch.Name);
  Writer.Text("path", Patch.Path);
  Writer.Text("status", Unreadable ? "unreadable" : StatusWord(Patch.Status));
  Writer.Bool("outside", Patch.Mark == '<');
  Writer.Number("record_count", Patch.Entry >= 0 ? uint64_t(Check.Store.RecordCount(Patch.Entry)) : 0);
  Writer.Text("description", Patch.Description);
  Messages(Patch);
  if (FullReport && Patch.Status != 'X')
    Records(Patch, Check, Checks);
  Writer.EndLine();
  uint64_t& Count = Unreadable ? this->Unreadable
                    : Patch.Status == '-' ? NotSet
                    : Patch.Status == '+' ? Set
                    : Patch.Status == '?' ? NotFound
                                          : Faulty;
  ++Count;
  Outside += Patch.Mark == '<';
}

// The messages of the load, each with its line as it stands in the file.
void TJsonReport::Messages(const TPatchReport& Patch) {
  Writer.BeginArray("errors");
  TPatchLineCursor Lines(Patch.Text);
  Patch.Messages->ForEachAt([&](TPatchMessage Message, uint64_t Line, uint64_t Joined) {
    Writer.BeginElement();
    std::string_view Text;
    bool HasLine = Line > 0 && Lines.Line(Line, Text);
    if (HasLine)
      Writer.Number("line", Line);
    else
      Writer.Null("line");
    Writer.Number("joined", Joined);
    Writer.Text("message", MessageText(Message));
    if (HasLine)
      Writer.Text("text", Text);
    else
      Writer.Null("text");
    if (Message == TPatchMessage::CannotReadPatch && !Patch.Cause.empty())
      Writer.Text("cause", Patch.Cause);
    Writer.Close();
  });
  Writer.Close();
}

// Every record of a checked patch, judged by itself: where the firmware
// holds the old or the new bytes those are its bytes; else the check kept
// them.
void TJsonReport::Records(const TPatchReport& Patch, const TCheck& Check,
                          const TRecordChecks& Checks) {
  const TPReader& Store = Check.Store;
  int P = Patch.Entry;
  size_t First = Checks.Numbers.FirstOf(P);
  Writer.BeginArray("records");
  for (int J = 0; J < Store.RecordCount(P); ++J) {
    uint8_t Flags = Checks.Flags[First + size_t(J)];
    size_t Size = static_cast<size_t>(Store.DataSize(P, J));
    const uint8_t* Old = Store.OldBytes(P, J);
    const uint8_t* New = Store.NewBytes(P, J);
    Writer.BeginElement();
    Writer.Address("address", Store.RecordAddress(P, J));
    Writer.Number("size", Size);
    Writer.Bytes("old", Old, Size);
    Writer.Bytes("new", New, Size);
    if (Flags & (OldFound | NewFound)) {
      Writer.Bytes("firmware", Flags & OldFound ? Old : New, Size);
    } else {
      std::string_view Firmware = Checks.FwBytes[Checks.FwSlot[First + size_t(J)]];
      Writer.Bytes("firmware", reinterpret_cast<const uint8_t*>(Firmware.data()), Firmware.size());
    }
    Writer.Text("status", Flags & OldFound ? "not-set" : Flags & NewFound ? "set" : "not-found");
    Writer.Bool("outside", Flags & OutsideMark);
    Writer.Close();
  }
  Writer.Close();
}

void TJsonReport::UnlistedFolder(std::string_view Path, std::string_view Cause) {
  ++Unlisted;
  Writer.BeginLine("folder");
  Writer.Text("path", Path);
  Writer.Text("cause", Cause);
  Writer.EndLine();
}

void TJsonReport::PatchRef(std::string_view Key, const TPReader& Store, int Entry) {
  Writer.BeginObject(Key);
  Writer.Number("index", size_t(Entry) < IndexOf.size() ? IndexOf[size_t(Entry)] : uint64_t(Entry));
  Writer.Text("name", ShownPatchName(Store, Entry));
  Writer.Close();
}

void TJsonReport::ConflictPair(const TPReader& Store, int A, int B, bool) {
  if (PairOpen)
    Writer.EndLine();
  ++Conflicts;
  Writer.BeginLine("conflict");
  PatchRef("first", Store, A);
  PatchRef("second", Store, B);
  PairOpen = true;
  if (FullReport)
    Writer.BeginArray("details");
}

void TJsonReport::ConflictDetail(uint32_t Address, const uint8_t* OldA, const uint8_t* NewA,
                                 const uint8_t* OldB, const uint8_t* NewB, size_t Count) {
  Writer.BeginElement();
  Writer.Address("address", Address);
  Writer.BeginObject("first");
  Writer.Bytes("old", OldA, Count);
  Writer.Bytes("new", NewA, Count);
  Writer.Close();
  Writer.BeginObject("second");
  Writer.Bytes("old", OldB, Count);
  Writer.Bytes("new", NewB, Count);
  Writer.Close();
  Writer.Bool("same", Count == 0 || (std::equal(OldA, OldA + Count, OldB) &&
                                     std::equal(NewA, NewA + Count, NewB)));
  Writer.Close();
}

void TJsonReport::ConflictsEnd(bool) {
  if (PairOpen)
    Writer.EndLine();
  PairOpen = false;
}

void TJsonReport::CheckDone(int StorePatches) {
  Writer.BeginLine("summary");
  Writer.Number("patches", static_cast<uint64_t>(StorePatches));
  Writer.Number("set", Set);
  Writer.Number("not_set", NotSet);
  Writer.Number("not_found", NotFound);
  Writer.Number("faulty", Faulty);
  Writer.Number("unreadable", Unreadable);
  Writer.Number("outside", Outside);
  Writer.Number("conflicts", Conflicts);
  Writer.EndLine();
  Ended = true;
}

void TJsonReport::RawWritten(const std::string& Path, uint64_t Size) {
  Writer.BeginLine("raw");
  Writer.Text("path", Path);
  Writer.Number("size", Size);
  Writer.EndLine();
  Ended = true;
}
