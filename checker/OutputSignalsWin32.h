// The removal of the new files of the outputs at a console's Ctrl-C,
// Ctrl-Break or close, for the Windows output files: a handler that marks
// each file noted for deletion, and the making of a new file held against
// it. Included by OutputFileWin32.cpp only.
#pragma once

#include <windows.h>

namespace os::win32 {

/// Marks a new file as being made and noted, for its lifetime: a handler
/// that has begun waits for the note, so that the file goes with the
/// program; once the handler has begun, the program is ending, and the
/// making waits for that end (a file about to be made is never made).
class TMaking {
public:
  TMaking();
  ~TMaking();
  TMaking(const TMaking&) = delete;
  TMaking& operator=(const TMaking&) = delete;
};

/// Notes the new file H for removal at a console's close.
void NoteForClose(HANDLE H);

/// Takes back the note of H before it is closed; should the handler have
/// taken it already, waits for the end of the program it has begun.
void TakeBackForClose(HANDLE H);

}  // namespace os::win32
