// The checker's window on the operating system: console, program, files and
// folder listing. One implementation per platform (OsLayerPosix.cpp, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace os {

// ---- Console -------------------------------------------------------------

/// Prepares the console; on POSIX a closed pipe, or a file-size limit, then
/// fails a write instead of killing the program with SIGPIPE or SIGXFSZ.
void InitConsole();

/// Writes Text and the line end CR LF on standard output. A failed write is
/// fatal (FatalError).
void WriteLine(std::string_view Text);

/// Writes Text on standard output without a line end. It goes out at once
/// on a terminal (and always on Windows); into a pipe or a file it is
/// gathered with the lines around it and written in large pieces
/// (Console.cpp). A reader sees the same bytes in the same order either way,
/// only in fewer writes: every fragment is completed by the line that follows
/// it without work in between, and gathered output goes out before every
/// wait for input and before the message of a fatal error. A failed write is
/// fatal.
void WriteFragment(std::string_view Text);

/// Writes out at once whatever console output is still gathered (see the
/// platform's file). A failed write is fatal. Called before a file is made,
/// so that a console that cannot be written stops the run before that.
void FlushConsole();

/// Reads one line of standard input and discards it, so that a console
/// window stays open until the user has read the report; the end of the
/// input, or an input that cannot be read, ends the wait too. Only when
/// standard input and standard output are both terminals: in a pipeline, a
/// redirection or a loop that reads lines it returns at once.
void WaitForLine();

/// Writes Text on standard output with each "\n" in it written as the
/// platform's line end (LF here, CR LF on Windows): the help and version
/// texts, which scripts read as they read those of the platform's own tools.
/// A failed write is fatal.
void WritePlainText(std::string_view Text);

/// Writes "tervik: ", Text and the platform's line end on standard error, if
/// it can, after whatever console output is still gathered: a notice or a
/// cause beside the report, which goes on. A failed write is not fatal.
void WriteErrorLine(std::string_view Text);

/// Writes "tervik: " and What on standard error and ends the program with
/// exit status 1.
[[noreturn]] void FatalError(std::string_view What);

/// From now on FatalError calls Report(What) once, after the console output
/// still pending and before the message on standard error, and ends the
/// program with Status in place of 1. Report may write on the console. An
/// empty Report (and Status 1) sets it back.
void OnFatalError(std::function<void(std::string_view What)> Report, int Status);

/// From now on FatalError writes "tervik: " and Note on standard error after
/// its own message: what stands done although the run ends in the error.
/// An empty Note sets it back.
void NoteAtFatalError(std::string Note);

/// For tests: while Sink is set, console output is appended to it instead of
/// going to standard output. nullptr restores standard output.
void CaptureConsole(std::string* Sink);

// ---- Program -------------------------------------------------------------

/// Full path of the running executable's own file, "" when it cannot be told.
std::string ExecutablePath();

/// The command-line arguments as the platform splits them, the program's
/// own name excluded, empty arguments included.
std::vector<std::string> CommandLineArguments(int Argc, char** Argv);

/// True for the characters that end a folder part of a path: "/" here; "\",
/// "/" and the drive separator ":" on Windows.
bool IsPathSeparator(char C);

// ---- Memory --------------------------------------------------------------

/// A buffer of Size bytes for data read at random places (the firmware page
/// cache), in large pages where the platform has them, uninitialised and
/// not made resident until used. nullptr when it cannot be had.
uint8_t* AllocateLargeBuffer(size_t Size);

/// Releases a buffer of AllocateLargeBuffer.
void ReleaseLargeBuffer(uint8_t* Buffer, size_t Size);

/// Asks for large pages for the memory Data .. Data + Size - 1 of an
/// allocation that is not yet used (a hint: fewer page faults for a big
/// table filled once). Does nothing where the platform has no such hint.
void PreferLargePages(void* Data, size_t Size);

// ---- Files ---------------------------------------------------------------

using FileHandle = int32_t;
inline constexpr FileHandle NoFile = -1;

/// Forgets the cause of any earlier failure (see FailureCause).
void ClearFailure();

/// Why the latest file function of this layer that failed since
/// ClearFailure did so, in the words of the C library's English texts ("No
/// such file or directory", "Is a directory"; on Windows a fixed English
/// text for each system error, whatever the system's language): the cause a
/// message on standard error gives. "" when no operating-system call failed.
std::string FailureCause();

/// Opens an existing regular file for reading; others may go on reading and
/// writing it. Returns NoFile for anything else (missing, a folder, a FIFO).
FileHandle OpenShared(const std::string& Path);

/// Size of an open file in bytes, -1 when it cannot be told.
int64_t FileSize(FileHandle File);

/// Reads up to Count bytes at Offset; returns how many were read (fewer at
/// the end of the file, 0 on an error).
size_t ReadAt(FileHandle File, uint64_t Offset, void* Buffer, size_t Count);

/// Reads a whole regular file into Bytes, sharing read access only (a
/// cooperative shared lock here). False when the file cannot be opened or
/// read. Lets std::bad_alloc through when the file does not fit in memory.
bool ReadWholeFile(const std::string& Path, std::string& Bytes);

