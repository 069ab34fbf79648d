// durnel's console on Linux and other POSIX systems: one unbuffered write
// per line or fragment, so each fragment reaches the user at once.
#include "ConvConsole.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "ConvOutputFile.h"
#include "ConvPosix.h"

namespace convos {

using namespace platform;

namespace {

bool WriteFd(int Fd, const char* Data, size_t Count) {
  while (Count > 0) {
    ssize_t Done = ::write(Fd, Data, Count);
    if (Done < 0 && errno == EINTR)
      continue;
    if (Done <= 0)
      return false;
    Data += Done;
    Count -= static_cast<size_t>(Done);
  }
  return true;
}

}  // namespace

void InitConsole() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  RemoveNewFileOnInterrupt();
}

bool WriteStandardOutput(const char* Data, size_t Count, std::string& Cause) {
  Cause.clear();
  if (WriteFd(STDOUT_FILENO, Data, Count))
    return true;
  Cause = CauseOf(errno);
  return false;
}

bool WriteStandardError(const char* Data, size_t Count) {
  return WriteFd(STDERR_FILENO, Data, Count);
}

std::string_view PlatformLineEnd() { return "\n"; }

bool BothStreamsAreTerminals() {
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

bool ReadStandardInput(char& C) {
  for (;;) {
    ssize_t Got = ::read(STDIN_FILENO, &C, 1);
    if (Got < 0 && errno == EINTR)
      continue;
    return Got == 1;
  }
}

}  // namespace convos
