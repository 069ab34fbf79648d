// durnel's operating-system layer for Windows: the command line, the input
// file, buffers, names and streams.
//
// Texts are 8-bit and hold UTF-8 (a name's unpaired surrogate as
// ConvUnits.h keeps it); paths become UTF-16 for the wide file
// functions, and the command line is taken from the wide one, split by the
// system's own rules. Error codes are the system's GetLastError values.
#include "ConvOs.h"

#include "ConvUnits.h"
#include "ConvWin32.h"  // windows.h, before shellapi.h

#include <shellapi.h>

#include <cstring>
#include <memory>
#include <new>

namespace convos {

namespace platform {

// A name keeps every 16-bit unit, paired or not (ConvUnits.h).
std::wstring Wide(std::string_view Text) {
  const std::u16string Units = UnitsOfText(Text);
  return std::wstring(Units.begin(), Units.end());
}

std::wstring DisplayWide(std::string_view Text) {
  const std::u16string Units = DisplayUnitsOfText(Text);
  return std::wstring(Units.begin(), Units.end());
}

std::string Narrow(std::wstring_view Text) { return TextOfUnits(std::u16string(Text.begin(), Text.end())); }

bool IdOf(HANDLE H, TFileId& Id) {
  BY_HANDLE_FILE_INFORMATION Info;
  if (!::GetFileInformationByHandle(H, &Info))
    return false;
  Id = {Info.dwVolumeSerialNumber,
        (static_cast<uint64_t>(Info.nFileIndexHigh) << 32) | Info.nFileIndexLow, true};
  return true;
}

// Fixed texts in the C library's words, so that a report reads the same in
// every language of the system.
std::string CauseOf(DWORD Code) {
  struct TCause {
    DWORD Code;
    const char* Text;
  };
  static constexpr TCause Causes[] = {
      {ERROR_FILE_NOT_FOUND, "No such file or directory"},
      {ERROR_PATH_NOT_FOUND, "No such file or directory"},
      {ERROR_INVALID_DRIVE, "No such file or directory"},
      {ERROR_BAD_NETPATH, "No such file or directory"},
      {ERROR_ACCESS_DENIED, "Permission denied"},
      {ERROR_SHARING_VIOLATION, "File is in use by another program"},
      {ERROR_LOCK_VIOLATION, "File is in use by another program"},
      {ERROR_BAD_FILE_TYPE, "Not a regular file"},
      {FolderError, "Is a directory"},
      {ERROR_DISK_FULL, "No space left on device"},
      {ERROR_HANDLE_DISK_FULL, "No space left on device"},
      {ERROR_WRITE_PROTECT, "Read-only file system"},
      {ERROR_NOT_READY, "No medium found"},
      {ERROR_INVALID_NAME, "Invalid argument"},
      {ERROR_FILENAME_EXCED_RANGE, "File name too long"},
      {ERROR_NOT_ENOUGH_MEMORY, "Cannot allocate memory"},
      {ERROR_OUTOFMEMORY, "Cannot allocate memory"},
  };
  if (Code == ERROR_SUCCESS)
    return "";
  for (const TCause& Cause : Causes)
    if (Cause.Code == Code)
      return Cause.Text;
  return "system error " + std::to_string(Code);
}

// One write request per slice of a file, each complete or a failure (a
// write of fewer bytes than asked is a full disk). Runs of small slices are
// gathered into one request.
bool WriteSlices(HANDLE H, const TSlice* Slices, size_t Count) {
  constexpr size_t GatherSize = 1 << 20;
  std::unique_ptr<uint8_t[]> Gathered;
  size_t Held = 0;
  auto WriteAll = [H](const uint8_t* Data, size_t Size) {
    if (Size > MAXDWORD)
      return false;
    DWORD Done = 0;
    return Size == 0 ||
           (::WriteFile(H, Data, static_cast<DWORD>(Size), &Done, nullptr) && Done == Size);
  };
  for (size_t I = 0; I < Count; ++I) {
    const TSlice& S = Slices[I];
    if (S.Count < GatherSize / 16) {
      if (!Gathered)
        Gathered.reset(new (std::nothrow) uint8_t[GatherSize]);
      if (Gathered) {
        if (Held + S.Count > GatherSize) {
          if (!WriteAll(Gathered.get(), Held))
            return false;
          Held = 0;
        }
        std::memcpy(Gathered.get() + Held, S.Data, S.Count);
        Held += S.Count;
        continue;
      }
    }
    if (!WriteAll(Gathered.get(), Held) || !WriteAll(S.Data, S.Count))
      return false;
    Held = 0;
  }
  return WriteAll(Gathered.get(), Held);
}

}  // namespace platform

using namespace platform;

namespace {

HANDLE ToHandle(FileHandle File) { return reinterpret_cast<HANDLE>(File); }

std::string ReportOf(DWORD Code) {
  switch (Code) {
  case ERROR_FILE_NOT_FOUND:
    return std::string(FileNotFoundText);
  case ERROR_PATH_NOT_FOUND:
    return std::string(InvalidFilenameText);
  case ERROR_TOO_MANY_OPEN_FILES:
    return std::string(TooManyFilesText);
  case ERROR_ACCESS_DENIED:
    return std::string(AccessDeniedText);
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
    return std::string(OutOfMemoryText);
  default:
    return IoError(static_cast<int>(Code));
  }
}

// The report of the system error Code, with Cause its cause.
std::string Failed(DWORD Code, std::string& Cause) {
  Cause = CauseOf(Code);
  return ReportOf(Code);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
  // The C runtime's argv is in the ANSI code page; the wide command line
  // keeps every character.
  std::vector<std::string> Args;
  int Count = 0;
  LPWSTR* Words = ::CommandLineToArgvW(::GetCommandLineW(), &Count);
  if (!Words)
    return Args;
  for (int I = 1; I < Count; ++I)
    if (Words[I][0] != L'\0')
      Args.push_back(Narrow(Words[I]));
  ::LocalFree(Words);
  return Args;
}

bool IsPathSeparator(char C) { return C == '\\' || C == '/' || C == ':'; }

namespace {

bool StampFrom(HANDLE H, TFileStamp& Stamp) {
  FILE_BASIC_INFO Times;
  LARGE_INTEGER Size;
  if (!IdOf(H, Stamp.Id) || !::GetFileSizeEx(H, &Size) ||
      !::GetFileInformationByHandleEx(H, FileBasicInfo, &Times, sizeof Times))
    return false;
  Stamp.Size = static_cast<uint64_t>(Size.QuadPart);
  Stamp.Written = static_cast<uint64_t>(Times.LastWriteTime.QuadPart);
  Stamp.Changed = static_cast<uint64_t>(Times.ChangeTime.QuadPart);
  return true;
}

}  // namespace

std::string OpenInput(const std::string& Path, FileHandle& File, TFileStamp& Stamp, std::string& Cause) {
  File = NoFile;
  Cause.clear();
  // A folder does not open without backup semantics: ERROR_ACCESS_DENIED.
  HANDLE H = ::CreateFileW(Wide(Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE)
    return Failed(::GetLastError(), Cause);
  // durnel reads files on a disk only, no pipe or device.
  if (::GetFileType(H) != FILE_TYPE_DISK) {
    ::CloseHandle(H);
    Cause = CauseOf(ERROR_BAD_FILE_TYPE);
    return std::string(AccessDeniedText);
  }
  if (!StampFrom(H, Stamp)) {
    const DWORD Code = ::GetLastError();
    ::CloseHandle(H);
    return Failed(Code, Cause);
  }
  File = reinterpret_cast<FileHandle>(H);
  return "";
}

std::string ReadAt(FileHandle File, uint64_t Offset, void* Buffer, size_t Count, size_t& Done,
                   std::string& Cause) {
  Done = 0;
  Cause.clear();
  char* Into = static_cast<char*>(Buffer);
  while (Done < Count) {
    size_t Left = Count - Done;
    DWORD Part = Left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(Left);
    OVERLAPPED At = {};
    uint64_t Pos = Offset + Done;
    At.Offset = static_cast<DWORD>(Pos);
    At.OffsetHigh = static_cast<DWORD>(Pos >> 32);
    DWORD Got = 0;
    if (!::ReadFile(ToHandle(File), Into + Done, Part, &Got, &At)) {
      DWORD Code = ::GetLastError();
      if (Code == ERROR_HANDLE_EOF)
        break;
      return Failed(Code, Cause);
    }
    if (Got == 0)
      break;
    Done += Got;
  }
  return "";
}

bool CloseFile(FileHandle File, std::string& Cause) {
  Cause.clear();
  if (::CloseHandle(ToHandle(File)))
    return true;
  Cause = CauseOf(::GetLastError());
  return false;
}

uint8_t* AllocateBuffer(size_t Size) {
  // Committed memory is made resident page by page as it is touched.
  return static_cast<uint8_t*>(
      ::VirtualAlloc(nullptr, Size == 0 ? 1 : Size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void ReleaseBuffer(uint8_t* Buffer, size_t) {
  if (Buffer)
    ::VirtualFree(Buffer, 0, MEM_RELEASE);
}

bool Unchanged(const std::string& Path, const TFileStamp& Stamp) {
  // Access 0 asks only for the file's facts and conflicts with no sharing.
  HANDLE H = ::CreateFileW(Wide(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE)
    return false;
  TFileStamp Now;
  const bool Same = StampFrom(H, Now) && Now.Id.Volume == Stamp.Id.Volume &&
                    Now.Id.Index == Stamp.Id.Index && Now.Size == Stamp.Size &&
                    Now.Written == Stamp.Written && Now.Changed == Stamp.Changed;
  ::CloseHandle(H);
  return Same;
}

// No views on Windows: durnel reads its input into memory there.
const uint8_t* MapView(FileHandle, uint64_t, size_t) { return nullptr; }

void UnmapView(const uint8_t*, size_t) {}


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

// The system's ordinal comparison without letter case is the one its file
// systems make of names.
bool SameNameAnyCase(const std::string& A, const std::string& B) {
  const std::wstring WA = Wide(A), WB = Wide(B);
  return ::CompareStringOrdinal(WA.c_str(), static_cast<int>(WA.size()), WB.c_str(), static_cast<int>(WB.size()),
                                TRUE) == CSTR_EQUAL;
}

bool IdOfPath(const std::string& Path, TFileId& Id) {
  HANDLE H = ::CreateFileW(Wide(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (H == INVALID_HANDLE_VALUE)
    return false;
  const bool Ok = IdOf(H, Id);
  ::CloseHandle(H);
  return Ok;
}

bool IsConsoleFile(const std::string& Path) {
  HANDLE H = ::CreateFileW(Wide(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (H == INVALID_HANDLE_VALUE)
    return false;
  TFileId Named, Out;
  bool Same = false;
  if (::GetFileType(H) == FILE_TYPE_DISK && IdOf(H, Named))
    for (DWORD Which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      HANDLE Console = ::GetStdHandle(Which);
      if (Console != nullptr && Console != INVALID_HANDLE_VALUE && ::GetFileType(Console) == FILE_TYPE_DISK &&
          IdOf(Console, Out) &&
          Out.Volume == Named.Volume && Out.Index == Named.Index)
        Same = true;
    }
  ::CloseHandle(H);
  return Same;
}

std::string FollowLinks(const std::string& Path) { return Path; }

bool IsStream(const std::string& Path) {
  HANDLE H = ::CreateFileW(Wide(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE)
    return false;
  const DWORD Type = ::GetFileType(H);
  ::CloseHandle(H);
  return Type == FILE_TYPE_PIPE || Type == FILE_TYPE_CHAR;
}

// The open of a pipe never waits: one with no free instance fails.
bool OpenStream(const std::string& Path, FileHandle& File, bool& Stream, std::string& Cause,
                const std::function<void()>&) {
  const std::wstring Name = Wide(Path);
  File = NoFile;
  Cause.clear();
  Stream = IsStream(Path);
  if (!Stream)
    return false;
  HANDLE Out = ::CreateFileW(Name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Out == INVALID_HANDLE_VALUE) {
    Cause = CauseOf(::GetLastError());
    return false;
  }
  File = reinterpret_cast<FileHandle>(Out);
  return true;
}

bool WriteAndClose(FileHandle File, const TSlice* Slices, size_t Count, std::string& Cause) {
  HANDLE Out = reinterpret_cast<HANDLE>(File);
  Cause.clear();
  const bool Ok = WriteSlices(Out, Slices, Count);
  if (!Ok)
    Cause = CauseOf(::GetLastError());
  if (::CloseHandle(Out))
    return Ok;
  if (Ok)
    Cause = CauseOf(::GetLastError());
  return false;
}

}  // namespace convos
