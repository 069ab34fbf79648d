// The removal of the new files of the outputs still open at a console's
// Ctrl-C, Ctrl-Break or close, for Windows.
#include "OutputSignalsWin32.h"

#include "OutputFile.h"

namespace os {

namespace {

// The new files a console's Ctrl-C, Ctrl-Break or close removes: the
// handles of those still open, each marked there for deletion (which comes
// with the end of the program), so that only the file this run made goes.
// The handler runs in a thread of its own: a handle is taken from its slot
// by one side only, and a close that finds its handle taken waits for the
// end the handler has begun, so the handle is never used once closed.
PVOID volatile ClosingFiles[4] = {};
volatile LONG Ending = 0;

// Set while a new file is being made and noted: a handler that has begun
// waits for the note, so that the file goes with the program; a file about
// to be made once the handler has begun is never made.
volatile LONG Making = 0;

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

}  // namespace

win32::TMaking::TMaking() {
  ::InterlockedExchange(&Making, 1);
  if (::InterlockedCompareExchange(&Ending, 0, 0)) {
    ::InterlockedExchange(&Making, 0);
    ::Sleep(INFINITE);  // the handler ends the program
  }
}

win32::TMaking::~TMaking() { ::InterlockedExchange(&Making, 0); }

void win32::NoteForClose(HANDLE H) {
  for (PVOID volatile& Slot : ClosingFiles) {
    if (!::InterlockedCompareExchangePointer(&Slot, H, nullptr))
      return;
  }
}

void win32::TakeBackForClose(HANDLE H) {
  for (PVOID volatile& Slot : ClosingFiles) {
    if (::InterlockedCompareExchangePointer(&Slot, nullptr, H) == H)
      return;
  }
  if (::InterlockedCompareExchange(&Ending, 0, 0))
    ::Sleep(INFINITE);
}

void RemoveOutputsOnSignals() { ::SetConsoleCtrlHandler(RemoveOnClose, TRUE); }

}  // namespace os
