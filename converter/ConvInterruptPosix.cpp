// durnel's removal of the new file when a signal ends the program (Ctrl-C,
// a kill, a closed terminal), on Linux and other POSIX systems.
#include "ConvOutputFile.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConvPosix.h"

namespace convos {

namespace {

// The new file a signal that ends the program removes: its name, kept as a
// C string before it is noted here, and its identity. Only that file goes,
// and only while its name still leads to it. The handler uses
// async-signal-safe calls only.
volatile sig_atomic_t SignalFileSet = 0;
int SignalFile = -1;  // emptied when the name cannot go (a file written in place)
int SignalFolder = AT_FDCWD;  // the folder SignalFileName is in
const char* SignalFileName = nullptr;
dev_t SignalFileDevice = 0;
ino_t SignalFileIndex = 0;

extern "C" void RemoveAndEnd(int Signal) {
  const int Cause = errno;
  struct stat Now;
  if (SignalFileSet && ::fstatat(SignalFolder, SignalFileName, &Now, AT_SYMLINK_NOFOLLOW) == 0 &&
      Now.st_dev == SignalFileDevice && Now.st_ino == SignalFileIndex &&
      ::unlinkat(SignalFolder, SignalFileName, 0) != 0)
    if (::ftruncate(SignalFile, 0) != 0) {}  // a failure leaves nothing else to try
  errno = Cause;
  // The default action ends the program, with the signal's exit status.
  ::signal(Signal, SIG_DFL);
  ::raise(Signal);
}

}  // namespace

namespace platform {

TSignalsHeld::TSignalsHeld() {
  sigset_t Set;
  sigemptyset(&Set);
  for (int Signal : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&Set, Signal);
  Held = ::sigprocmask(SIG_BLOCK, &Set, &Before) == 0;
}

TSignalsHeld::~TSignalsHeld() {
  if (Held)
    ::sigprocmask(SIG_SETMASK, &Before, nullptr);
}

void NoteForSignals(int Fd, int Folder, const char* Name, const struct stat& Made) {
  SignalFile = Fd;
  SignalFolder = Folder;
  SignalFileName = Name;
  SignalFileDevice = Made.st_dev;
  SignalFileIndex = Made.st_ino;
  SignalFileSet = 1;
}

void ForgetForSignals() { SignalFileSet = 0; }

}  // namespace platform

void RemoveNewFileOnInterrupt() {
  // Signals that end the program from outside (Ctrl-C, a kill, a closed
  // terminal) remove the new file first. One that was ignored when the
  // program started stays ignored.
  for (int Signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction Old, New = {};
    if (::sigaction(Signal, nullptr, &Old) != 0 || Old.sa_handler == SIG_IGN)
      continue;
    New.sa_handler = RemoveAndEnd;
    sigfillset(&New.sa_mask);
    ::sigaction(Signal, &New, nullptr);
  }
}

}  // namespace convos
