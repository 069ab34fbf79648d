// The files a run writes for a name (the RAW image, a patch file, the JSON
// report): a new file beside the name that takes it only once complete, a
// device written as it is, a file written in place where the folder allows
// no new one; and their removal when the run fails or is ended from
// outside. One implementation per platform (OutputFilePosix.cpp, ...).
#pragma once

#include <functional>
#include <string>

#include "OsLayer.h"

namespace os {

/// A file being written for a name: a new file under a temporary name in
/// the folder of that name, which takes the name only once it is complete,
/// or a device the name leads to, written as it is.
struct TOutputFile {
  FileHandle File = NoFile;
  std::string Path;       // the name the file is for
  std::string Temporary;  // the new file's own name; "" for a device
  bool InPlace = false;   // the file is the one under Path, written in place
  FileHandle Folder = NoFile;  // where the platform holds it, Path's folder
};

/// Opens an output for Path, for exclusive writing. A character or block
/// device under Path (or one a link there leads to) is opened as it is; for
/// anything else a new empty file is made beside Path, with the permission
/// bits (and, where the process may, the owner) of the file it replaces.
/// When the folder allows no new file, a writable regular file under Path
/// (no link) is emptied and written in place (Temporary is Path, InPlace
/// set): a failed export then removes it. Refuses (false,
/// nothing made) when Path leads to the same file as Keep (by any name),
/// names a folder, a FIFO or an existing file that cannot be written, or
/// when no file can be made beside it; *Cause, where given, then receives
/// why, as the Cause of OsLayer.h does: "" for the refusal of Keep.
bool CreateOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out, std::string* Cause = nullptr);

/// As CreateOutput, but only ever a new file beside Path, opened for
/// reading too, so that it can be read back before it takes the name: a
/// device under Path is refused ("Not a regular file"), and so is a name
/// whose folder allows no new file (never written in place).
bool CreateNewOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out, std::string* Cause = nullptr);

/// Opens an output for a report (a file a program or a person reads, never
/// an image): a FIFO, a socket, a pipe or a character device that Path
/// leads to, through any links, is opened as it is, for writing in place,
/// as a shell redirection does (`/dev/stdout`, `/dev/fd/N`); the open of a
/// FIFO that has no reader yet calls Waiting (when given), then waits for
/// its reader. Anything else is CreateOutput's, for the name the links lead
/// to, so that a link is followed and stays. Refuses as CreateOutput does.
bool CreateReportOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out, std::string* Cause = nullptr,
                        const std::function<void()>& Waiting = {});

/// Closes the output and puts its new file under its name in place of what
/// stands there: a symbolic link there is replaced, never followed, and the
/// file it leads to stays as it is. False when the close fails, when Path
/// has come to name Keep (the cause ""), or when the file cannot take the
/// name; the new file is then removed and Path left as it is. A device
/// stays.
bool CommitOutput(TOutputFile& Out, FileHandle Keep, std::string* Cause = nullptr);

/// Closes the output and removes its new file; Path is not touched.
void DiscardOutput(TOutputFile& Out);

/// Makes the signals that end the program from outside (Ctrl-C, a kill, a
/// closed terminal; on Windows a console's Ctrl-C, Ctrl-Break or close)
/// remove the new files of the outputs still open first. One that was
/// ignored when the program started stays ignored. Called once, at the
/// start of the program.
void RemoveOutputsOnSignals();

}  // namespace os
