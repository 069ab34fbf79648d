// The removal of the new files of the outputs still open at a signal that
// ends the program, for Linux and other POSIX systems.
#include "OutputSignalsPosix.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "OsPosix.h"
#include "OutputFile.h"

namespace os {

namespace {

// The new files a signal that ends the program removes: their names, copied
// as C strings when they are noted (NoteForSignal), and their identities. Only the
// file noted goes, and only while its name still leads to it. The handler
// uses async-signal-safe calls only.
struct TSignalFile {
  volatile sig_atomic_t Set = 0;
  int File = -1;  // emptied when the name cannot go (a file written in place)
  int Folder = AT_FDCWD;  // the folder Name is in
  const char* Name = nullptr;
  dev_t Device = 0;
  ino_t Index = 0;
};
TSignalFile SignalFiles[4];

extern "C" void RemoveAndEnd(int Signal) {
  const int Cause = errno;
  for (TSignalFile& F : SignalFiles) {
    struct stat Now;
    if (F.Set && ::fstatat(F.Folder, F.Name, &Now, AT_SYMLINK_NOFOLLOW) == 0 && Now.st_dev == F.Device &&
        Now.st_ino == F.Index && ::unlinkat(F.Folder, F.Name, 0) != 0)
      if (::ftruncate(F.File, 0) != 0) {}  // a failure leaves nothing else to try
  }
  errno = Cause;
  // The default action ends the program, with the signal's exit status.
  ::signal(Signal, SIG_DFL);
  ::raise(Signal);
}

}  // namespace

posix::TSignalsHeld::TSignalsHeld() {
  sigset_t Set;
  sigemptyset(&Set);
  for (int Signal : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&Set, Signal);
  Held = ::sigprocmask(SIG_BLOCK, &Set, &Before) == 0;
}

void posix::TSignalsHeld::Release() {
  const int Cause = errno;
  if (Held)
    ::sigprocmask(SIG_SETMASK, &Before, nullptr);
  Held = false;
  errno = Cause;
}

void posix::NoteForSignal(int Fd, int Folder, const std::string& Name) {
  struct stat St;
  if (::fstat(Fd, &St) != 0)
    return;
  for (TSignalFile& F : SignalFiles) {
    if (F.Set)
      continue;
    char* Copy = ::strdup(Folder >= 0 ? LastPart(Name) : Name.c_str());
    if (!Copy)
      return;
    std::free(const_cast<char*>(F.Name));
    F.Name = Copy;
    F.File = Fd;
    F.Folder = Folder >= 0 ? Folder : AT_FDCWD;
    F.Device = St.st_dev;
    F.Index = St.st_ino;
    F.Set = 1;
    return;
  }
}

void posix::TakeBackNote(const struct stat& Made) {
  for (TSignalFile& F : SignalFiles) {
    if (F.Set && F.Device == Made.st_dev && F.Index == Made.st_ino)
      F.Set = 0;
  }
}

void RemoveOutputsOnSignals() {
  for (int Signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction Old, New = {};
    if (::sigaction(Signal, nullptr, &Old) != 0 || Old.sa_handler == SIG_IGN)
      continue;
    New.sa_handler = RemoveAndEnd;
    sigfillset(&New.sa_mask);
    ::sigaction(Signal, &New, nullptr);
  }
}

}  // namespace os