/// What tells a file's content apart from its content at another time: the
/// file's identity, size, and times of its last write and last change.
struct TFileStamp {
  uint64_t Volume = 0;
  uint64_t Index = 0;
  uint64_t Size = 0;
  uint64_t Written = 0;
  uint64_t Changed = 0;
  bool operator==(const TFileStamp&) const = default;
};

/// What tells a file or folder from every other, for telling two names of
/// one apart: its volume, its id within the volume (128 bits where the file
/// system gives them) and, where an id alone can mislead (on Windows, whose
/// network and virtual file systems, and wine, may give two files one id),
/// the final path it opens as. Two names with one key are one file.
struct TFileKey {
  uint64_t Volume = 0;
  uint64_t IdHigh = 0, IdLow = 0;
  std::string Final;
  // Spelled out: the C++ library of the browser edition's compiler has no
  // three-way comparison of strings yet.
  bool operator==(const TFileKey&) const = default;
  bool operator<(const TFileKey& Other) const {
    return std::tie(Volume, IdHigh, IdLow, Final) < std::tie(Other.Volume, Other.IdHigh, Other.IdLow, Other.Final);
  }
};

/// The key of the file or folder Path leads to (links followed). False
/// when the system gives none that is certain (no id, and no final path):
/// such a file is taken as the same as no other.
bool KeyOfPath(const std::string& Path, TFileKey& Key);

/// The stamp of the open file File; false when it cannot be told.
bool StampOfFile(FileHandle File, TFileStamp& Stamp);

/// The stamp of the file Path leads to now; false when it cannot be told.
bool StampOfPath(const std::string& Path, TFileStamp& Stamp);

/// True when Path leads (by any name) to the regular file that the
/// program's standard output or standard error is written to.
bool IsConsoleFile(const std::string& Path);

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
/// when no file can be made beside it.
bool CreateOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out);

/// As CreateOutput, but only ever a new file beside Path, opened for
/// reading too, so that it can be read back before it takes the name: a
/// device under Path is refused ("Not a regular file"), and so is a name
/// whose folder allows no new file (never written in place).
bool CreateNewOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out);

/// Opens an output for a report (a file a program or a person reads, never
/// an image): a FIFO, a socket, a pipe or a character device that Path
/// leads to, through any links, is opened as it is, for writing in place,
/// as a shell redirection does (`/dev/stdout`, `/dev/fd/N`); the open of a
/// FIFO that has no reader yet calls Waiting (when given), then waits for
/// its reader. Anything else is CreateOutput's, for the name the links lead
/// to, so that a link is followed and stays. Refuses as CreateOutput does.
bool CreateReportOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out,
                        const std::function<void()>& Waiting = {});

/// Closes the output and puts its new file under its name in place of what
/// stands there: a symbolic link there is replaced, never followed, and the
/// file it leads to stays as it is. False when the close fails, when Path
/// has come to name Keep, or when the file cannot take the name; the new
/// file is then removed and Path left as it is. A device stays.
bool CommitOutput(TOutputFile& Out, FileHandle Keep);

/// Closes the output and removes its new file; Path is not touched.
void DiscardOutput(TOutputFile& Out);

/// Writes Count bytes; false when the write fails or falls short.
bool WriteAll(FileHandle File, const void* Data, size_t Count);

/// Closes an open file; false when the close reports an error.
bool CloseFile(FileHandle File);

/// Path as the file system takes it, for telling whether two names of files
/// yet to be made would name one: on Windows the full path the system makes
/// of it (GetFullPathNameW: the working folder put in, "." and ".."
/// resolved, the dots and blanks that end a name dropped); here Path
/// itself.
std::string PathAsTaken(const std::string& Path);

/// True when the file names A and B (UTF-8) are one name, letter case not
/// mattering: their UTF-16 code units upper-cased by the table of the
/// folder listing (UpperCaseUnit) are the same.
bool SameNameAnyCase(const std::string& A, const std::string& B);

/// True when Path names a folder, or a symbolic link to one.
bool IsFolder(const std::string& Path);

/// True when Path names anything at all: a file, a folder, a device.
bool PathExists(const std::string& Path);

/// The patch paths that the command-line argument Arg stands for. On
/// Windows, whose shell leaves wildcards to the program, an Arg whose
/// file-name part holds "*" or "?" gives the entries of its folder whose
/// names match it, letter case not mattering, by the filters and in the
/// order of ListFolder, each as Arg's folder part followed by the name; or
/// Arg itself when none matches. Otherwise, and always here, Arg itself:
/// the shell has expanded the wildcards already.
std::vector<std::string> ExpandPattern(const std::string& Arg);

/// Names of the entries of Folder (a path ending in a separator, or "" for
/// the working folder) that are regular files (a link to one counts), are
/// not hidden (no leading "." here; the hidden or system attribute on
/// Windows), and whose name ends in Extension ("." included), letter case
/// not mattering. On every platform in the order of an NTFS folder listing:
/// by the names' UTF-16 code units after upper-casing. When the folder
/// cannot be listed (missing, no permission, a read that fails), no names,
/// and *Cause, where given, receives why in FailureCause's words; else
/// *Cause is cleared.
std::vector<std::string> ListFolder(const std::string& Folder, std::string_view Extension,
                                    std::string* Cause = nullptr);

}  // namespace os
