// The checker's operating-system layer for Windows.
//
// Platform notions mapped here:
// - texts: the program works on 8-bit texts; on Windows they hold UTF-8, and
//   every path is turned into UTF-16 for the wide file functions (and the
//   command line and the module path back into UTF-8), so any file name
//   survives the round trip;
// - firmware "others may read and write": share mode read | write;
// - patch "others may only read": share mode read, so the open fails while
//   another program has the file open for writing;
// - RAW export "create or replace for exclusive use": a new file beside the
//   RAW name with share mode 0, moved over the name once complete
//   (MoveFileExW, which replaces a link itself, never what it leads to); a
//   device such as NUL is written as it is; the file identities are
//   compared with the firmware's first, which is never replaced;
// - hidden files: the hidden and system attributes;
// - path separators: "\", "/" and the drive separator ":";
// - console: bytes written as they are (WriteFile, no text-mode translation),
//   so each line ends in exactly CR LF; a console window gets the text as
//   UTF-16 so that it shows the file names right.
#include "OsLayer.h"

#include <algorithm>
#include <cstring>

#include <windows.h>

#include <shellapi.h>

#include "OsCommon.h"

namespace os {

namespace {

std::wstring Wide(std::string_view Text) {
  if (Text.empty())
    return std::wstring();
  int Len = ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring Out(static_cast<size_t>(Len), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Out.data(), Len);
  return Out;
}

std::string Narrow(std::wstring_view Text) {
  if (Text.empty())
    return std::string();
  int Len = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0,
                                  nullptr, nullptr);
  std::string Out(static_cast<size_t>(Len), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Out.data(), Len,
                        nullptr, nullptr);
  return Out;
}

// Kernel handles fit in 32 bits (the system keeps them so for 32-bit
// programs), so a handle travels as the signed 32-bit FileHandle.
FileHandle ToFile(HANDLE H) { return H == INVALID_HANDLE_VALUE ? NoFile : ::HandleToLong(H); }
HANDLE ToHandle(FileHandle File) { return ::LongToHandle(File); }

// Writes all of Data; false when a write fails or writes nothing.
bool WriteHandle(HANDLE H, const char* Data, size_t Count) {
  while (Count > 0) {
    DWORD Part = Count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(Count);
    DWORD Done = 0;
    if (!::WriteFile(H, Data, Part, &Done, nullptr) || Done == 0)
      return false;
    Data += Done;
    Count -= Done;
  }
  return true;
}

bool WriteConsoleText(HANDLE H, std::string_view Text) {
  DWORD Mode;
  if (!::GetConsoleMode(H, &Mode))
    return WriteHandle(H, Text.data(), Text.size());
  std::wstring W = Wide(Text);
  const wchar_t* Data = W.data();
  size_t Count = W.size();
  while (Count > 0) {
    DWORD Part = Count > 16384 ? 16384 : static_cast<DWORD>(Count);
    DWORD Done = 0;
    if (!::WriteConsoleW(H, Data, Part, &Done, nullptr) || Done == 0)
      return false;
    Data += Done;
    Count -= Done;
  }
  return true;
}

// Where the file-name part of Path begins: after its last separator.
size_t NameStart(const std::string& Path) {
  size_t Start = Path.size();
  while (Start > 0 && !IsPathSeparator(Path[Start - 1]))
    --Start;
  return Start;
}

// True when the file-name part of Path holds a wildcard, "*" or "?".
bool HasWildcard(const std::string& Path) {
  return Path.find_first_of("*?", NameStart(Path)) != std::string::npos;
}

// Opens Path for reading with the given sharing; only files on a disk
// (no folder, pipe or device) are taken.
// The last error of a folder opened as a file (ERROR_DIRECTORY_NOT_SUPPORTED,
// which not every SDK names).
constexpr DWORD FolderError = 336;

// A folder, a pipe or a device leaves a last error that FailureCause tells
// apart from a refused access.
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

// The path the open file H opens as, links resolved; "" where the system
// gives none.
std::string FinalPathOf(HANDLE H) {
  std::wstring Final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD Len = ::GetFinalPathNameByHandleW(H, Final.data(), static_cast<DWORD>(Final.size()),
                                                  FILE_NAME_NORMALIZED);
    if (Len == 0 || Len < Final.size()) {
      Final.resize(Len);
      return Narrow(Final);
    }
    Final.resize(Len);
  }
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

// True when A and B may be one file, for the file an output must never
// replace (the firmware, the console's file): one volume and index (a hard
// link to the firmware is the firmware here), or one final path (a file
// system whose index is 0 for every file). Two files that cannot be told
// apart are taken as one, the one kept.
bool SameFile(HANDLE A, HANDLE B) {
  BY_HANDLE_FILE_INFORMATION IA, IB;
  if (!::GetFileInformationByHandle(A, &IA) || !::GetFileInformationByHandle(B, &IB))
    return false;
  if (IA.dwVolumeSerialNumber == IB.dwVolumeSerialNumber && IA.nFileIndexHigh == IB.nFileIndexHigh &&
      IA.nFileIndexLow == IB.nFileIndexLow)
    return true;
  const std::string FinalA = FinalPathOf(A);
  return !FinalA.empty() && FinalA == FinalPathOf(B);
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

// A path on a drive without a disk must fail like any other open, not
// stop the run with a message box. Console output is written at once.
namespace {

// The new files a console's Ctrl-C, Ctrl-Break or close removes: the
// handles of those still open, each marked there for deletion (which comes
// with the end of the program), so that only the file this run made goes.
// The handler runs in a thread of its own: a handle is taken from its slot
// by one side only, and a close that finds its handle taken waits for the
// end the handler has begun, so the handle is never used once closed.
PVOID volatile ClosingFiles[4] = {};
volatile LONG Ending = 0;

// Set while a new file is being made and noted: a handler that has begun
// waits for the note, so that the file goes with the program; a file about
// to be made once the handler has begun is never made.
volatile LONG Making = 0;

// Holds Making for its lifetime; the program is ending when it cannot.
class TMaking {
public:
  TMaking() {
    ::InterlockedExchange(&Making, 1);
    if (::InterlockedCompareExchange(&Ending, 0, 0)) {
      ::InterlockedExchange(&Making, 0);
      ::Sleep(INFINITE);  // the handler ends the program
    }
  }
  ~TMaking() { ::InterlockedExchange(&Making, 0); }
  TMaking(const TMaking&) = delete;
  TMaking& operator=(const TMaking&) = delete;
};

BOOL WINAPI RemoveOnClose(DWORD) {
  ::InterlockedExchange(&Ending, 1);
  while (::InterlockedCompareExchange(&Making, 0, 0))
    ::Sleep(1);
  for (PVOID volatile& Slot : ClosingFiles) {
    HANDLE H = ::InterlockedExchangePointer(&Slot, nullptr);
    FILE_DISPOSITION_INFO Gone = {TRUE};
    if (H)
      ::SetFileInformationByHandle(H, FileDispositionInfo, &Gone, sizeof Gone);
  }
  return FALSE;  // the default action ends the program
}

// Notes the new file H for removal at a console's close.
void NoteForClose(HANDLE H) {
  for (PVOID volatile& Slot : ClosingFiles) {
    if (!::InterlockedCompareExchangePointer(&Slot, H, nullptr))
      return;
  }
}

// Takes back the note of H before it is closed.
void TakeBackForClose(HANDLE H) {
  for (PVOID volatile& Slot : ClosingFiles) {
    if (::InterlockedCompareExchangePointer(&Slot, nullptr, H) == H)
      return;
  }
  if (::InterlockedCompareExchange(&Ending, 0, 0))
    ::Sleep(INFINITE);
}

}  // namespace

void InitConsole() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ::SetConsoleCtrlHandler(RemoveOnClose, TRUE);
  common::GatherConsoleOutput(false);
}

bool common::WriteStandardOutput(std::string_view Text, std::string& Reason) {
  HANDLE Out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (Out != nullptr && Out != INVALID_HANDLE_VALUE && WriteConsoleText(Out, Text))
    return true;
  Reason = "cannot write to standard output: system error " + std::to_string(::GetLastError());
  return false;
}

std::string_view common::PlatformLineEnd() { return "\r\n"; }

void common::WriteStandardErrorLine(std::string_view Text) {
  std::string Line(Text);
  Line.append(PlatformLineEnd());
  HANDLE Err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (Err != nullptr && Err != INVALID_HANDLE_VALUE)
    WriteConsoleText(Err, Line);
}

// A console handle, not _isatty, which is also true for a NUL device and,
// under wine, for a Linux /dev/null.
bool common::BothStreamsAreTerminals() {
  DWORD Mode;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &Mode) &&
         ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &Mode);
}

