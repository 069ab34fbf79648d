// The patch files of one check: the list of files, their loads, their names.
#include "PatchSet.h"

#include "OsLayer.h"
#include "PatchText.h"
#include "UShared.h"

// A file that made an entry was read, whatever its messages (memory may
// have run out in the middle of its text); its messages are walked only
// when it made none.
bool TPatchFile::Unreadable() const {
  if (Entry >= 0)
    return false;
  bool Unread = false;
  Messages.ForEachAt([&](TPatchMessage Message, uint64_t, uint64_t) {
    Unread = Unread || Message == TPatchMessage::CannotReadPatch;
  });
  return Unread;
}

std::vector<std::string> PatchArguments(const std::vector<std::string>& Arguments, size_t From) {
  std::vector<std::string> Paths;
  for (size_t I = From; I < Arguments.size(); ++I)
    for (std::string& Path : os::ExpandPattern(Arguments[I]))
      Paths.push_back(std::move(Path));
  return Paths;
}

std::string PatchFolder(const std::string* PatchArg, const std::string& OwnFolder) {
  if (!PatchArg)
    return OwnFolder;
  std::string Folder = *PatchArg;
  if (!os::IsPathSeparator(Folder.back()))
    Folder += '/';
  return Folder;
}

// Several patch arguments are one set in command-line order: each file as
// single-patch mode loads it, each folder as folder mode does, every patch
// shown by its path as typed.
TPatchSet::TPatchSet(TPReader& Store, const std::vector<std::string>& PatchArgs,
                     const std::string& OwnFolder, TPatchSetMode Mode, TFolderListings* Listings)
    : Store(Store), KeepText(Mode.KeepText), KeepAllText(Mode.KeepAllText), Listings(Listings),
      Several(Mode.AsTyped || PatchArgs.size() > 1) {
  if (PatchArgs.empty()) {
    LoadFolder(OwnFolder, OwnFolder);
    return;
  }
  for (const std::string& Arg : PatchArgs) {
    if (os::IsFolder(Arg))
      LoadFolder(PatchFolder(&Arg, ""), Arg);
    // A missing nosuch/ has no file-name part: it is shown as typed.
    else if (Several || FileNamePart(Arg).empty())
      LoadFile(Arg, PrintableName(Arg));
    else
      LoadFile(Arg, FileNamePart(Arg));
  }
}

// The messages are taken from the store, not copied: every file is loaded
// before any is reported, and a file of many faulty lines must not cost its
// messages twice. The store's ErrorText is cleared by the next load anyway.
// The bytes of a faulty file are kept only where the report shows its lines.
void TPatchSet::LoadOne(const std::string& Path, std::string Name) {
  int Before = Store.PatchCount();
  std::string Bytes;
  Store.LoadPatch(Path, &Bytes);
  TPatchFile File;
  File.Name = std::move(Name);
  File.Path = Path;
  if (Store.PatchCount() > Before)
    File.Entry = Store.PatchCount() - 1;
  File.Messages = std::exchange(Store.ErrorText, TPatchMessages());
  File.Cause = std::move(Store.ErrorCause);
  // A file that could not be read has nothing to warn of.
  if (File.Entry >= 0) {
    File.Warnings = CheckWarnings(Bytes, File.Messages, &Store.Records[size_t(File.Entry)],
                                  Store.RecordQuirks);
  }
  if (KeepText) {
    File.Description = PatchDescription(Bytes);
    if (KeepAllText || !File.Messages.empty())
      File.Text = std::move(Bytes);
  }
  List.push_back(std::move(File));
}

namespace {

// The identity of the file or folder Path leads to, by which two names of
// one are told; false when the system gives none that is certain (then the
// file is the same as no other).
bool IdentityOf(const std::string& Path, os::TFileKey& Key) { return os::KeyOfPath(Path, Key); }

}  // namespace

