// durnel's console on Windows: the bytes as they are (no text-mode
// translation, so each line ends in exactly CR LF), one write per line or
// fragment; a console window gets them as valid UTF-16.
#include "ConvConsole.h"

#include "ConvOutputFile.h"
#include "ConvWin32.h"

namespace convos {

using namespace platform;

namespace {

bool WriteHandle(HANDLE H, const char* Data, size_t Count) {
  DWORD Mode;
  if (::GetConsoleMode(H, &Mode)) {
    std::wstring W = DisplayWide(std::string_view(Data, Count));
    DWORD Done = 0;
    return W.empty() || (::WriteConsoleW(H, W.data(), static_cast<DWORD>(W.size()), &Done, nullptr) &&
                         Done == W.size());
  }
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

}  // namespace

// A path on a drive without a disk must fail like any other open, not
// stop the run with a message box.
void InitConsole() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  RemoveNewFileOnInterrupt();
}

bool WriteStandardOutput(const char* Data, size_t Count, std::string& Cause) {
  Cause.clear();
  HANDLE Out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (Out != nullptr && Out != INVALID_HANDLE_VALUE && WriteHandle(Out, Data, Count))
    return true;
  Cause = CauseOf(::GetLastError());
  return false;
}

bool WriteStandardError(const char* Data, size_t Count) {
  HANDLE Err = ::GetStdHandle(STD_ERROR_HANDLE);
  return Err != nullptr && Err != INVALID_HANDLE_VALUE && WriteHandle(Err, Data, Count);
}

std::string_view PlatformLineEnd() { return "\r\n"; }

// A console handle, not _isatty, which is also true for a NUL device and,
// under wine, for a Linux /dev/null.
bool BothStreamsAreTerminals() {
  DWORD Mode;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &Mode) &&
         ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &Mode);
}

// A pipe whose writer has gone, no standard input at all and any failed
// read end the input alike.
bool ReadStandardInput(char& C) {
  HANDLE In = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD Got = 0;
  return In != nullptr && In != INVALID_HANDLE_VALUE && ::ReadFile(In, &C, 1, &Got, nullptr) &&
         Got == 1;
}

}  // namespace convos
