// What the Windows files of the checker's OS layer share (OsWin32.h).
#include "OsWin32.h"

#include <cstring>

#include "OsCommon.h"

namespace os {

// A name keeps every 16-bit unit, paired or not (OsCommon.h).
std::wstring win32::Wide(std::string_view Text) {
  const std::u16string Units = common::Utf16OfName(Text);
  return std::wstring(Units.begin(), Units.end());
}

std::wstring win32::WideForDisplay(std::string_view Text) {
  const std::u16string Units = common::Utf16ForDisplay(Text);
  return std::wstring(Units.begin(), Units.end());
}

std::string win32::Narrow(std::wstring_view Text) {
  return common::NameOfUtf16(std::u16string(Text.begin(), Text.end()));
}

bool win32::WriteHandle(HANDLE H, const char* Data, size_t Count) {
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

size_t win32::NameStart(const std::string& Path) {
  size_t Start = Path.size();
  while (Start > 0 && !IsPathSeparator(Path[Start - 1]))
    --Start;
  return Start;
}

// Fixed texts in the C library's words, so that a report reads the same in
// every language of the system.
std::string win32::CauseOfError(DWORD Code) {
  switch (Code) {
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
  case ERROR_BAD_DEV_TYPE:  // a device under a name a file was to take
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

bool win32::FailWithLastError(std::string* Cause) {
  if (Cause)
    *Cause = CauseOfError(::GetLastError());
  return false;
}

std::string win32::FinalPathOf(HANDLE H) {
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

namespace {

// The file ids of A and B. A handle that wine made of an inherited Unix
// descriptor (a redirected standard output) tells neither the file's
// information nor its final path, only this id, with volume serial 0: the
// same id with a volume of 0 on either side is taken as one file.
bool SameFileId(HANDLE A, HANDLE B) {
  FILE_ID_INFO IA, IB;
  if (!::GetFileInformationByHandleEx(A, FileIdInfo, &IA, sizeof IA) ||
      !::GetFileInformationByHandleEx(B, FileIdInfo, &IB, sizeof IB))
    return false;
  return std::memcmp(&IA.FileId, &IB.FileId, sizeof IA.FileId) == 0 &&
         (IA.VolumeSerialNumber == IB.VolumeSerialNumber || IA.VolumeSerialNumber == 0 ||
          IB.VolumeSerialNumber == 0);
}

}  // namespace

bool win32::SameFile(HANDLE A, HANDLE B) {
  BY_HANDLE_FILE_INFORMATION IA, IB;
  if (!::GetFileInformationByHandle(A, &IA) || !::GetFileInformationByHandle(B, &IB))
    return SameFileId(A, B);
  if (IA.dwVolumeSerialNumber == IB.dwVolumeSerialNumber && IA.nFileIndexHigh == IB.nFileIndexHigh &&
      IA.nFileIndexLow == IB.nFileIndexLow)
    return true;
  const std::string FinalA = FinalPathOf(A);
  return !FinalA.empty() && FinalA == FinalPathOf(B);
}

}  // namespace os
