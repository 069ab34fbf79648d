// The checker's console primitives for Windows: bytes written as they are
// (WriteFile, no text-mode translation), so each line ends in exactly CR LF;
// a console window gets the text as valid UTF-16 so that it shows the file
// names right (a unit of a name that is no character as U+FFFD). Console
// output is written at once.
#include "Console.h"

#include <windows.h>

#include "ConsolePlatform.h"
#include "OsWin32.h"

namespace os {

namespace {

using namespace win32;

bool WriteConsoleText(HANDLE H, std::string_view Text) {
  DWORD Mode;
  if (!::GetConsoleMode(H, &Mode))
    return WriteHandle(H, Text.data(), Text.size());
  std::wstring W = WideForDisplay(Text);
  const wchar_t* Data = W.data();
  size_t Count = W.size();
  while (Count > 0) {
    DWORD Part = Count > 16384 ? 16384 : static_cast<DWORD>(Count);
    DWORD Done = 0;
    if (!::WriteConsoleW(H, Data, Part, &Done, nullptr) || Done == 0)
      return false;
    Data += Done;
    Count -= Done;
  }
  return true;
}

}  // namespace

// A path on a drive without a disk must fail like any other open, not
// stop the run with a message box.
void InitConsole() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  common::GatherConsoleOutput(false);
}

bool common::WriteStandardOutput(std::string_view Text, std::string& Reason) {
  HANDLE Out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (Out != nullptr && Out != INVALID_HANDLE_VALUE && WriteConsoleText(Out, Text))
    return true;
  Reason = "cannot write to standard output: system error " + std::to_string(::GetLastError());
  return false;
}

std::string_view common::PlatformLineEnd() { return "\r\n"; }

void common::WriteStandardErrorLine(std::string_view Text) {
  std::string Line(Text);
  Line.append(PlatformLineEnd());
  HANDLE Err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (Err != nullptr && Err != INVALID_HANDLE_VALUE)
    WriteConsoleText(Err, Line);
}

// A console handle, not _isatty, which is also true for a NUL device and,
// under wine, for a Linux /dev/null.
bool common::BothStreamsAreTerminals() {
  DWORD Mode;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &Mode) &&
         ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &Mode);
}

bool common::ReadStandardInput(char& C) {
  DWORD Done = 0;
  return ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &C, 1, &Done, nullptr) && Done == 1;
}

void common::EndProgram(int Status) { ::ExitProcess(static_cast<UINT>(Status)); }

}  // namespace os
