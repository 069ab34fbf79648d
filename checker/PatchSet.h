// TPatchSet: the patch files of one check, loaded, each with the name its
// report lines show.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "OsLayer.h"
#include "PatchLint.h"
#include "PatchMessages.h"
#include "UPReader.h"

/// One patch file as its load left it.
struct TPatchFile {
  std::string Name;  // as the report shows it, printable
  std::string Path;  // as it was opened
  int Entry = -1;    // the store entry it made; -1 when the file could not be read
  TPatchMessages Messages;  // of its load
  std::string Cause;        // why it could not be read, where the system tells
  std::string Text;         // its bytes, kept where a report shows its faulty lines
  std::string Description;  // its comment lines at the top, where a report shows them
  /// What its text holds that the verdict does not tell (no record, UTF-16
  /// text, a byte-order mark, digits dropped or cut): the check's warnings.
  TPatchWarnings Warnings;
  /// True when the file loaded without a message: its records are checked.
  bool Checked() const { return Entry >= 0 && Messages.empty(); }
  /// True when nothing of the file could be read: it made no entry, and its
  /// load said so.
  bool Unreadable() const;
};

/// In place of a file, a line for standard error at this place of the
/// report: a folder without patch files (Folder, as typed) or a file named
/// again (in a set of several arguments), or a folder that could not be
/// listed (Folder, as typed, for Cause).
struct TPatchNotice {
  std::string Text;
  std::string Folder;
  std::string Cause;
  bool NoPatchFile = false;  // a folder without patch files (Folder, as typed)
};

/// A patch file or a notice, in the order of the report.
using TPatchItem = std::variant<TPatchFile, TPatchNotice>;

/// How a conflict names a patch: the name its status line shows and the
/// place of that line among the patch lines, from 0.
struct TPatchRef {
  std::string Name;
  uint64_t Index = 0;
};

/// How a set keeps its files, beyond what the check needs: for the lint,
/// every file shown by its path as typed (as in a set of several arguments)
/// and every file's bytes kept, not only a faulty one's.
struct TPatchSetMode {
  bool KeepText = false;     // as KeepText below
  bool KeepAllText = false;  // with KeepText: the bytes of every file that was read
  bool AsTyped = false;      // names as in a set of several, whatever the count
};

/// The patch folders a run has listed, each by the path it was listed
/// under, so that a folder listed for the names the run's outputs must not
/// take is not listed again for the check: its *.vkp names, or why it could
/// not be listed.
class TFolderListings {
public:
  struct TListing {
    std::vector<std::string> Names;
    std::string Cause;
  };
  /// The listing of Folder (its *.vkp files, as os::ListFolder gives them),
  /// made the first time it is asked for.
  const TListing& Of(const std::string& Folder);

private:
  std::map<std::string, TListing> Done;
};

/// The patch files of one check, loaded into a store in the order of the
/// report, each with its name resolved once.
class TPatchSet {
public:
  /// Loads the patch files that PatchArgs name (wildcards already expanded)
  /// into Store: with none, every *.vkp file of OwnFolder (ending in a
  /// separator); with one, that file or the *.vkp files of that folder,
  /// each shown by its file name; with several, each file and each folder's
  /// files as one set, each shown by its path as typed, a file named again
  /// checked once (a notice in its place), a folder named again listed once
  /// (one notice in place of its files). With KeepText, each file's
  /// description and, where it has messages, its bytes are kept.
  TPatchSet(TPReader& Store, const std::vector<std::string>& PatchArgs,
            const std::string& OwnFolder, bool KeepText)
      : TPatchSet(Store, PatchArgs, OwnFolder, TPatchSetMode{KeepText, false, false}) {}
  /// With Listings, each folder is listed there (once for the run).
  TPatchSet(TPReader& Store, const std::vector<std::string>& PatchArgs,
            const std::string& OwnFolder, TPatchSetMode Mode, TFolderListings* Listings = nullptr);

  const std::vector<TPatchItem>& Items() const { return List; }
  /// Per store entry, how a conflict names it. Every item goes: the files'
  /// texts and messages are not needed once their lines are reported.
  std::vector<TPatchRef> TakeRefs();

private:
  void LoadOne(const std::string& Path, std::string Name);
  void LoadFile(const std::string& Path, std::string Name);
  void LoadFolder(const std::string& Folder, const std::string& Typed);
  using TSeen = std::map<os::TFileKey, std::string>;
  const std::string* Repeat(const std::string& Path, const std::string& Name);

  TPReader& Store;
  bool KeepText;
  bool KeepAllText;
  TFolderListings* Listings;
  bool Several = false;
  std::vector<TPatchItem> List;
  // In a set, the files and the listed folders seen, by their identity
  // (volume, index), each with the name it was shown by first.
  TSeen Seen, SeenFolders;
};

/// The patch arguments: every positional argument of Arguments from From on,
/// with the wildcards that the platform leaves to the program expanded.
std::vector<std::string> PatchArguments(const std::vector<std::string>& Arguments, size_t From);

/// The folder whose patch files folder mode checks: the one the patch
/// argument PatchArg names, else the executable's own, OwnFolder; it ends
/// in a separator, so that a listed name appended to it makes the file's path.
std::string PatchFolder(const std::string* PatchArg, const std::string& OwnFolder);

/// Every patch file that the check of these patch arguments (wildcards
/// expanded; with none, folder mode in OwnFolder) would read: each file
/// argument, the files of each folder among them. For the names the run's
/// outputs must not take.
std::vector<std::string> PatchInputPaths(const std::vector<std::string>& PatchArgs,
                                         const std::string& OwnFolder,
                                         TFolderListings* Listings = nullptr);
