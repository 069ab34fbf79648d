// durnel's operating-system layer for Windows.
//
// Texts are 8-bit and hold UTF-8; paths become UTF-16 for the wide file
// functions, and the command line is taken from the wide one, split by the
// system's own rules. The console gets the bytes as they are (no text-mode
// translation, so each line ends in exactly CR LF), one write per line or
// fragment; a console window gets them as UTF-16. Error codes are the
// system's GetLastError values.
#include "ConvOs.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace convos {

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

HANDLE ToHandle(FileHandle File) { return reinterpret_cast<HANDLE>(File); }

bool WriteHandle(HANDLE H, const char* Data, size_t Count) {
  DWORD Mode;
  if (::GetConsoleMode(H, &Mode)) {
    std::wstring W = Wide(std::string_view(Data, Count));
    DWORD Done = 0;
    return W.empty() || (::WriteConsoleW(H, W.data(), static_cast<DWORD>(W.size()), &Done, nullptr) &&
                         Done == W.size());
  }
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

// The last error of a folder opened as a file (ERROR_DIRECTORY_NOT_SUPPORTED,
// which not every SDK names).
constexpr DWORD FolderError = 336;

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

bool IdOf(HANDLE H, TFileId& Id) {
  BY_HANDLE_FILE_INFORMATION Info;
  if (!::GetFileInformationByHandle(H, &Info))
    return false;
  Id = {Info.dwVolumeSerialNumber,
        (static_cast<uint64_t>(Info.nFileIndexHigh) << 32) | Info.nFileIndexLow, true};
  return true;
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

// True when Path names an existing file that is Keep.
bool LeadsTo(const std::string& Path, const TFileId& Keep) {
  if (!Keep.Known)
    return false;
  // Access 0 asks only for the file's facts and conflicts with no sharing.
  HANDLE H = ::CreateFileW(Wide(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE)
    return false;
  TFileId Id;
  bool Same = IdOf(H, Id) && Id.Volume == Keep.Volume && Id.Index == Keep.Index;
  ::CloseHandle(H);
  return Same;
}

}  // namespace

// A path on a drive without a disk must fail like any other open, not
// stop the run with a message box.
namespace {

// The new files a console's Ctrl-C, Ctrl-Break or close removes: the
// handles of those still open, each marked there for deletion (which comes
// with the end of the program), so that only the file this run made goes.
// The handler runs in a thread of its own: a handle is taken from its slot
// by one side only, and a close that finds its handle taken waits for the
// end the handler has begun, so the handle is never used once closed.
PVOID volatile ClosingFiles[1] = {};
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
}

bool WriteStandardOutput(const char* Data, size_t Count) {
  HANDLE Out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  return Out != nullptr && Out != INVALID_HANDLE_VALUE && WriteHandle(Out, Data, Count);
}

bool WriteStandardError(const char* Data, size_t Count) {
  HANDLE Err = ::GetStdHandle(STD_ERROR_HANDLE);
  return Err != nullptr && Err != INVALID_HANDLE_VALUE && WriteHandle(Err, Data, Count);
}

std::string_view PlatformLineEnd() { return "\r\n"; }

// A console handle, not _isatty, which is also true for a NUL device and,
// under wine, for a Linux /dev/null.
bool BothStreamsAreTerminals() {
  DWORD Mode;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &Mode) &&
         ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &Mode);
}

// A pipe whose writer has gone, no standard input at all and any failed
// read end the input alike.
bool ReadStandardInput(char& C) {
  HANDLE In = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD Got = 0;
  return In != nullptr && In != INVALID_HANDLE_VALUE && ::ReadFile(In, &C, 1, &Got, nullptr) &&
         Got == 1;
}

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

void ClearFailure() { ::SetLastError(ERROR_SUCCESS); }

// Fixed texts in the C library's words, so that a report reads the same in
// every language of the system.
std::string FailureCause() {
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
  const DWORD Code = ::GetLastError();
  if (Code == ERROR_SUCCESS)
    return "";
  for (const TCause& Cause : Causes)
    if (Cause.Code == Code)
      return Cause.Text;
  return "system error " + std::to_string(Code);
}

