// The checker's operating-system layer for Windows: the program, memory,
// files read and looked at, folder listings.
//
// Platform notions mapped here:
// - texts: the program works on 8-bit texts; on Windows they hold UTF-8, and
//   every path is turned into UTF-16 for the wide file functions (and the
//   command line and the module path back into UTF-8), so any file name
//   survives the round trip, a surrogate with no partner too (kept as
//   common::NameOfUtf16 keeps it);
// - firmware "others may read and write": share mode read | write;
// - patch "others may only read": share mode read, so the open fails while
//   another program has the file open for writing;
// - hidden files: the hidden and system attributes;
// - path separators: "\", "/" and the drive separator ":".
#include "OsLayer.h"

#include <cstring>

#include <windows.h>

#include <shellapi.h>

#include "OsCommon.h"
#include "OsWin32.h"

namespace os {

namespace {

using namespace win32;

// True when the file-name part of Path holds a wildcard, "*" or "?".
bool HasWildcard(const std::string& Path) {
  return Path.find_first_of("*?", NameStart(Path)) != std::string::npos;
}

// Opens Path for reading with the given sharing; only files on a disk
// (no folder, pipe or device) are taken. A folder, a pipe or a device
// leaves a last error that CauseOfError tells apart from a refused access.
HANDLE OpenDiskFile(const std::string& Path, DWORD Share) {
  HANDLE H = ::CreateFileW(Wide(Path).c_str(), GENERIC_READ, Share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE) {
    DWORD Code = ::GetLastError();
    DWORD Attributes = ::GetFileAttributesW(Wide(Path).c_str());
    bool Folder = Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (Code == ERROR_ACCESS_DENIED && Folder)
      Code = FolderError;
    // No file name holds "*" or "?": such a path (a wildcard that matched
    // nothing) names no file, which Windows calls an invalid name.
    if (Code == ERROR_INVALID_NAME && HasWildcard(Path))
      Code = ERROR_FILE_NOT_FOUND;
    ::SetLastError(Code);
    return H;
  }
  BY_HANDLE_FILE_INFORMATION Info;
  bool Disk = ::GetFileType(H) == FILE_TYPE_DISK;
  if (!Disk || !::GetFileInformationByHandle(H, &Info) ||
      (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DWORD Code = !Disk ? ERROR_BAD_FILE_TYPE
                 : (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderError
                                                                      : ::GetLastError();
    ::CloseHandle(H);
    ::SetLastError(Code);
    return INVALID_HANDLE_VALUE;
  }
  return H;
}

// The volume serial number and file index can mislead: a network or
// virtual file system may give no stable or unique index (0 for every
// file), and wine gives every mount of a drive its serial and the inode
// number as the index. So the final path the file opens as goes with them,
// and where the file system gives a 128-bit id (FILE_ID_INFO), that id.
// Two hard links to one file are then two files.
bool KeyOfHandle(HANDLE H, TFileKey& Key) {
  common::TFileFacts Facts;
  BY_HANDLE_FILE_INFORMATION Info;
  if (::GetFileInformationByHandle(H, &Info)) {
    Facts.Volume = Info.dwVolumeSerialNumber;
    Facts.Index = (static_cast<uint64_t>(Info.nFileIndexHigh) << 32) | Info.nFileIndexLow;
  }
  FILE_ID_INFO Id;
  if (::GetFileInformationByHandleEx(H, FileIdInfo, &Id, sizeof Id)) {
    Facts.Has128 = true;
    Facts.Volume = Id.VolumeSerialNumber;
    uint64_t Halves[2];
    static_assert(sizeof Halves == sizeof Id.FileId.Identifier);
    std::memcpy(Halves, Id.FileId.Identifier, sizeof Halves);
    Facts.IdLow = Halves[0];
    Facts.IdHigh = Halves[1];
  }
  Facts.Final = FinalPathOf(H);
  return common::MakeFileKey(Facts, Key);
}

char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

bool EndsWithNoCase(std::string_view Name, std::string_view Tail) {
  if (Name.size() < Tail.size())
    return false;
  Name = Name.substr(Name.size() - Tail.size());
  for (size_t I = 0; I < Tail.size(); ++I)
    if (LowerAscii(Name[I]) != LowerAscii(Tail[I]))
      return false;
  return true;
}

}  // namespace

std::string ExecutablePath() {
  std::wstring Path(MAX_PATH, L'\0');
  for (;;) {
    DWORD Len = ::GetModuleFileNameW(nullptr, Path.data(), static_cast<DWORD>(Path.size()));
    if (Len == 0)
      return "";
    if (Len < Path.size()) {
      Path.resize(Len);
      return Narrow(Path);
    }
    Path.resize(Path.size() * 2);
  }
}

std::vector<std::string> CommandLineArguments(int, char**) {
  // The C runtime's argv is in the ANSI code page; the wide command line,
  // split by the system's own rules, keeps every character.
  std::vector<std::string> Args;
  int Count = 0;
  LPWSTR* Words = ::CommandLineToArgvW(::GetCommandLineW(), &Count);
  if (!Words)
    return Args;
  for (int I = 1; I < Count; ++I)
    Args.push_back(Narrow(Words[I]));
  ::LocalFree(Words);
  return Args;
}

bool IsPathSeparator(char C) { return C == '\\' || C == '/' || C == ':'; }

// Committed memory is made resident page by page as it is touched. Large
// pages would need a privilege that console programs seldom hold, so the
// buffer takes the ordinary ones.
uint8_t* AllocateLargeBuffer(size_t Size) {
  return static_cast<uint8_t*>(::VirtualAlloc(nullptr, Size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void ReleaseLargeBuffer(uint8_t* Buffer, size_t) {
  if (Buffer)
    ::VirtualFree(Buffer, 0, MEM_RELEASE);
}

// Large pages need a privilege here that programs rarely have: no hint.
void PreferLargePages(void*, size_t) {}

FileHandle OpenShared(const std::string& Path, std::string* Cause) {
  const HANDLE H = OpenDiskFile(Path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (H == INVALID_HANDLE_VALUE)
    FailWithLastError(Cause);
  return ToFile(H);
}

int64_t FileSize(FileHandle File, std::string* Cause) {
  LARGE_INTEGER Size;
  if (!::GetFileSizeEx(ToHandle(File), &Size)) {
    FailWithLastError(Cause);
    return -1;
  }
  return Size.QuadPart;
}

size_t ReadAt(FileHandle File, uint64_t Offset, void* Buffer, size_t Count, std::string* Cause) {
  size_t Total = 0;
  char* Out = static_cast<char*>(Buffer);
  while (Total < Count) {
    size_t Left = Count - Total;
    DWORD Part = Left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(Left);
    OVERLAPPED At = {};
    uint64_t Pos = Offset + Total;
    At.Offset = static_cast<DWORD>(Pos);
    At.OffsetHigh = static_cast<DWORD>(Pos >> 32);
    DWORD Done = 0;
    // Past the end of the file the read fails with ERROR_HANDLE_EOF.
    if (!::ReadFile(ToHandle(File), Out + Total, Part, &Done, &At)) {
      FailWithLastError(Cause);
      break;
    }
    if (Done == 0) {
      if (Cause)
        Cause->clear();
      break;
    }
    Total += Done;
  }
  return Total;
}

bool ReadWholeFile(const std::string& Path, std::string& Bytes, std::string* Cause) {
  Bytes.clear();
  HANDLE H = OpenDiskFile(Path, FILE_SHARE_READ);
  if (H == INVALID_HANDLE_VALUE)
    return FailWithLastError(Cause);
  bool Ok = true;
  try {
    LARGE_INTEGER Size;
    if (::GetFileSizeEx(H, &Size))
      Bytes.reserve(static_cast<size_t>(Size.QuadPart));
    char Chunk[65536];
    for (;;) {
      DWORD Done = 0;
      if (!::ReadFile(H, Chunk, sizeof Chunk, &Done, nullptr)) {
        Ok = FailWithLastError(Cause);
        break;
      }
      if (Done == 0)
        break;
      Bytes.append(Chunk, Done);
    }
  } catch (...) {
    ::CloseHandle(H);
    throw;
  }
  ::CloseHandle(H);
  return Ok;
}

namespace {

bool StampFrom(HANDLE H, TFileStamp& Stamp) {
  BY_HANDLE_FILE_INFORMATION Info;
  FILE_BASIC_INFO Times;
  if (!::GetFileInformationByHandle(H, &Info) ||
      !::GetFileInformationByHandleEx(H, FileBasicInfo, &Times, sizeof Times))
    return false;
  Stamp = {Info.dwVolumeSerialNumber,
           (static_cast<uint64_t>(Info.nFileIndexHigh) << 32) | Info.nFileIndexLow,
           (static_cast<uint64_t>(Info.nFileSizeHigh) << 32) | Info.nFileSizeLow,
           static_cast<uint64_t>(Times.LastWriteTime.QuadPart),
           static_cast<uint64_t>(Times.ChangeTime.QuadPart)};
  return true;
}

}  // namespace

bool StampOfFile(FileHandle File, TFileStamp& Stamp) { return StampFrom(ToHandle(File), Stamp); }

bool StampOfPath(const std::string& Path, TFileStamp& Stamp) {
  // A folder has a stamp too (its identity tells two names of one folder).
  HANDLE H = ::CreateFileW(Wide(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (H == INVALID_HANDLE_VALUE)
    return false;
  const bool Ok = StampFrom(H, Stamp);
  ::CloseHandle(H);
  return Ok;
}

bool KeyOfPath(const std::string& Path, TFileKey& Key) {
  HANDLE H = ::CreateFileW(Wide(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (H == INVALID_HANDLE_VALUE)
    return false;
  const bool Ok = KeyOfHandle(H, Key);
  ::CloseHandle(H);
  return Ok;
}

bool IsConsoleFile(const std::string& Path) {
  HANDLE H = ::CreateFileW(Wide(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (H == INVALID_HANDLE_VALUE)
    return false;
  bool Same = false;
  if (::GetFileType(H) == FILE_TYPE_DISK)
    for (DWORD Which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      HANDLE Console = ::GetStdHandle(Which);
      if (Console != nullptr && Console != INVALID_HANDLE_VALUE && ::GetFileType(Console) == FILE_TYPE_DISK &&
          SameFile(H, Console))
        Same = true;
    }
  ::CloseHandle(H);
  return Same;
}

bool WriteAll(FileHandle File, const void* Data, size_t Count, std::string* Cause) {
  ::SetLastError(ERROR_SUCCESS);
  return WriteHandle(ToHandle(File), static_cast<const char*>(Data), Count) || FailWithLastError(Cause);
}

bool CloseFile(FileHandle File) { return ::CloseHandle(ToHandle(File)) != 0; }

std::string PathAsTaken(const std::string& Path) {
  const std::wstring Name = Wide(Path);
  std::wstring Full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD Len = ::GetFullPathNameW(Name.c_str(), static_cast<DWORD>(Full.size()), Full.data(), nullptr);
    if (Len == 0)
      return Path;
    if (Len < Full.size()) {
      Full.resize(Len);
      return Narrow(Full);
    }
    Full.resize(Len);
  }
}

bool IsFolder(const std::string& Path) {
  DWORD Attributes = ::GetFileAttributesW(Wide(Path).c_str());
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::string& Path) {
  return ::GetFileAttributesW(Wide(Path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The names are matched here, not by FindFirstFileW's own wildcards, which
// also match the short 8.3 names ("*.vkp" would take "abcdefgh.vkpx").
std::vector<std::string> ExpandPattern(const std::string& Arg) {
  if (!HasWildcard(Arg))
    return {Arg};
  const std::string Folder = Arg.substr(0, NameStart(Arg));
  // The system drops the dots and blanks that end a name ("a.vkp." opens
  // a.vkp): a pattern ending so matches what that name would.
  std::string Pattern = Arg.substr(Folder.size());
  while (!Pattern.empty() && (Pattern.back() == '.' || Pattern.back() == ' '))
    Pattern.pop_back();
  std::vector<std::string> Paths;
  for (const std::string& Name : ListFolder(Folder, ""))
    if (common::MatchesWildcard(Name, Pattern))
      Paths.push_back(Folder + Name);
  if (Paths.empty())
    Paths.push_back(Arg);
  return Paths;
}

// The listing is sorted here as well: a FAT or network folder, or wine's
// view of a Linux folder, lists in an order of its own.
std::vector<std::string> ListFolder(const std::string& Folder, std::string_view Extension,
                                    std::string* Cause) {
  std::vector<std::string> Names;
  if (Cause)
    Cause->clear();
  WIN32_FIND_DATAW Entry;
  std::string Pattern = Folder + "*" + std::string(Extension);
  HANDLE Find = ::FindFirstFileW(Wide(Pattern).c_str(), &Entry);
  // A folder with no matching name ends the search at once with
  // ERROR_FILE_NOT_FOUND; any other error is a folder that cannot be listed.
  if (Find == INVALID_HANDLE_VALUE) {
    if (Cause && ::GetLastError() != ERROR_FILE_NOT_FOUND)
      *Cause = CauseOfError(::GetLastError());
    return Names;
  }
  const DWORD Skipped = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  do {
    if (Entry.dwFileAttributes & Skipped)
      continue;
    // The wildcard also matches short 8.3 names ("ABCDEF~1.VKP" for
    // "abcdefgh.vkpx"): only the long name's own ending counts.
    std::string Name = Narrow(Entry.cFileName);
    if (EndsWithNoCase(Name, Extension))
      Names.push_back(std::move(Name));
  } while (::FindNextFileW(Find, &Entry));
  const DWORD Code = ::GetLastError();
  ::FindClose(Find);
  if (Code != ERROR_NO_MORE_FILES) {
    Names.clear();
    ::SetLastError(Code);
    if (Cause)
      *Cause = CauseOfError(::GetLastError());
    return Names;
  }
  common::SortAsListing(Names);
  return Names;
}

}  // namespace os
