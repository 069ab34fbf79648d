// The check task and the patch status check.
#include "CheckTask.h"

#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "Conflicts.h"
#include "KeySort.h"
#include "OsLayer.h"
#include "TaskReader.h"
#include "UShared.h"

namespace {

// What one patch file gave: the name its line shows, the path it was opened
// by, the messages of its load and the store entry it made (-1 for none);
// for a report that shows them, its description and, when it has messages,
// its bytes.
struct TLoaded {
  std::string Name;
  std::string Path;
  TPatchMessages Error;
  std::string Cause;  // why the file could not be read, for standard error
  int Entry = -1;
  std::string Text;
  std::string Description;
  // Or, in place of a file, a line for standard error in this place of the
  // report: a folder without patch files, a file named again, or a folder
  // that could not be listed, Path, for the cause Unlisted.
  std::string Notice;
  std::string Unlisted;
  bool Checked() const { return Entry >= 0 && Error.empty(); }
};

TLoaded NoticeAt(std::string Text, std::string Path = {}, std::string Unlisted = {}) {
  TLoaded Notice;
  Notice.Notice = std::move(Text);
  Notice.Path = std::move(Path);
  Notice.Unlisted = std::move(Unlisted);
  return Notice;
}

// The files of a set by their identity, each with the name it was shown by
// first, so that a file named twice (q.vkp and ./q.vkp, a file and its
// folder, a link and its file) is checked once and does not conflict with
// itself.
class TSeenFiles {
public:
  // The name of the file Path leads to when it was seen before, else
  // nullptr (and Name is kept for it).
  const std::string* Repeat(const std::string& Path, const std::string& Name) {
    os::TFileStamp Stamp;
    if (!os::StampOfPath(Path, Stamp))
      return nullptr;
    auto [At, New] = Names.try_emplace({Stamp.Volume, Stamp.Index}, Name);
    return New ? nullptr : &At->second;
  }

private:
  std::map<std::pair<uint64_t, uint64_t>, std::string> Names;
};

// The messages are taken from the store, not copied: every file is loaded
// before any is reported, and a file of many faulty lines must not cost its
// messages twice. The store's ErrorText is cleared by the next load anyway.
// The bytes of a faulty file are kept only where the report shows its lines.
TLoaded LoadOne(TPReader& Store, const std::string& Path, std::string Name, bool KeepText) {
  int Before = Store.PatchCount();
  std::string Bytes;
  Store.LoadPatch(Path, KeepText ? &Bytes : nullptr);
  TLoaded Loaded;
  Loaded.Name = std::move(Name);
  Loaded.Path = Path;
  if (Store.PatchCount() > Before)
    Loaded.Entry = Store.PatchCount() - 1;
  Loaded.Error = std::exchange(Store.ErrorText, TPatchMessages());
  Loaded.Cause = std::move(Store.ErrorCause);
  if (KeepText) {
    Loaded.Description = PatchDescription(Bytes);
    if (!Loaded.Error.empty())
      Loaded.Text = std::move(Bytes);
  }
  return Loaded;
}

// Hands one patch file to the report: a faulty one with its messages, a
// checked one with its status.
void ReportPatch(const TCheck& Check, const TLoaded& Loaded, const TRecordChecks& Checks,
                 TReport& Report) {
  TPatchReport Patch{Loaded.Name, Loaded.Path, Loaded.Entry, 'X', ' ', &Loaded.Error,
                     Loaded.Text, Loaded.Description, Loaded.Cause};
  std::string Name;
  if (Loaded.Checked()) {
    PatchStatus(Check.Store, Loaded.Entry, Checks, Patch.Status, Patch.Mark);
    Name = ShownPatchName(Check.Store, Loaded.Entry);
    Patch.Name = Name;
  }
  Report.Patch(Patch, Check, Checks);
  ReportCause(Loaded.Cause);
}

// The folder whose patch files folder mode checks: the one the patch
// argument PatchArg names, else the executable's own, OwnFolder. It ends
// in a separator, so that a listed name appended to it makes the file's path.
std::string PatchFolder(const std::string* PatchArg, const std::string& OwnFolder) {
  if (!PatchArg)
    return OwnFolder;
  std::string Folder = *PatchArg;
  if (!os::IsPathSeparator(Folder.back()))
    Folder += '/';
  return Folder;
}

// Loads the patch file Path shown by Name; with Seen (a set of several
// arguments) a file seen before leaves a notice in its place instead.
void LoadFile(TPReader& Store, const std::string& Path, std::string Name, bool KeepText,
              TSeenFiles* Seen, std::vector<TLoaded>& Files) {
  if (const std::string* First = Seen ? Seen->Repeat(Path, Name) : nullptr)
    Files.push_back(NoticeAt(Name + ": the same file as " + *First + ", checked once"));
  else
    Files.push_back(LoadOne(Store, Path, std::move(Name), KeepText));
}

// Loads every patch file of Folder (ending in a separator; Typed is the
// folder as the user gave it) in listing order, each shown by its name, or
// in a set (Seen) by Folder and its name. A folder that cannot be listed
// leaves a notice with the cause in its place, and so does, in a set, one
// without patch files.
void LoadFolder(TPReader& Store, const std::string& Folder, const std::string& Typed, bool KeepText,
                TSeenFiles* Seen, std::vector<TLoaded>& Files) {
  std::string Cause;
  std::vector<std::string> Names = os::ListFolder(Folder, ".vkp", &Cause);
  if (!Cause.empty())
    Files.push_back(NoticeAt("cannot list " + PrintableName(Typed) + ": " + Cause, Typed, Cause));
  else if (Names.empty() && Seen)
    Files.push_back(NoticeAt(PrintableName(Typed) + ": no *.vkp file in this folder"));
  for (const std::string& Name : Names)
    LoadFile(Store, Folder + Name, PrintableName(Seen ? Folder + Name : Name), KeepText, Seen, Files);
}

// Loads the patch file that the patch argument PatchArg (nullptr when there
// is none) names, or every patch file of the folder of folder mode, each with
// the name its line shows.
std::vector<TLoaded> LoadPatches(TPReader& Store, const std::string* PatchArg,
                                 const std::string& OwnFolder, bool KeepText) {
  std::vector<TLoaded> Files;
  if (PatchArg && !os::IsFolder(*PatchArg))
    Files.push_back(LoadOne(Store, *PatchArg, FileNamePart(*PatchArg), KeepText));
  else
    LoadFolder(Store, PatchFolder(PatchArg, OwnFolder), PatchArg ? *PatchArg : OwnFolder, KeepText,
               nullptr, Files);
  return Files;
}

// Several patch arguments, checked as one set in command-line order: each
// file as single-patch mode loads it, each folder as folder mode does, every
// patch shown by its path as typed.
std::vector<TLoaded> LoadPatchSet(TPReader& Store, const std::vector<std::string>& PatchArgs,
                                  bool KeepText) {
  std::vector<TLoaded> Files;
  TSeenFiles Seen;
  for (const std::string& Arg : PatchArgs) {
    if (os::IsFolder(Arg))
      LoadFolder(Store, PatchFolder(&Arg, ""), Arg, KeepText, &Seen, Files);
    else
      LoadFile(Store, Arg, PrintableName(Arg), KeepText, &Seen, Files);
  }
  return Files;
}

// The patch arguments: every positional argument from PatchArgIndex on,
// with the wildcards that the platform leaves to the program expanded.
std::vector<std::string> PatchArguments(const std::vector<std::string>& Arguments,
                                        size_t PatchArgIndex) {
  std::vector<std::string> Paths;
  for (size_t I = PatchArgIndex; I < Arguments.size(); ++I)
    for (std::string& Path : os::ExpandPattern(Arguments[I]))
      Paths.push_back(std::move(Path));
  return Paths;
}

// A second argument taken as the base address that also names a file or
// folder: the user may have meant it as a patch (a glob of the shell that
// begins with such a name), so say how to have it checked.
void NoticeBaseAddress(const std::vector<std::string>& Arguments, bool BaseTaken) {
  if (!BaseTaken || !os::PathExists(Arguments[1]))
    return;
  const std::string Name = PrintableName(Arguments[1]);
  os::WriteErrorLine(Name + " is taken as the base address; write ./" + Name + " to check it" +
                     (os::IsFolder(Arguments[1]) ? "s patches" : " as a patch"));
}

// Every file is loaded before the firmware is read, so that the records of
// all patches are compared in one pass in address order; the lines come out
// in the order of the files, as each would right after its load, and so do
// the notices among them (standard error gets each after the report's lines
// before it).
void CheckLoaded(TCheck& Check, const std::vector<TLoaded>& Files, TReport& Report) {
  std::vector<bool> Wanted(static_cast<size_t>(Check.Store.PatchCount()), false);
  for (const TLoaded& Loaded : Files)
    if (Loaded.Checked())
      Wanted[size_t(Loaded.Entry)] = true;
  TRecordChecks Checks(Check.Store);
  CheckRecords(Check, Wanted, Checks);
  for (const TLoaded& Loaded : Files) {
    if (Loaded.Notice.empty()) {
      ReportPatch(Check, Loaded, Checks, Report);
      continue;
    }
    if (!Loaded.Unlisted.empty())
      Report.UnlistedFolder(Loaded.Path, Loaded.Unlisted);
    os::WriteErrorLine(Loaded.Notice);
  }
}

}  // namespace

