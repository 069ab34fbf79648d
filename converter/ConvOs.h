// durnel's window on the operating system: console, command line and files.
// One implementation per platform (ConvOsPosix.cpp, ...) below the parts
// that are the same everywhere (ConvOsCommon.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace convos {

// Reports of the operating-system failures outside the two guarded steps.
// A function of this layer that can fail returns its report (an ErrorText),
// empty when there was no failure.
inline constexpr std::string_view FileNotFoundText = "File not found";
inline constexpr std::string_view InvalidFilenameText = "Invalid filename";
inline constexpr std::string_view TooManyFilesText = "Too many open files";
inline constexpr std::string_view AccessDeniedText = "File access denied";
inline constexpr std::string_view OutOfMemoryText = "Out of memory";
/// Any other failure; "%d" stands for the platform's error code in decimal.
inline constexpr std::string_view IoErrorText = "I/O error %d";

/// IoErrorText with Code in place of "%d".
std::string IoError(int Code);

/// Forgets the cause of any earlier failure (see FailureCause).
void ClearFailure();

/// Why the latest function of this layer that failed since ClearFailure did
/// so, in the words of the C library's English texts ("Permission denied";
/// on Windows a fixed English text for each system error, whatever the
/// system's language), for a line on standard error. "" when no
/// operating-system call failed.
std::string FailureCause();

// ---- Console -------------------------------------------------------------

/// Prepares the console and the process: on POSIX a closed pipe and a file
/// size limit then fail a write (EPIPE, EFBIG) instead of killing the
/// program with SIGPIPE or SIGXFSZ.
void InitConsole();

/// From now on a failed write on standard output ends the program with
/// Status in place of 1, after Before (when given) is called once with the
/// line for standard error ("cannot write to standard output: ...").
void ExitStatusOnWriteFailure(int Status, void (*Before)(std::string_view Why) = nullptr);

/// Writes Text and CR LF on standard output at once. A failed write ends the
/// program with exit status 1, after a line on standard error that tells
/// why ("durnel: cannot write to standard output: No space left on device").
void WriteLine(std::string_view Text);

/// Writes Text on standard output without a line end, at once. A failed
/// write ends the program with exit status 1.
void WriteFragment(std::string_view Text);

/// Reads one line of standard input and discards it, so that a console
/// window stays open until the user has read the report. The end of the
/// input ends the wait, and so does an input that cannot be read (closed, or
/// no stream to read from), which is no different to the user. Only when
/// standard input and standard output are both terminals: in a pipeline, a
/// redirection or a loop that reads lines it returns at once.
void WaitForLine();

/// Writes Text on standard output with each "\n" in it written as the
/// platform's line end (LF here, CR LF on Windows): the help and version
/// texts, which scripts read as they read those of the platform's own
/// tools. A failed write ends the program with exit status 1.
void WritePlainText(std::string_view Text);

/// Writes "durnel: ", Text and the platform's line end on standard error, if
/// it can; a failed write is not reported.
void WriteErrorLine(std::string_view Text);

/// For harnesses: while Sink is set, console output is appended to it and
/// WaitForLine returns at once. nullptr restores the console.
void CaptureConsole(std::string* Sink);

/// Writes Count bytes on standard output with as many requests as it takes;
/// false when one fails. The platform's part of WriteLine and WriteFragment.
bool WriteStandardOutput(const char* Data, size_t Count);

/// Writes Count bytes on standard error; false when that fails. The
/// platform's part of WriteErrorLine.
bool WriteStandardError(const char* Data, size_t Count);

/// The platform's line end: "\n", or "\r\n" on Windows.
std::string_view PlatformLineEnd();

/// True when standard input and standard output are both terminals (on
/// Windows, console handles). The platform's part of WaitForLine.
bool BothStreamsAreTerminals();

/// Reads one byte of standard input into C; false at the end of the input
/// and when it cannot be read. The platform's part of WaitForLine.
bool ReadStandardInput(char& C);

// ---- Command line --------------------------------------------------------

/// The arguments as the platform splits them, the program's own name
/// excluded, empty words skipped.
std::vector<std::string> CommandLineArguments(int Argc, char** Argv);

/// True for the characters that end a folder part of a path.
bool IsPathSeparator(char C);

// ---- Files ---------------------------------------------------------------

using FileHandle = intptr_t;
inline constexpr FileHandle NoFile = -1;

/// What tells one file from every other, whatever name leads to it.
struct TFileId {
  uint64_t Volume = 0;
  uint64_t Index = 0;
  bool Known = false;
};

/// What a change of a file would alter: its identity, size, and times of
/// the last write and of the last change of any kind.
struct TFileStamp {
  TFileId Id;
  uint64_t Size = 0;
  uint64_t Written = 0;
  uint64_t Changed = 0;
};

/// Opens an existing regular file for reading and takes its stamp, its
/// size included. Anything else (missing, a folder, a FIFO, a device)
/// gives the report.
std::string OpenInput(const std::string& Path, FileHandle& File, TFileStamp& Stamp);

