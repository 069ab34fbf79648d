// The helpers that durnel's Windows files (ConvOsWin32.cpp,
// ConvConsoleWin32.cpp, ConvOutputFileWin32.cpp) share; for those files
// only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "ConvOs.h"

namespace convos::platform {

/// Text between UTF-8 and the UTF-16 of the wide functions.
std::wstring Wide(std::string_view Text);
std::string Narrow(std::wstring_view Text);

/// The last error of a folder opened as a file (ERROR_DIRECTORY_NOT_SUPPORTED,
/// which not every SDK names).
constexpr DWORD FolderError = 336;

/// The identity of the open file H; false when it cannot be told.
bool IdOf(HANDLE H, TFileId& Id);

/// One write request per slice of a file, each complete or a failure (a
/// write of fewer bytes than asked is a full disk). Runs of small slices are
/// gathered into one request.
bool WriteSlices(HANDLE H, const TSlice* Slices, size_t Count);

}  // namespace convos::platform