// The buffers keep their storage from record to record; resize only grows
// it when a record is longer than any before.
void CheckRecord(TCheck& Check, int P, int J, TRecordMatch& Match) {
  const TPReader& Store = Check.Store;
  TWorkBuffers& Work = Check.Work;
  size_t Size = static_cast<size_t>(Store.DataSize(P, J));
  Work.Fw.resize(Size);
  Work.Old.resize(Size);
  Work.New.resize(Size);
  Match.RangeMark = ' ';
  if (Size == 0)
    return;
  Check.Reader.ReadRange(Store.RecordAddress(P, J), static_cast<uint32_t>(Size), Work.Fw.data(),
                         Match.RangeMark);
  Store.OldData(P, J, Work.Old.data());
  Store.NewData(P, J, Work.New.data());
  for (size_t K = 0; K < Size && (Match.Old || Match.New); ++K) {
    if (Work.Fw[K] != Work.Old[K])
      Match.Old = false;
    if (Work.Fw[K] != Work.New[K])
      Match.New = false;
  }
}

namespace {

// Compares record J of patch P, whose number is G, and keeps what it gave.
void CheckNumbered(TCheck& Check, size_t G, int P, int J, TRecordChecks& Checks) {
  TRecordMatch Match;
  CheckRecord(Check, P, J, Match);
  Checks.Flags[G] = static_cast<uint8_t>((Match.Old ? OldFound : 0) | (Match.New ? NewFound : 0) |
                                         (Match.RangeMark != ' ' ? OutsideMark : 0));
  if (Check.FullReport && !Match.Old && !Match.New) {
    const std::vector<uint8_t>& Fw = Check.Work.Fw;
    Checks.FwSlot[G] = static_cast<uint32_t>(Checks.FwBytes.Count());
    Checks.FwBytes.Add(std::string_view(reinterpret_cast<const char*>(Fw.data()), Fw.size()));
  }
}

// True when the records of the wanted patches, patch after patch, already
// stand in the order of their addresses (a single patch usually does).
bool InAddressOrder(const TPReader& Store, const std::vector<bool>& Wanted) {
  uint32_t Last = 0;
  for (int P = 0; P < Store.PatchCount(); ++P) {
    if (!Wanted[size_t(P)])
      continue;
    for (int J = 0; J < Store.RecordCount(P); ++J) {
      uint32_t Address = Store.RecordAddress(P, J);
      if (Address < Last)
        return false;
      Last = Address;
    }
  }
  return true;
}

}  // namespace

