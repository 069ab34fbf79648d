// The helpers that durnel's Windows files (ConvOsWin32.cpp,
// ConvConsoleWin32.cpp, ConvOutputFileWin32.cpp, ConvInterruptWin32.cpp)
// share; for those files only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "ConvOs.h"

namespace convos::platform {

/// Text between UTF-8 and the UTF-16 of the wide functions; a name's every
/// unit, a surrogate with no partner too, travels unchanged (ConvUnits.h).
std::wstring Wide(std::string_view Text);
std::string Narrow(std::wstring_view Text);

/// Text as valid UTF-16 for a console window (a surrogate with no partner
/// as U+FFFD).
std::wstring DisplayWide(std::string_view Text);

/// The fixed English text, in the C library's words, of the system error
/// Code (see ConvOs.h); "" for ERROR_SUCCESS.
std::string CauseOf(DWORD Code);

/// The last error of a folder opened as a file (ERROR_DIRECTORY_NOT_SUPPORTED,
/// which not every SDK names).
constexpr DWORD FolderError = 336;

/// The identity of the open file H; false when it cannot be told.
bool IdOf(HANDLE H, TFileId& Id);

/// One write request per slice of a file, each complete or a failure (a
/// write of fewer bytes than asked is a full disk), the last error telling
/// why. Runs of small slices are gathered into one request.
bool WriteSlices(HANDLE H, const TSlice* Slices, size_t Count);

/// Marks, for its lifetime, that a new file is being made and noted: a
/// console handler that has begun waits for the note, so that the file
/// goes with the program; once the handler has begun, no file is made (the
/// program is ending).
class TMaking {
public:
  TMaking();
  ~TMaking();
  TMaking(const TMaking&) = delete;
  TMaking& operator=(const TMaking&) = delete;
};

/// Notes the new file H for removal at a console's close.
void NoteForClose(HANDLE H);

/// Takes back the note of H before it is closed.
void TakeBackForClose(HANDLE H);

}  // namespace convos::platform
