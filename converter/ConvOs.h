// durnel's window on the operating system: the command line and files. One
// implementation per platform (ConvOsPosix.cpp, ConvOsWin32.cpp); the
// console is in ConvConsole.h, the safe output of a file in
// ConvOutputFile.h.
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
inline std::string IoError(int Code) {
  std::string Text(IoErrorText);
  Text.replace(Text.find("%d"), 2, std::to_string(Code));
  return Text;
}

// Causes. A function of this layer that can fail gives the cause of its
// failure through its parameter Cause, for a line on standard error: in the
// words of the C library's English texts ("Permission denied"; on Windows a
// fixed English text for each system error, whatever the system's
// language). The cause is that of the system call that failed, taken as it
// failed; "" when the call succeeds, and when it fails without a system
// call failing (a refusal of its own).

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
/// gives the report, and Cause its cause.
std::string OpenInput(const std::string& Path, FileHandle& File, TFileStamp& Stamp, std::string& Cause);

/// Reads up to Count bytes at Offset into Buffer; Done tells how many were
/// read (fewer only at the end of the file). Gives the report of a failure,
/// and Cause its cause.
std::string ReadAt(FileHandle File, uint64_t Offset, void* Buffer, size_t Count, size_t& Done,
                   std::string& Cause);

/// Closes an open file; false when the close reports an error.
bool CloseFile(FileHandle File, std::string& Cause);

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
bool OpenStream(const std::string& Path, FileHandle& File, bool& Stream, std::string& Cause,
                const std::function<void()>& Waiting = {});

/// Writes the Count slices of Slices into File, a stream of OpenStream, and
/// closes it; false when a write or the close fails.
bool WriteAndClose(FileHandle File, const TSlice* Slices, size_t Count, std::string& Cause);

}  // namespace convos