// Each record is judged by itself, in the order of the addresses, so that the
// firmware is read front to back however the patches lie; records of equal
// address in the order of their numbers. What a patch's records give together
// follows from their own results: the flags only ever clear, so carrying them
// from record to record is the AND of the records' own flags, and a record's
// mark does not depend on the flags at all.
void CheckRecords(TCheck& Check, const std::vector<bool>& Wanted, TRecordChecks& Checks) {
  const TPReader& Store = Check.Store;
  size_t Total = Checks.Numbers.Total();
  Checks.Flags.assign(Total, 0);
  if (Check.FullReport)
    Checks.FwSlot.assign(Total, NoFwBytes);

  // Address in the top half of each key, the record's number in the bottom,
  // so the numbers must fit in 32 bits, and below NoFwBytes. They do: a record
  // takes at least 8 bytes of the store (its four address bytes and its end
  // offset), so 2^32 of them would take 32 GiB before this sweep adds a key
  // and a flag for each. Should a store ever hold that many, the program ends
  // as it does when memory runs out.
  constexpr uint64_t MaxRecords = uint64_t(NoFwBytes);
  if (uint64_t(Total) >= MaxRecords)
    throw std::bad_alloc();
  if (InAddressOrder(Store, Wanted)) {
    for (int P = 0; P < Store.PatchCount(); ++P)
      if (Wanted[size_t(P)])
        for (int J = 0; J < Store.RecordCount(P); ++J)
          CheckNumbered(Check, Checks.Numbers.FirstOf(P) + size_t(J), P, J, Checks);
    return;
  }
  std::vector<uint64_t> Keys;
  Keys.reserve(Total);
  for (int P = 0; P < Store.PatchCount(); ++P) {
    if (!Wanted[size_t(P)])
      continue;
    for (int J = 0; J < Store.RecordCount(P); ++J) {
      uint64_t G = Checks.Numbers.FirstOf(P) + size_t(J);
      Keys.push_back((uint64_t(Store.RecordAddress(P, J)) << 32) | G);
    }
  }
  SortByTopBits(Keys, 32);
  for (uint64_t Key : Keys) {
    size_t G = static_cast<size_t>(Key & 0xFFFFFFFF);
    int P = 0, J = 0;
    Checks.Numbers.Find(G, P, J);
    CheckNumbered(Check, G, P, J, Checks);
  }
}

