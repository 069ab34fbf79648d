// The files a run writes, for Windows: a new file beside the name for
// exclusive use (share mode 0), moved over the name once complete
// (MoveFileExW, which replaces a link itself, never what it leads to); a
// device such as NUL written as it is; the file identities compared with
// the firmware's first, which is never replaced; and the new files noted
// for removal at a console's Ctrl-C, Ctrl-Break or close
// (OutputSignalsWin32.cpp).
#include "OutputFile.h"

#include <windows.h>

#include "OsWin32.h"
#include "OutputFileCommon.h"
#include "OutputSignalsWin32.h"

namespace os {

namespace {

using namespace win32;

// Opens Path for its facts only: access 0 conflicts with no sharing.
HANDLE OpenForFacts(const std::wstring& Path) {
  return ::CreateFileW(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// True when the last part of Name is one of the names Windows keeps for a
// device in every folder (CON, AUX, LPT1, COM0, CONOUT$, ...; "CON.raw" too), which
// an open for facts alone cannot always show (CON with no console).
bool IsDeviceName(const std::wstring& Name) {
  size_t Start = Name.find_last_of(L"\\/");
  Start = Start != std::wstring::npos ? Start + 1 : Name.size() >= 2 && Name[1] == L':' ? 2 : 0;
  // Windows drops the extension, a ':' and the spaces before them.
  std::wstring Base = Name.substr(Start, Name.find_first_of(L".:", Start) - Start);
  while (!Base.empty() && Base.back() == L' ')
    Base.pop_back();
  for (wchar_t& C : Base)
    C = C >= L'a' && C <= L'z' ? static_cast<wchar_t>(C - L'a' + L'A') : C;
  for (const wchar_t* Device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (Base == Device)
      return true;
  // COM0 and LPT0 too, and the superscript digits 1, 2 and 3, which Windows
  // takes as the digits.
  const wchar_t Digit = Base.size() == 4 ? Base[3] : 0;
  return Base.size() == 4 && (Base.starts_with(L"COM") || Base.starts_with(L"LPT")) &&
         ((Digit >= L'0' && Digit <= L'9') || Digit == L'\u00B9' || Digit == L'\u00B2' || Digit == L'\u00B3');
}

// The looks at the name decide what to refuse, never where the bytes go:
// a device (say NUL) is written once the open has shown one, anything else
// goes to a file of its own that a move puts under the name. False when the
// output is refused, the last error telling why; true with Out.File set when
// a device under Name has been opened, else with nothing opened.
bool LookAtName(const std::wstring& Name, FileHandle Keep, bool NewFileOnly, TOutputFile& Out) {
  if (NewFileOnly && IsDeviceName(Name)) {
    ::SetLastError(ERROR_BAD_FILE_TYPE);
    return false;
  }
  HANDLE H = OpenForFacts(Name);
  if (H == INVALID_HANDLE_VALUE)
    return true;
  const DWORD Type = ::GetFileType(H);
  const bool IsKeep = Keep != NoFile && SameFile(H, ToHandle(Keep));
  ::CloseHandle(H);
  if (IsKeep || (Type != FILE_TYPE_DISK && (Type != FILE_TYPE_CHAR || NewFileOnly))) {
    ::SetLastError(IsKeep ? ERROR_SUCCESS : ERROR_BAD_FILE_TYPE);
    return false;
  }
  if (Type != FILE_TYPE_CHAR)
    return true;
  HANDLE Device = ::CreateFileW(Name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Device == INVALID_HANDLE_VALUE)
    return false;
  if (::GetFileType(Device) == FILE_TYPE_CHAR) {
    Out.File = ToFile(Device);
    return true;
  }
  ::CloseHandle(Device);  // no longer a device: it is replaced as a file is
  return true;
}

// A folder, or a read-only file, under the name itself is refused (false,
// the last error telling why); a link is replaced.
bool MayReplace(const std::wstring& Name) {
  const DWORD Attributes = ::GetFileAttributesW(Name.c_str());
  const bool Link = Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    (!(Attributes & FILE_ATTRIBUTE_DIRECTORY) || IsFolderLink(Name));
  if (Attributes != INVALID_FILE_ATTRIBUTES && !Link &&
      (Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
    ::SetLastError(Attributes & FILE_ATTRIBUTE_DIRECTORY ? FolderError : ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// CreateOutput, or with NewFileOnly CreateNewOutput. The cause is the last
// error of the call that failed, ERROR_SUCCESS where none did.
bool MakeOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out, bool NewFileOnly,
                std::string* Cause) {
  Out = TOutputFile();
  Out.Path = Path;
  ::SetLastError(ERROR_SUCCESS);
  const std::wstring Name = Wide(Path);
  if (!LookAtName(Name, Keep, NewFileOnly, Out))
    return FailWithLastError(Cause);
  if (Out.File != NoFile)
    return true;
  if (!MayReplace(Name))
    return FailWithLastError(Cause);
  std::wstring Temporary;
  {
    const TMaking Held;  // until the handler knows the file
    Out.File = ToFile(MakeBeside(Path, Temporary));
    if (Out.File != NoFile)
      NoteForClose(ToHandle(Out.File));
  }
  if (Out.File == NoFile)
    return FailWithLastError(Cause);
  Out.Temporary = Narrow(Temporary);
  common::HoldOutput(Out);
  return true;
}

}  // namespace

bool CreateOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out, std::string* Cause) {
  return MakeOutput(Path, Keep, Out, false, Cause);
}

bool CreateNewOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out, std::string* Cause) {
  return MakeOutput(Path, Keep, Out, true, Cause);
}

bool CreateReportOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out, std::string* Cause,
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
    return CreateOutput(Path, Keep, Out, Cause);
  Out = TOutputFile();
  Out.Path = Path;
  HANDLE Stream = ::CreateFileW(Name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Stream == INVALID_HANDLE_VALUE)
    return FailWithLastError(Cause);
  Out.File = ToFile(Stream);
  return true;
}

// The cause is the last error of the call that failed, ERROR_SUCCESS where
// none did (the name has come to lead to Keep).
bool CommitOutput(TOutputFile& Out, FileHandle Keep, std::string* Cause) {
  ::SetLastError(ERROR_SUCCESS);
  BY_HANDLE_FILE_INFORMATION Made;
  bool Known = false;
  const bool Closed = CloseOutput(Out, Made, Known);
  if (Out.Temporary.empty())
    return Closed || FailWithLastError(Cause);
  const std::wstring Temporary = Wide(Out.Temporary), Name = Wide(Out.Path);
  Out.Temporary.clear();
  // The firmware put under the name meanwhile keeps that name.
  if (Closed && !LeadsToKeep(Name, Keep) && MoveOver(Temporary, Name))
    return true;
  if (Known)
    RemoveMade(Temporary, Made);
  return FailWithLastError(Cause);
}

void DiscardOutput(TOutputFile& Out) {
  BY_HANDLE_FILE_INFORMATION Made;
  bool Known = false;
  CloseOutput(Out, Made, Known);
  if (Known && !Out.Temporary.empty())
    RemoveMade(Wide(Out.Temporary), Made);
  Out.Temporary.clear();
}

}  // namespace os