// A file named twice (q.vkp and ./q.vkp, a file and its folder, a link and
// its file) is checked once and does not conflict with itself. The name
// Path was first shown by, else nullptr (and Name is kept for it).
const std::string* TPatchSet::Repeat(const std::string& Path, const std::string& Name) {
  os::TFileKey Key;
  if (!IdentityOf(Path, Key))
    return nullptr;
  auto [At, New] = Seen.try_emplace(Key, Name);
  return New ? nullptr : &At->second;
}

// In a set, a file seen before leaves a notice in its place instead.
void TPatchSet::LoadFile(const std::string& Path, std::string Name) {
  if (const std::string* First = Several ? Repeat(Path, Name) : nullptr)
    List.push_back(TPatchNotice{Name + ": the same file as " + *First + ", checked once", {}, {}});
  else
    LoadOne(Path, std::move(Name));
}

// Every patch file of Folder (ending in a separator; Typed is the folder as
// the user gave it) in listing order, each shown by its name, or in a set
// by Folder and its name. A folder that cannot be listed leaves a notice
// with the cause in its place, and so does, in a set, one without patch
// files. A folder listed before in a set leaves one notice in place of all
// its files, so that naming a large folder again costs one notice, not one
// per file.
void TPatchSet::LoadFolder(const std::string& Folder, const std::string& Typed) {
  const std::string Shown = PrintableName(Typed);
  os::TFileKey Key;
  const bool Known = Several && IdentityOf(Folder, Key);
  if (auto At = Known ? SeenFolders.find(Key) : SeenFolders.end(); At != SeenFolders.end()) {
    List.push_back(TPatchNotice{Shown + ": the same folder as " + At->second + ", checked once", {}, {}});
    return;
  }
  TFolderListings::TListing Own;
  if (!Listings)
    Own.Names = os::ListFolder(Folder, ".vkp", &Own.Cause);
  const TFolderListings::TListing& Listed = Listings ? Listings->Of(Folder) : Own;
  const std::vector<std::string>& Names = Listed.Names;
  const std::string& Cause = Listed.Cause;
  if (!Cause.empty())
    List.push_back(TPatchNotice{"cannot list " + Shown + ": " + Cause, Typed, Cause});
  else if (Names.empty() && Several)
    List.push_back(TPatchNotice{Shown + ": no *.vkp file in this folder", Typed, {}, true});
  if (Known && Cause.empty())
    SeenFolders.emplace(Key, Shown);
  for (const std::string& Name : Names)
    LoadFile(Folder + Name, PrintableName(Several ? Folder + Name : Name));
}

std::vector<TPatchRef> TPatchSet::TakeRefs() {
  std::vector<TPatchRef> Refs(static_cast<size_t>(Store.PatchCount()));
  uint64_t Index = 0;
  for (TPatchItem& Item : List) {
    if (TPatchFile* File = std::get_if<TPatchFile>(&Item)) {
      if (File->Entry >= 0)
        Refs[size_t(File->Entry)] = {std::move(File->Name), Index};
      ++Index;
    }
  }
  std::vector<TPatchItem>().swap(List);
  return Refs;
}

const TFolderListings::TListing& TFolderListings::Of(const std::string& Folder) {
  auto [At, New] = Done.try_emplace(Folder);
  if (New)
    At->second.Names = os::ListFolder(Folder, ".vkp", &At->second.Cause);
  return At->second;
}

std::vector<std::string> PatchInputPaths(const std::vector<std::string>& PatchArgs,
                                         const std::string& OwnFolder,
                                         TFolderListings* Listings) {
  std::vector<std::string> Paths = PatchArgs;
  std::vector<std::string> Folders;
  for (const std::string& Path : Paths)
    if (os::IsFolder(Path))
      Folders.push_back(PatchFolder(&Path, ""));
  if (Paths.empty())
    Folders.push_back(PatchFolder(nullptr, OwnFolder));
  for (const std::string& Folder : Folders) {
    TFolderListings Own;
    for (const std::string& Name : (Listings ? *Listings : Own).Of(Folder).Names)
      Paths.push_back(Folder + Name);
  }
  return Paths;
}