void PatchStatus(const TPReader& Store, int P, const TRecordChecks& Checks, char& Status,
                 char& Mark) {
  size_t First = Checks.Numbers.FirstOf(P);
  bool OldMatch = true, NewMatch = true;
  Mark = ' ';
  for (int J = 0; J < Store.RecordCount(P); ++J) {
    uint8_t Flags = Checks.Flags[First + size_t(J)];
    OldMatch = OldMatch && (Flags & OldFound);
    NewMatch = NewMatch && (Flags & NewFound);
    if (Flags & OutsideMark)
      Mark = '<';
    if (!OldMatch && !NewMatch)
      break;
  }
  Status = OldMatch ? '-' : NewMatch ? '+' : '?';
}

bool PatchPathsShown = false;

std::string ShownPatchName(const TPReader& Store, int P) {
  const std::string& Path = Store.PatchName(P);
  return PatchPathsShown ? PrintableName(Path) : FileNamePart(Path);
}

std::vector<std::string> CheckInputPaths(const TRunOptions& Run) {
  std::vector<std::string> Paths = PatchArguments(Run.Arguments, 1);
  std::vector<std::string> Folders;
  for (const std::string& Path : Paths)
    if (os::IsFolder(Path))
      Folders.push_back(PatchFolder(&Path, ""));
  if (Paths.empty())
    Folders.push_back(PatchFolder(nullptr, Run.ProgramFolder));
  for (const std::string& Folder : Folders)
    for (const std::string& Name : os::ListFolder(Folder, ".vkp"))
      Paths.push_back(Folder + Name);
  return Paths;
}

void CheckTask(const TRunOptions& Run, TReport& Report) {
  Report.TaskStart(false);
  const bool FullReport = Run.FullReport();
  TTaskReader Reader(Run.Arguments, FullReport, Run.Needs.ConsoleLines);
  if (!Reader.Reported(Report))
    return;
  NoticeBaseAddress(Run.Arguments, Reader.BaseTaken());
  Report.Legend();
  size_t PatchArgIndex = Reader.BaseTaken() ? 2 : 1;
  std::vector<std::string> PatchArgs = PatchArguments(Run.Arguments, PatchArgIndex);

  auto Store = std::make_unique<TPReader>();
  PatchPathsShown = PatchArgs.size() > 1;
  const std::string* PatchArg = PatchArgs.empty() ? nullptr : &PatchArgs[0];
  std::vector<TLoaded> Files =
      PatchPathsShown ? LoadPatchSet(*Store, PatchArgs, Run.Needs.PatchLines)
                      : LoadPatches(*Store, PatchArg, Run.ProgramFolder, Run.Needs.PatchLines);
  {
    TCheck Check{*Reader, *Store, FullReport, {}};
    CheckLoaded(Check, Files, Report);
  }
  // What the report keeps of the files goes before the search.
  std::vector<TLoaded>().swap(Files);
  FindConflicts(*Store, FullReport, Report);
  Report.CheckDone(Store->PatchCount());

  // The store goes before the reader, which goes with Reader.
  Store.reset();
  PatchPathsShown = false;
}