bool common::ReadStandardInput(char& C) {
  DWORD Done = 0;
  return ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &C, 1, &Done, nullptr) && Done == 1;
}

void common::EndProgram(int Status) { ::ExitProcess(static_cast<UINT>(Status)); }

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

void ClearFailure() { ::SetLastError(ERROR_SUCCESS); }

// Fixed texts in the C library's words, so that a report reads the same in
// every language of the system.
std::string FailureCause() {
  switch (DWORD Code = ::GetLastError()) {
  case ERROR_SUCCESS:
    return "";
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_BAD_NETPATH:
  case ERROR_INVALID_DRIVE:
    return "No such file or directory";
  case ERROR_ACCESS_DENIED:
    return "Permission denied";
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return "File is in use by another program";
  case FolderError:
    return "Is a directory";
  case ERROR_BAD_FILE_TYPE:
    return "Not a regular file";
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return "No space left on device";
  case ERROR_WRITE_PROTECT:
    return "Read-only file system";
  case ERROR_NOT_READY:
    return "No medium found";
  case ERROR_INVALID_NAME:
    return "Invalid argument";
  case ERROR_FILENAME_EXCED_RANGE:
    return "File name too long";
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
    return "Cannot allocate memory";
  default:
    return "system error " + std::to_string(Code);
  }
}