std::string OpenInput(const std::string& Path, FileHandle& File, TFileStamp& Stamp) {
  File = NoFile;
  // A folder does not open without backup semantics: ERROR_ACCESS_DENIED.
  HANDLE H = ::CreateFileW(Wide(Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE)
    return ReportOf(::GetLastError());
  // durnel reads files on a disk only, no pipe or device.
  if (::GetFileType(H) != FILE_TYPE_DISK) {
    ::CloseHandle(H);
    ::SetLastError(ERROR_BAD_FILE_TYPE);
    return std::string(AccessDeniedText);
  }
  if (!StampFrom(H, Stamp)) {
    DWORD Code = ::GetLastError();
    ::CloseHandle(H);
    return ReportOf(Code);
  }
  File = reinterpret_cast<FileHandle>(H);
  return "";
}

std::string ReadAt(FileHandle File, uint64_t Offset, void* Buffer, size_t Count, size_t& Done) {
  Done = 0;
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
      return ReportOf(Code);
    }
    if (Got == 0)
      break;
    Done += Got;
  }
  return "";
}

bool CloseFile(FileHandle File) { return ::CloseHandle(ToHandle(File)) != 0; }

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

namespace {

// Makes a new empty file in the folder of Path, others allowed to read it;
// Name receives its name.
HANDLE MakeBeside(const std::string& Path, std::wstring& Name) {
  size_t Cut = Path.size();
  while (Cut > 0 && !IsPathSeparator(Path[Cut - 1]))
    --Cut;
  static uint64_t Serial = 0;
  for (int Try = 0; Try < 100; ++Try) {
    LARGE_INTEGER Now;
    ::QueryPerformanceCounter(&Now);
    const uint64_t Mix = (static_cast<uint64_t>(::GetCurrentProcessId()) << 24) ^
                         static_cast<uint64_t>(Now.QuadPart) ^ (++Serial << 40);
    char Tail[32];
    std::snprintf(Tail, sizeof Tail, ".durnel-%012llx",
                  static_cast<unsigned long long>(Mix & 0xFFFFFFFFFFFFull));
    Name = Wide(Path.substr(0, Cut) + Tail);
    HANDLE H = ::CreateFileW(Name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (H != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
      return H;
  }
  return INVALID_HANDLE_VALUE;
}

// Opens Name for deletion: the link itself where Name is one, never what it
// leads to.
HANDLE OpenToDelete(const std::wstring& Name) {
  return ::CreateFileW(Name.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool DeleteByHandle(HANDLE H) {
  FILE_DISPOSITION_INFO Gone = {TRUE};
  return ::SetFileInformationByHandle(H, FileDispositionInfo, &Gone, sizeof Gone) != 0;
}

// Removes the file Name while it is still the file Made, so that a file
// put under that name meanwhile stays.
void RemoveMade(const std::wstring& Name, const TFileId& Made) {
  const DWORD Cause = ::GetLastError();  // stays the cause of the failure
  HANDLE H = OpenToDelete(Name);
  if (H != INVALID_HANDLE_VALUE) {
    TFileId Now;
    if (IdOf(H, Now) && Now.Volume == Made.Volume && Now.Index == Made.Index)
      DeleteByHandle(H);
    ::CloseHandle(H);
  }
  ::SetLastError(Cause);
}

// Takes the new file From to the name To, in place of what stands there. A
// file or a symbolic link to a file is replaced by the move itself; a
// symbolic link to a folder or a junction, which the move does not replace,
// is deleted as the link first. Other kinds of reparse point are files of
// their own and stay.
bool MoveOver(const std::wstring& From, const std::wstring& To) {
  if (::MoveFileExW(From.c_str(), To.c_str(), MOVEFILE_REPLACE_EXISTING))
    return true;
  const DWORD Attributes = ::GetFileAttributesW(To.c_str());
  if (Attributes == INVALID_FILE_ATTRIBUTES || !(Attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !(Attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  HANDLE Link = OpenToDelete(To);
  if (Link == INVALID_HANDLE_VALUE)
    return false;
  FILE_ATTRIBUTE_TAG_INFO Tag;
  const bool Ok = ::GetFileInformationByHandleEx(Link, FileAttributeTagInfo, &Tag, sizeof Tag) &&
                  (Tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || Tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT) &&
                  DeleteByHandle(Link);
  // The link is gone once its last handle is closed.
  ::CloseHandle(Link);
  return Ok && ::MoveFileExW(From.c_str(), To.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// What the name shows: a device (written as it is), something to refuse
// (a pipe, a folder, a read-only file), or room for a new file.
enum class TSeen { Refused, Device, File };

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

TSeen LookAtName(const std::wstring& Name) {
  HANDLE H = ::CreateFileW(Name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H != INVALID_HANDLE_VALUE) {
    const DWORD Type = ::GetFileType(H);
    ::CloseHandle(H);
    if (Type == FILE_TYPE_CHAR)
      return TSeen::Device;
    if (Type != FILE_TYPE_DISK) {
      ::SetLastError(ERROR_BAD_FILE_TYPE);
      return TSeen::Refused;
    }
  }
  const DWORD Attributes = ::GetFileAttributesW(Name.c_str());
  const bool Link = Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    (!(Attributes & FILE_ATTRIBUTE_DIRECTORY) || IsFolderLink(Name));
  const bool Kept = Attributes != INVALID_FILE_ATTRIBUTES && !Link &&
                    (Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
  // Nothing there, or a link, is no failure.
  ::SetLastError(!Kept ? ERROR_SUCCESS
                 : (Attributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderError
                                                           : ERROR_ACCESS_DENIED);
  return Kept ? TSeen::Refused : TSeen::File;
}

bool WriteAndCheck(HANDLE H, const TSlice* Slices, size_t Count, const std::function<bool()>& Check) {
  return WriteSlices(H, Slices, Count) && (!Check || Check());
}

}  // namespace

namespace {

// The new file of a WriteNewFile call, from its making until it takes its
// name: removed when the call fails or an exception ends it, and by
// DiscardUnfinishedFile at a fatal end. Only that file goes, and only while
// its name still leads to it.
class TMadeFile {
public:
  /// H is noted for the console's close by its maker already.
  TMadeFile(const std::wstring& Name, HANDLE H) : Name(Name), H(H) {
    Identified = IdOf(H, Made);
    Current = this;
  }
  ~TMadeFile() {
    Remove();
    Current = nullptr;
  }
  TMadeFile(const TMadeFile&) = delete;
  TMadeFile& operator=(const TMadeFile&) = delete;

  /// Whether the file's identity could be told; without it nothing is ever
  /// removed, and nothing written.
  bool Known() const { return Identified; }

  /// Closes the file; false when the close reports an error.
  bool Close() {
    if (H == INVALID_HANDLE_VALUE)
      return true;
    TakeBackForClose(H);
    return ::CloseHandle(std::exchange(H, INVALID_HANDLE_VALUE)) != 0;
  }

  /// The file has taken its name: it stays.
  void Keep() { Done = true; }

  void Remove() {
    if (std::exchange(Done, true))
      return;
    const DWORD Cause = ::GetLastError();
    Close();
    if (Identified)
      RemoveMade(Name, Made);
    ::SetLastError(Cause);
  }

  static TMadeFile* Current;

private:
  const std::wstring& Name;
  HANDLE H;
  TFileId Made;
  bool Identified = false;
  bool Done = false;
};

TMadeFile* TMadeFile::Current = nullptr;

// Where a look saw a device under Name: the device opened for writing;
// INVALID_HANDLE_VALUE with Failed when it cannot be opened, and without
// when it is no longer a device (then it is replaced as a file is).
HANDLE OpenDevice(const std::wstring& Name, bool& Failed) {
  HANDLE Device = ::CreateFileW(Name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  Failed = Device == INVALID_HANDLE_VALUE;
  if (Failed || ::GetFileType(Device) == FILE_TYPE_CHAR)
    return Device;
  ::CloseHandle(Device);
  return INVALID_HANDLE_VALUE;
}

// The new file beside Path (MakeBeside), noted for the console's close;
// INVALID_HANDLE_VALUE when it cannot be made.
HANDLE MakeNotedBeside(const std::string& Path, std::wstring& Made) {
  const TMaking Held;  // until the handler knows the file
  HANDLE H = MakeBeside(Path, Made);
  if (H != INVALID_HANDLE_VALUE)
    NoteForClose(H);
  return H;
}

}  // namespace

bool WriteNewFile(const std::string& Path, const TFileId& Keep, const TSlice* Slices,
                  size_t Count, const std::function<bool()>& Check) {
  // The same-file test comes first, through any link. The looks at the name
  // decide what is refused, never where the bytes go: a device is written
  // once the open has shown one, anything else goes to a file of its own
  // that a move puts under the name once it is complete.
  const std::wstring Name = Wide(Path);
  if (LeadsTo(Path, Keep))
    return false;
  const TSeen Seen = LookAtName(Name);
  if (Seen == TSeen::Refused)
    return false;
  if (Seen == TSeen::Device) {
    bool Failed = false;
    HANDLE Device = OpenDevice(Name, Failed);
    if (Failed)
      return false;
    if (Device != INVALID_HANDLE_VALUE) {
      const bool Ok = WriteAndCheck(Device, Slices, Count, Check);
      return ::CloseHandle(Device) && Ok;
    }
  }
  std::wstring Made;
  HANDLE H = MakeNotedBeside(Path, Made);
  if (H == INVALID_HANDLE_VALUE)
    return false;
  TMadeFile File(Made, H);
  const bool Ok = File.Known() && WriteAndCheck(H, Slices, Count, Check);
  const bool Closed = File.Close();
  // The input put under the name meanwhile keeps it.
  if (Ok && Closed && !LeadsTo(Path, Keep) && MoveOver(Made, Name)) {
    File.Keep();
    return true;
  }
  return false;  // File removes the new file
}

bool CanWriteNewFile(const std::string& Path, const TFileId& Keep) {
  const std::wstring Name = Wide(Path);
  if (LeadsTo(Path, Keep))
    return false;
  const TSeen Seen = LookAtName(Name);
  if (Seen == TSeen::Refused)
    return false;
  if (Seen == TSeen::Device) {
    bool Failed = false;
    HANDLE Device = OpenDevice(Name, Failed);
    if (Failed)
      return false;
    if (Device != INVALID_HANDLE_VALUE) {
      ::CloseHandle(Device);
      return true;
    }
  }
  std::wstring Made;
  HANDLE H = MakeNotedBeside(Path, Made);
  if (H == INVALID_HANDLE_VALUE)
    return false;
  TMadeFile File(Made, H);  // removes the file again
  return File.Known();
}

void DiscardUnfinishedFile() {
  if (TMadeFile::Current)
    TMadeFile::Current->Remove();
}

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
bool OpenStream(const std::string& Path, FileHandle& File, bool& Stream, const std::function<void()>&) {
  const std::wstring Name = Wide(Path);
  File = NoFile;
  Stream = IsStream(Path);
  if (!Stream)
    return false;
  HANDLE Out = ::CreateFileW(Name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Out == INVALID_HANDLE_VALUE)
    return false;
  File = reinterpret_cast<FileHandle>(Out);
  return true;
}

bool WriteAndClose(FileHandle File, const TSlice* Slices, size_t Count) {
  HANDLE Out = reinterpret_cast<HANDLE>(File);
  const bool Ok = WriteSlices(Out, Slices, Count);
  return ::CloseHandle(Out) && Ok;
}

}  // namespace convos
