// What the Windows files of the checker's OS layer (OsLayerWin32.cpp,
// ConsoleWin32.cpp, OutputFileWin32.cpp) share: UTF-8 and UTF-16 texts,
// handles as FileHandle, a whole write, file identities and the causes of
// failures. Included by those files only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <windows.h>

#include "OsLayer.h"

namespace os::win32 {

/// Text (UTF-8) as UTF-16, for the wide functions of the system, and back:
/// a name's every unit, a surrogate with no partner too, travels unchanged
/// (common::Utf16OfName, common::NameOfUtf16).
std::wstring Wide(std::string_view Text);
std::string Narrow(std::wstring_view Text);

/// Text (UTF-8) as valid UTF-16 for a console window: a surrogate with no
/// partner in a name shows as U+FFFD.
std::wstring WideForDisplay(std::string_view Text);

/// Kernel handles fit in 32 bits (the system keeps them so for 32-bit
/// programs), so a handle travels as the signed 32-bit FileHandle.
inline FileHandle ToFile(HANDLE H) { return H == INVALID_HANDLE_VALUE ? NoFile : ::HandleToLong(H); }
inline HANDLE ToHandle(FileHandle File) { return ::LongToHandle(File); }

/// Writes all of Data; false when a write fails or writes nothing.
bool WriteHandle(HANDLE H, const char* Data, size_t Count);

/// Where the file-name part of Path begins: after its last separator.
size_t NameStart(const std::string& Path);

/// The last error of a folder opened as a file
/// (ERROR_DIRECTORY_NOT_SUPPORTED, which not every SDK names).
inline constexpr DWORD FolderError = 336;

/// The path the open file H opens as, links resolved; "" where the system
/// gives none.
std::string FinalPathOf(HANDLE H);

/// True when A and B may be one file, for the file an output must never
/// replace (the firmware, the console's file): one volume and index (a hard
/// link to the firmware is the firmware here), or one final path (a file
/// system whose index is 0 for every file), or, where a handle tells no
/// file information (wine's redirected standard output), one file id. Two
/// files that cannot be told apart are taken as one, the one kept.
bool SameFile(HANDLE A, HANDLE B);

/// The cause of the system error Code in the C library's words ("No such
/// file or directory"), a fixed English text whatever the system's
/// language; "" for ERROR_SUCCESS, "system error N" for one without a text.
std::string CauseOfError(DWORD Code);

/// Sets *Cause, where given, to the cause of the last error; false, for the
/// failure it goes with.
bool FailWithLastError(std::string* Cause);

}  // namespace os::win32