FileHandle OpenShared(const std::string& Path) {
  return ToFile(OpenDiskFile(Path, FILE_SHARE_READ | FILE_SHARE_WRITE));
}

int64_t FileSize(FileHandle File) {
  LARGE_INTEGER Size;
  if (!::GetFileSizeEx(ToHandle(File), &Size))
    return -1;
  return Size.QuadPart;
}

size_t ReadAt(FileHandle File, uint64_t Offset, void* Buffer, size_t Count) {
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
    if (!::ReadFile(ToHandle(File), Out + Total, Part, &Done, &At) || Done == 0)
      break;
    Total += Done;
  }
  return Total;
}

bool ReadWholeFile(const std::string& Path, std::string& Bytes) {
  Bytes.clear();
  HANDLE H = OpenDiskFile(Path, FILE_SHARE_READ);
  if (H == INVALID_HANDLE_VALUE)
    return false;
  bool Ok = true;
  try {
    LARGE_INTEGER Size;
    if (::GetFileSizeEx(H, &Size))
      Bytes.reserve(static_cast<size_t>(Size.QuadPart));
    char Chunk[65536];
    for (;;) {
      DWORD Done = 0;
      if (!::ReadFile(H, Chunk, sizeof Chunk, &Done, nullptr)) {
        Ok = false;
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

// Opens Path for its facts only: access 0 conflicts with no sharing.
HANDLE OpenForFacts(const std::wstring& Path) {
  return ::CreateFileW(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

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

// True when Path, links followed, leads to the open file Keep.
bool LeadsToKeep(const std::wstring& Path, FileHandle Keep) {
  if (Keep == NoFile)
    return false;
  HANDLE H = OpenForFacts(Path);
  if (H == INVALID_HANDLE_VALUE)
    return false;
  const bool Same = SameFile(H, ToHandle(Keep));
  ::CloseHandle(H);
  return Same;
}

// Makes a new empty file for exclusive use in the folder of Path; Name
// receives its name.
HANDLE MakeBeside(const std::string& Path, std::wstring& Name) {
  const size_t Cut = NameStart(Path);
  for (int Try = 0; Try < 100; ++Try) {
    LARGE_INTEGER Now;
    ::QueryPerformanceCounter(&Now);
    Name = Wide(Path.substr(0, Cut) +
                common::NewFileTail(::GetCurrentProcessId(), static_cast<uint64_t>(Now.QuadPart)));
    HANDLE H = ::CreateFileW(Name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (H != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
      return H;
  }
  return INVALID_HANDLE_VALUE;
}

// Removes the file Name while it is still the file Made: it is opened for
// deletion and compared first, so a file put under that name meanwhile
// stays.
void RemoveMade(const std::wstring& Name, const BY_HANDLE_FILE_INFORMATION& Made) {
  const DWORD Cause = ::GetLastError();  // stays the cause of the failure
  HANDLE H = ::CreateFileW(Name.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (H != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION Now;
    if (::GetFileInformationByHandle(H, &Now) && Now.dwVolumeSerialNumber == Made.dwVolumeSerialNumber &&
        Now.nFileIndexHigh == Made.nFileIndexHigh && Now.nFileIndexLow == Made.nFileIndexLow) {
      FILE_DISPOSITION_INFO Gone = {TRUE};
      ::SetFileInformationByHandle(H, FileDispositionInfo, &Gone, sizeof Gone);
    }
    ::CloseHandle(H);
  }
  ::SetLastError(Cause);
}

// True when Name, a folder by its attributes and a reparse point, opens as
// a symbolic link or a junction itself. Where it does not (wine shows a
// Unix link as what it leads to), the link cannot be replaced safely.
bool IsFolderLink(const std::wstring& Name) {
  HANDLE Link = ::CreateFileW(Name.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (Link == INVALID_HANDLE_VALUE)
    return false;
  FILE_ATTRIBUTE_TAG_INFO Tag;
  const bool Ok = ::GetFileInformationByHandleEx(Link, FileAttributeTagInfo, &Tag, sizeof Tag) &&
                  (Tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || Tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
  ::CloseHandle(Link);
  return Ok;
}

// Takes the new file From to the name To, in place of what stands there. A
// file or a symbolic link to a file is replaced by the move itself; a
// symbolic link to a folder or a junction, which the move does not replace,
// is opened as the link (not what it leads to) and deleted first.
bool MoveOver(const std::wstring& From, const std::wstring& To) {
  if (::MoveFileExW(From.c_str(), To.c_str(), MOVEFILE_REPLACE_EXISTING))
    return true;
  const DWORD Attributes = ::GetFileAttributesW(To.c_str());
  if (Attributes == INVALID_FILE_ATTRIBUTES || !(Attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !(Attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  HANDLE Link = ::CreateFileW(To.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (Link == INVALID_HANDLE_VALUE)
    return false;
  FILE_ATTRIBUTE_TAG_INFO Tag;
  FILE_DISPOSITION_INFO Gone = {TRUE};
  bool Ok = ::GetFileInformationByHandleEx(Link, FileAttributeTagInfo, &Tag, sizeof Tag) &&
            (Tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || Tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT) &&
            ::SetFileInformationByHandle(Link, FileDispositionInfo, &Gone, sizeof Gone);
  // The link is gone once its last handle is closed.
  ::CloseHandle(Link);
  return Ok && ::MoveFileExW(From.c_str(), To.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Closes the output; Made receives its new file's identity, Known whether
// it could be told.
bool CloseOutput(TOutputFile& Out, BY_HANDLE_FILE_INFORMATION& Made, bool& Known) {
  common::ReleaseOutput(Out.File);
  HANDLE H = ToHandle(Out.File);
  if (!Out.Temporary.empty())
    TakeBackForClose(H);
  Known = ::GetFileInformationByHandle(H, &Made) != 0;
  Out.File = NoFile;
  return ::CloseHandle(H) != 0;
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

namespace {

// CreateOutput, or with NewFileOnly CreateNewOutput.
bool MakeOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out, bool NewFileOnly) {
  Out = TOutputFile();
  Out.Path = Path;
  const std::wstring Name = Wide(Path);
  // The looks at the name decide what to refuse, never where the bytes go:
  // a device (say NUL) is written once the open has shown one, anything else
  // goes to a file of its own that a move puts under the name.
  HANDLE H = OpenForFacts(Name);
  if (H != INVALID_HANDLE_VALUE) {
    const DWORD Type = ::GetFileType(H);
    const bool IsKeep = Keep != NoFile && SameFile(H, ToHandle(Keep));
    ::CloseHandle(H);
    if (IsKeep || (Type != FILE_TYPE_DISK && (Type != FILE_TYPE_CHAR || NewFileOnly))) {
      ::SetLastError(IsKeep ? ERROR_SUCCESS : ERROR_BAD_FILE_TYPE);
      return false;
    }
    if (Type == FILE_TYPE_CHAR) {
      HANDLE Device = ::CreateFileW(Name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
      if (Device == INVALID_HANDLE_VALUE)
        return false;
      if (::GetFileType(Device) == FILE_TYPE_CHAR) {
        Out.File = ToFile(Device);
        return true;
      }
      ::CloseHandle(Device);  // no longer a device: it is replaced as a file is
    }
  }
  // A folder, or a read-only file, under the name itself is refused; a
  // link is replaced.
  const DWORD Attributes = ::GetFileAttributesW(Name.c_str());
  const bool Link = Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    (!(Attributes & FILE_ATTRIBUTE_DIRECTORY) || IsFolderLink(Name));
  if (Attributes != INVALID_FILE_ATTRIBUTES && !Link &&
      (Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
    ::SetLastError(Attributes & FILE_ATTRIBUTE_DIRECTORY ? FolderError : ERROR_ACCESS_DENIED);
    return false;
  }
  std::wstring Temporary;
  {
    const TMaking Held;  // until the handler knows the file
    Out.File = ToFile(MakeBeside(Path, Temporary));
    if (Out.File != NoFile)
      NoteForClose(ToHandle(Out.File));
  }
  if (Out.File == NoFile)
    return false;
  Out.Temporary = Narrow(Temporary);
  common::HoldOutput(Out);
  return true;
}

}  // namespace

bool CreateOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out) {
  return MakeOutput(Path, Keep, Out, false);
}

bool CreateNewOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out) {
  return MakeOutput(Path, Keep, Out, true);
}

bool CreateReportOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out,
                        const std::function<void()>&) {
  // A pipe under the name (\\.\pipe\...) is written as it is; devices and
  // files as CreateOutput has them. The open of a pipe never waits: one with
  // no free instance fails.
  const std::wstring Name = Wide(Path);
  HANDLE H = OpenForFacts(Name);
  const bool Pipe = H != INVALID_HANDLE_VALUE && ::GetFileType(H) == FILE_TYPE_PIPE;
  if (H != INVALID_HANDLE_VALUE)
    ::CloseHandle(H);
  if (!Pipe)
    return CreateOutput(Path, Keep, Out);
  Out = TOutputFile();
  Out.Path = Path;
  HANDLE Stream = ::CreateFileW(Name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Stream == INVALID_HANDLE_VALUE)
    return false;
  Out.File = ToFile(Stream);
  return true;
}

bool CommitOutput(TOutputFile& Out, FileHandle Keep) {
  BY_HANDLE_FILE_INFORMATION Made;
  bool Known = false;
  const bool Closed = CloseOutput(Out, Made, Known);
  if (Out.Temporary.empty())
    return Closed;
  const std::wstring Temporary = Wide(Out.Temporary), Name = Wide(Out.Path);
  Out.Temporary.clear();
  // The firmware put under the name meanwhile keeps that name.
  if (Closed && !LeadsToKeep(Name, Keep) && MoveOver(Temporary, Name))
    return true;
  if (Known)
    RemoveMade(Temporary, Made);
  return false;
}

void DiscardOutput(TOutputFile& Out) {
  BY_HANDLE_FILE_INFORMATION Made;
  bool Known = false;
  CloseOutput(Out, Made, Known);
  if (Known && !Out.Temporary.empty())
    RemoveMade(Wide(Out.Temporary), Made);
  Out.Temporary.clear();
}

bool WriteAll(FileHandle File, const void* Data, size_t Count) {
  return WriteHandle(ToHandle(File), static_cast<const char*>(Data), Count);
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
      *Cause = FailureCause();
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
      *Cause = FailureCause();
    return Names;
  }
  common::SortAsListing(Names);
  return Names;
}

}  // namespace os
