// The checker's window on the operating system: program, memory, files and
// folder listing; the console is in Console.h, the files a run writes in
// OutputFile.h. One implementation per platform (OsLayerPosix.cpp, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace os {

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

// A function here that can fail takes, last, a Cause: where one is given,
// a failure puts in it why, in the words of the C library's English texts
// ("No such file or directory", "Is a directory"; on Windows a fixed
// English text for each system error, whatever the system's language), the
// cause a message on standard error gives, or "" when no call of the system
// failed. A call that succeeds leaves it as it is.

/// Opens an existing regular file for reading; others may go on reading and
/// writing it. Returns NoFile for anything else (missing, a folder, a FIFO).
FileHandle OpenShared(const std::string& Path, std::string* Cause = nullptr);

/// Size of an open file in bytes, -1 when it cannot be told.
int64_t FileSize(FileHandle File, std::string* Cause = nullptr);

/// Reads up to Count bytes at Offset; returns how many were read: fewer at
/// the end of the file (the cause ""; on Windows the system's, when the read
/// starts past the end), or on an error.
size_t ReadAt(FileHandle File, uint64_t Offset, void* Buffer, size_t Count, std::string* Cause = nullptr);

/// Reads a whole regular file into Bytes, sharing read access only (a
/// cooperative shared lock here). False when the file cannot be opened or
/// read. Lets std::bad_alloc through when the file does not fit in memory.
bool ReadWholeFile(const std::string& Path, std::string& Bytes, std::string* Cause = nullptr);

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

/// Writes Count bytes; false when the write fails or falls short.
bool WriteAll(FileHandle File, const void* Data, size_t Count, std::string* Cause = nullptr);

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
/// and *Cause, where given, receives why (as every Cause here); else
/// *Cause is cleared.
std::vector<std::string> ListFolder(const std::string& Folder, std::string_view Extension,
                                    std::string* Cause = nullptr);

}  // namespace os
