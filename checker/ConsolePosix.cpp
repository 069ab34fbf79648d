// The checker's console primitives for Linux and other POSIX systems:
// standard output and error written as they are, standard input read a byte
// at a time, and the signals of a closed pipe and a file-size limit made
// failed writes.
#include "Console.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "ConsolePlatform.h"
#include "OsPosix.h"

namespace os {

void InitConsole() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  common::GatherConsoleOutput(::isatty(STDOUT_FILENO) != 1);
}

bool common::WriteStandardOutput(std::string_view Text, std::string& Reason) {
  if (posix::WriteFd(STDOUT_FILENO, Text.data(), Text.size()))
    return true;
  Reason = "cannot write to standard output: ";
  Reason += std::strerror(errno);
  return false;
}

std::string_view common::PlatformLineEnd() { return "\n"; }

void common::WriteStandardErrorLine(std::string_view Text) {
  std::string Line(Text);
  Line.append(PlatformLineEnd());
  posix::WriteFd(STDERR_FILENO, Line.data(), Line.size());
}

bool common::BothStreamsAreTerminals() {
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

bool common::ReadStandardInput(char& C) {
  for (;;) {
    ssize_t Done = ::read(STDIN_FILENO, &C, 1);
    if (Done < 0 && errno == EINTR)
      continue;
    return Done == 1;
  }
}

void common::EndProgram(int Status) { ::_exit(Status); }

}  // namespace os
