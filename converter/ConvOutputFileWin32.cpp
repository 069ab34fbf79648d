// durnel's safe output on Windows: a new file beside the name that a move
// puts over it once complete, a device written as it is; the new file
// noted for the console's Ctrl-C, Ctrl-Break or close
// (ConvInterruptWin32.cpp).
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
  HANDLE H = OpenToDelete(Name);
  if (H == INVALID_HANDLE_VALUE)
    return;
  TFileId Now;
  if (IdOf(H, Now) && Now.Volume == Made.Volume && Now.Index == Made.Index)
    DeleteByHandle(H);
  ::CloseHandle(H);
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

// Refused comes with the cause.
TSeen LookAtName(const std::wstring& Name, std::string& Cause) {
  HANDLE H = ::CreateFileW(Name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H != INVALID_HANDLE_VALUE) {
    const DWORD Type = ::GetFileType(H);
    ::CloseHandle(H);
    if (Type == FILE_TYPE_CHAR)
      return TSeen::Device;
    if (Type != FILE_TYPE_DISK) {
      Cause = CauseOf(ERROR_BAD_FILE_TYPE);
      return TSeen::Refused;
    }
  }
  const DWORD Attributes = ::GetFileAttributesW(Name.c_str());
  const bool Link = Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    (!(Attributes & FILE_ATTRIBUTE_DIRECTORY) || IsFolderLink(Name));
  const bool Kept = Attributes != INVALID_FILE_ATTRIBUTES && !Link &&
                    (Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
  // Nothing there, or a link, is no failure.
  if (!Kept)
    return TSeen::File;
  Cause = CauseOf((Attributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderError : ERROR_ACCESS_DENIED);
  return TSeen::Refused;
}

bool WriteAndCheck(HANDLE H, const TSlice* Slices, size_t Count, const std::function<bool()>& Check,
                   std::string& Cause) {
  if (!WriteSlices(H, Slices, Count)) {
    Cause = CauseOf(::GetLastError());
    return false;
  }
  return !Check || Check();
}

// Where a look saw a device under Name: the device opened for writing;
// INVALID_HANDLE_VALUE with Failed and the cause when it cannot be opened,
// and without when it is no longer a device (then it is replaced as a file
// is).
HANDLE OpenDevice(const std::wstring& Name, bool& Failed, std::string& Cause) {
  HANDLE Device = ::CreateFileW(Name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  Failed = Device == INVALID_HANDLE_VALUE;
  if (Failed)
    Cause = CauseOf(::GetLastError());
  if (Failed || ::GetFileType(Device) == FILE_TYPE_CHAR)
    return Device;
  ::CloseHandle(Device);
  return INVALID_HANDLE_VALUE;
}

// The look before a write to Path (Name, as the wide functions take it);
// false, with the cause where there is one, where it refuses. The same-file
// test comes first, through any link. A device seen there is opened as
// Device (else INVALID_HANDLE_VALUE).
bool LookForWrite(const std::string& Path, const std::wstring& Name, const TFileId& Keep, HANDLE& Device,
                  std::string& Cause) {
  Cause.clear();
  Device = INVALID_HANDLE_VALUE;
  if (LeadsTo(Path, Keep))
    return false;
  const TSeen Seen = LookAtName(Name, Cause);
  if (Seen != TSeen::Device)
    return Seen != TSeen::Refused;
  bool Failed = false;
  Device = OpenDevice(Name, Failed, Cause);
  return !Failed;
}

// Writes the device Device as it is and closes it.
bool WriteDevice(HANDLE Device, const TSlice* Slices, size_t Count, const std::function<bool()>& Check,
                 std::string& Cause) {
  const bool Ok = WriteAndCheck(Device, Slices, Count, Check, Cause);
  if (::CloseHandle(Device) || !Ok)
    return Ok;
  Cause = CauseOf(::GetLastError());
  return false;
}

// The new file of a WriteNewFile call, from its making until it takes its
// name: removed when the call fails or an exception ends it, and by
// DiscardUnfinishedFile at a fatal end. Only that file goes, and only while
// its name still leads to it.
class TMadeFile {
public:
  TMadeFile() = default;
  ~TMadeFile() {
    Remove();
    Close();
    if (Current == this)
      Current = nullptr;
  }
  TMadeFile(const TMadeFile&) = delete;
  TMadeFile& operator=(const TMadeFile&) = delete;

  /// Makes the new file beside Path (MakeBeside), noted for the console's
  /// close; false with the cause when it cannot be made, and when its
  /// identity cannot be told: without it nothing is ever removed, and
  /// nothing written.
  bool Make(const std::string& Path, std::string& Cause) {
    {
      const TMaking Held;  // until the handler knows the file
      H = MakeBeside(Path, Name);
      if (H == INVALID_HANDLE_VALUE) {
        Cause = CauseOf(::GetLastError());
        return false;
      }
      NoteForClose(H);
    }
    Current = this;
    if (!IdOf(H, Made)) {
      Cause = CauseOf(::GetLastError());
      return false;
    }
    Done = false;
    return true;
  }

  HANDLE Handle() const { return H; }
  const std::wstring& Own() const { return Name; }

  /// Closes the file; false, with the last error telling why, when the
  /// close reports an error.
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
    Close();
    RemoveMade(Name, Made);
  }

  static TMadeFile* Current;

private:
  std::wstring Name;
  HANDLE H = INVALID_HANDLE_VALUE;
  TFileId Made;
  bool Done = true;  // nothing to remove
};

TMadeFile* TMadeFile::Current = nullptr;

// Writes the slices into File, made for Path (Name), and moves it over the
// name: true once it has it. The input put under the name meanwhile keeps
// it. On a failure File removes the new file.
bool FillAndName(TMadeFile& File, const std::string& Path, const std::wstring& Name, const TFileId& Keep,
                 const TSlice* Slices, size_t Count, const std::function<bool()>& Check, std::string& Cause) {
  if (!WriteAndCheck(File.Handle(), Slices, Count, Check, Cause))
    return false;
  if (!File.Close()) {
    Cause = CauseOf(::GetLastError());
    return false;
  }
  if (LeadsTo(Path, Keep))
    return false;
  if (!MoveOver(File.Own(), Name)) {
    Cause = CauseOf(::GetLastError());
    return false;
  }
  File.Keep();
  return true;
}

}  // namespace

bool WriteNewFile(const std::string& Path, const TFileId& Keep, const TSlice* Slices, size_t Count,
                  std::string& Cause, const std::function<bool()>& Check) {
  // The looks at the name decide what is refused, never where the bytes
  // go: a device is written once the open has shown one, anything else goes
  // to a file of its own that a move puts under the name once it is
  // complete.
  const std::wstring Name = Wide(Path);
  HANDLE Device;
  if (!LookForWrite(Path, Name, Keep, Device, Cause))
    return false;
  if (Device != INVALID_HANDLE_VALUE)
    return WriteDevice(Device, Slices, Count, Check, Cause);
  TMadeFile File;
  return File.Make(Path, Cause) && FillAndName(File, Path, Name, Keep, Slices, Count, Check, Cause);
}

bool CanWriteNewFile(const std::string& Path, const TFileId& Keep, std::string& Cause) {
  HANDLE Device;
  if (!LookForWrite(Path, Wide(Path), Keep, Device, Cause))
    return false;
  if (Device != INVALID_HANDLE_VALUE) {
    ::CloseHandle(Device);
    return true;
  }
  TMadeFile File;  // removes the file again
  return File.Make(Path, Cause);
}

void DiscardUnfinishedFile() {
  if (TMadeFile::Current)
    TMadeFile::Current->Remove();
}

}  // namespace convos
