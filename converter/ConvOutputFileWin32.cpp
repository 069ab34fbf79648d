// durnel's safe output on Windows: a new file beside the name that a move
// puts over it once complete, a device written as it is, and the new file
// marked for deletion by a console's Ctrl-C, Ctrl-Break or close.
#include "ConvOutputFile.h"

#include <cstdio>
#include <utility>

#include "ConvWin32.h"

namespace convos {

using namespace platform;

namespace {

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

void RemoveNewFileOnInterrupt() { ::SetConsoleCtrlHandler(RemoveOnClose, TRUE); }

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

}  // namespace convos