/// Reads up to Count bytes at Offset into Buffer; Done tells how many were
/// read (fewer only at the end of the file). Gives the report of a failure.
std::string ReadAt(FileHandle File, uint64_t Offset, void* Buffer, size_t Count, size_t& Done);

/// Closes an open file; false when the close reports an error.
bool CloseFile(FileHandle File);

/// A buffer of Size bytes, uninitialised, in large pages where the platform
/// has them; nullptr when it cannot be had.
uint8_t* AllocateBuffer(size_t Size);

/// Gives a buffer of AllocateBuffer back.
void ReleaseBuffer(uint8_t* Buffer, size_t Size);

/// True when Path still leads to the file of Stamp, unchanged since the
/// stamp was taken.
bool Unchanged(const std::string& Path, const TFileStamp& Stamp);

/// A read-only view of Count bytes of File from Offset on, for WriteNewFile
/// to take bytes from; nullptr where the platform gives none. The program
/// never reads the view itself: should the file shrink meanwhile, the pages
/// past its new end are gone, which a write request reports as a failure
/// while a read of the program's own would end it with a signal.
const uint8_t* MapView(FileHandle File, uint64_t Offset, size_t Count);

/// Gives back a view of MapView.
void UnmapView(const uint8_t* View, size_t Count);

/// A stretch of bytes in memory, one piece of a file to write.
struct TSlice {
  const uint8_t* Data;
  size_t Count;
};

/// Creates or replaces the file Path and writes the Count slices of Slices
/// into it, one after the other, with as few write requests as the
/// platform allows. The bytes go to a new file beside Path, which takes the
/// name once it is complete, in place of what stands there: a symbolic link
/// there (on Windows a junction too) is replaced, never followed. A device
/// that Path leads to is written as it is. Refuses, before anything is
/// written, when Path leads to the file Keep (by any name), or names a
/// folder, a FIFO or a file that cannot be written. False on any failure, a
/// short write included; the new file is then removed and Path left as it
/// was. Check, when given, is asked once all is written and before the
/// file takes the name; false counts as a failure.
bool WriteNewFile(const std::string& Path, const TFileId& Keep, const TSlice* Slices,
                  size_t Count, const std::function<bool()>& Check = {});

/// Whether WriteNewFile(Path, Keep, ...) can make its file, looked at
/// without writing: the same refusals, then the new file beside Path made
/// and removed again, or, where the folder allows no new file, the file
/// under the name opened for writing in place and closed, never emptied. A
/// device Path leads to is opened and closed. False with the failure's
/// cause, as WriteNewFile would give it there.
bool CanWriteNewFile(const std::string& Path, const TFileId& Keep);

/// Path as the file system takes it, for telling whether two names of files
/// yet to be made would name one: on Windows the full path the system makes
/// of it (the working folder put in, "." and ".." resolved, the dots and
/// blanks that end a name dropped); here Path itself.
std::string PathAsTaken(const std::string& Path);

/// True when the file names A and B are one name to the file system,
/// letter case not mattering: on Windows by the system's own upper-case
/// table (any script: "ДОМ.RAW" is "дом.raw"), here by A to Z.
bool SameNameAnyCase(const std::string& A, const std::string& B);

/// The identity of the file Path leads to now; false when there is none.
bool IdOfPath(const std::string& Path, TFileId& Id);

/// True when Path leads (by any name) to the regular file that the
/// program's standard output or standard error is written to.
bool IsConsoleFile(const std::string& Path);

/// The name the links of Path lead to (Path itself when it is no link, or
/// where the platform has none to follow): a report's file takes that name,
/// and the links stay.
std::string FollowLinks(const std::string& Path);

/// True when Path leads to a FIFO, socket, pipe or character device, which
/// OpenStream opens; it only looks.
bool IsStream(const std::string& Path);

/// Opens the FIFO, socket, pipe or character device that Path leads to, for
/// writing in place, as a shell redirection does (`/dev/stdout`,
/// `/dev/fd/N`): File receives it. Stream false with nothing opened when
/// Path leads to none of those; false when the open fails. The open of a
/// FIFO that has no reader yet calls Waiting (when given), then waits for
/// its reader.
bool OpenStream(const std::string& Path, FileHandle& File, bool& Stream,
                const std::function<void()>& Waiting = {});

/// Writes the Count slices of Slices into File, a stream of OpenStream, and
/// closes it; false when a write or the close fails.
bool WriteAndClose(FileHandle File, const TSlice* Slices, size_t Count);

/// Removes the new file of the WriteNewFile call under way, if any, as a
/// failed call does: only the file that call made, and only while its name
/// still leads to it. For the fatal end of a run (a failed console write),
/// which leaves no call to finish. An exception that ends the call (memory
/// exhausted) removes the file as well.
void DiscardUnfinishedFile();

}  // namespace convos
