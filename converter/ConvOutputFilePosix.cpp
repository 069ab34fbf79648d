// durnel's safe output on Linux and other POSIX systems: a new file beside
// the name that a rename puts over it once complete, the file written in
// place where the folder allows no new file, a device written as it is, and
// the new file removed by a signal that ends the program.
#include "ConvOutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>

#include "ConvPosix.h"

namespace convos {

using namespace platform;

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

// Holds back the signals whose handler removes the new files, from before
// a new file is made until the handler knows it: one that comes meanwhile
// waits, and ends the run only once the file can go with it.
class TSignalsHeld {
public:
  TSignalsHeld() {
    sigset_t Set;
    sigemptyset(&Set);
    for (int Signal : {SIGINT, SIGTERM, SIGHUP})
      sigaddset(&Set, Signal);
    Held = ::sigprocmask(SIG_BLOCK, &Set, &Before) == 0;
  }
  ~TSignalsHeld() { Release(); }
  TSignalsHeld(const TSignalsHeld&) = delete;
  TSignalsHeld& operator=(const TSignalsHeld&) = delete;

  /// Lets them come again; one that waits is handled now.
  void Release() {
    const int Cause = errno;
    if (Held)
      ::sigprocmask(SIG_SETMASK, &Before, nullptr);
    Held = false;
    errno = Cause;
  }

private:
  sigset_t Before;
  bool Held = false;
};

}  // namespace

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

namespace {

bool IsKeep(const struct stat& St, const TFileId& Keep) {
  return Keep.Known && static_cast<uint64_t>(St.st_dev) == Keep.Volume &&
         static_cast<uint64_t>(St.st_ino) == Keep.Index;
}

bool IsDevice(const struct stat& St) { return S_ISCHR(St.st_mode) || S_ISBLK(St.st_mode); }

// What the RAW name showed when it was looked at.
// File: nothing or a link under the name; Existing: a regular file.
enum class TSeen { Refused, Device, File, Existing };

// Refused, with nothing changed, when Path leads to Keep (by any name), or
// when the name itself is a folder, a FIFO or a file that cannot be
// written; Device when it leads to a device, which is written as it is;
// else File, for a new file beside it. A link (to a file, a folder or
// nothing) is no reason to refuse: the new file replaces it.
TSeen LookAtName(const std::string& Path, const TFileId& Keep, struct stat& Name) {
  struct stat Target;
  Name = {};
  if (::lstat(Path.c_str(), &Name) != 0) {
    if (errno != ENOENT)
      return TSeen::Refused;
    errno = 0;  // nothing there is no failure
    return TSeen::File;
  }
  const int Before = errno;
  if (::stat(Path.c_str(), &Target) == 0) {
    if (IsKeep(Target, Keep))
      return TSeen::Refused;
    if (IsDevice(Target))
      return TSeen::Device;
  }
  errno = Before;  // a link that leads nowhere is no failure either
  if (S_ISLNK(Name.st_mode))
    return TSeen::File;
  if (!S_ISREG(Name.st_mode)) {
    errno = S_ISDIR(Name.st_mode) ? EISDIR : 0;
    NotRegular = !S_ISDIR(Name.st_mode);
    return TSeen::Refused;
  }
  if (::access(Path.c_str(), W_OK) != 0) {
    if (errno != ENOENT)
      return TSeen::Refused;
    errno = 0;  // gone since it was looked at: nothing to refuse
    return TSeen::File;
  }
  // A file without any write permission bit is read-only for root too.
  if ((Name.st_mode & 0222) == 0) {
    errno = EACCES;
    return TSeen::Refused;
  }
  return TSeen::Existing;
}

// Opens the existing regular file Path in place, for a RAW file whose new
// file cannot be made for want of permission in the folder: only when the
// open, which follows no link, finds the very file Seen that was looked at,
// and that file has no other hard link (a copy elsewhere, a backup), whose
// content the write would change as well: such a file is refused, as it
// stands, with OtherLinks set. A file written in place is emptied and
// written as it is, so this way cannot keep the old file through a
// failure: a failed or ended conversion removes it by its identity, or,
// where the folder forbids that too, empties it, so that no part of an
// image stands under the name. The cause of the failure to make the new
// file stays.
// Truncate false: only a look whether the file can be opened so, and it is
// not emptied.
int OpenInPlace(const std::string& Path, const struct stat& Seen, bool Truncate = true) {
  const int Cause = errno;
  if (Seen.st_nlink > 1) {
    OtherLinks = true;
    return -1;
  }
  int Fd = ::open(Path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat St;
  const bool Known = Fd >= 0 && ::fstat(Fd, &St) == 0;
  OtherLinks = Known && St.st_nlink > 1;  // a link made since the look
  if (Fd >= 0 && (!Known || !S_ISREG(St.st_mode) || St.st_dev != Seen.st_dev || St.st_ino != Seen.st_ino ||
                  OtherLinks || (Truncate && ::ftruncate(Fd, 0) != 0) || !ClearNonBlocking(Fd))) {
    ::close(Fd);
    Fd = -1;
  }
  if (Fd < 0)
    errno = Cause;
  return Fd;
}

// Gives the new file Fd the permission bits of the file Seen it replaces,
// and its owner and group where the process may (else they stay its own).
// Hard links to the old file are not carried: they keep the old file.
void TakeOwnerAndMode(int Fd, const struct stat& Seen) {
  const int Cause = errno;
  if (::fchown(Fd, Seen.st_uid, Seen.st_gid) != 0 && ::fchown(Fd, static_cast<uid_t>(-1), Seen.st_gid) != 0) {
    // not the owner's to give: the new file stays this process's
  }
  ::fchmod(Fd, Seen.st_mode & 07777);
  errno = Cause;
}

// Opens the device Path leads to; -1 when it cannot be opened, and when
// what the open finds is no device (a link put there since the name was
// looked at), which sets Other and writes nothing.
int OpenDevice(const std::string& Path, bool& Other) {
  Other = false;
  const int Fd = ::open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0)
    return -1;
  struct stat St;
  const bool Known = ::fstat(Fd, &St) == 0;
  if (Known && IsDevice(St) && ClearNonBlocking(Fd))
    return Fd;
  Other = Known && !IsDevice(St);
  ::close(Fd);
  return -1;
}

// The last part of Path, the name within its folder.
const char* LastPart(const std::string& Path) { return Path.c_str() + Path.rfind('/') + 1; }

// Makes a new empty file in the folder of Path under a name of its own,
// which begins with a "." and so stays out of folder listings; Dir receives
// the folder, held open: the file is named, renamed and removed within that
// folder, whatever a link or a rename on the path to it does meanwhile.
int MakeBeside(const std::string& Path, std::string& Name, int& Dir) {
  const std::string Folder = Path.substr(0, Path.rfind('/') + 1);
  // Without a descriptor to spare for the folder, the names are paths.
  Dir = ::open(Folder.empty() ? "." : Folder.c_str(), O_DIRECTORY | O_PATH | O_CLOEXEC);
  static uint64_t Serial = 0;
  for (int Try = 0; Try < 100; ++Try) {
    struct timespec Now;
    ::clock_gettime(CLOCK_REALTIME, &Now);
    const uint64_t Mix = (static_cast<uint64_t>(::getpid()) << 24) ^
                         (static_cast<uint64_t>(Now.tv_sec) * 1000000000u + Now.tv_nsec) ^ (++Serial << 40);
    char Tail[32];
    std::snprintf(Tail, sizeof Tail, ".durnel-%012llx",
                  static_cast<unsigned long long>(Mix & 0xFFFFFFFFFFFFull));
    Name = Folder + Tail;
    int Fd = ::openat(Dir >= 0 ? Dir : AT_FDCWD, Dir >= 0 ? Tail : Name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (Fd >= 0)
      return Fd;
    if ((errno == EMFILE || errno == ENFILE) && Dir >= 0) {
      ::close(Dir);
      Dir = -1;
      continue;
    }
    if (errno != EEXIST)
      break;
  }
  const int Cause = errno;
  if (Dir >= 0)
    ::close(Dir);
  Dir = -1;
  errno = Cause;
  return -1;
}

bool WriteAndCheck(int Fd, const TSlice* Slices, size_t Count, const std::function<bool()>& Check) {
  return WriteSlices(Fd, Slices, Count) && (!Check || Check());
}

// The new file of a WriteNewFile call, from its making until it takes its
// name: removed when the call fails or an exception ends it, and by
// DiscardUnfinishedFile at a fatal end. Only that file goes, and only while
// its name still leads to it; the cause of the failure stays the cause.
class TMadeFile {
public:
  /// Dir: the folder of Name, held open (and closed here), or -1, where
  /// Name is a path.
  TMadeFile(const std::string& Name, int Fd, bool InPlace, int Dir)
      : Name(Name), Fd(Fd), InPlace(InPlace), Dir(Dir) {
    Identified = ::fstat(Fd, &Made) == 0;
    Current = this;
    if (Identified) {
      SignalFile = Fd;
      SignalFolder = At();
      SignalFileName = Own();
      SignalFileDevice = Made.st_dev;
      SignalFileIndex = Made.st_ino;
      SignalFileSet = 1;
    }
  }
  ~TMadeFile() {
    Remove();
    Current = nullptr;
    if (Dir >= 0)
      ::close(Dir);
  }

  /// The folder the names are in, for the *at calls.
  int At() const { return Dir >= 0 ? Dir : AT_FDCWD; }

  /// The file's name there, and Path's (the RAW name).
  const char* Own() const { return Dir >= 0 ? LastPart(Name) : Name.c_str(); }
  const char* Within(const std::string& Path) const { return Dir >= 0 ? LastPart(Path) : Path.c_str(); }
  TMadeFile(const TMadeFile&) = delete;
  TMadeFile& operator=(const TMadeFile&) = delete;

  /// Whether the file's identity could be told; without it nothing is ever
  /// removed, and nothing written.
  bool Known() const { return Identified; }

  /// Closes the file; false when the close reports an error.
  bool Close() { return Fd < 0 || ::close(std::exchange(Fd, -1)) == 0; }

  /// The file has taken its name: it stays.
  void Keep() {
    SignalFileSet = 0;
    Done = true;
  }

  void Remove() {
    if (std::exchange(Done, true))
      return;
    SignalFileSet = 0;
    const int Cause = errno;
    // A file written in place may be in a folder that forbids its removal:
    // it is emptied first, so no part of an image stays under the name.
    if (InPlace && Fd >= 0)
      if (::ftruncate(Fd, 0) != 0) {}  // a failure leaves nothing else to try
    Close();
    struct stat Now;
    if (Identified && ::fstatat(At(), Own(), &Now, AT_SYMLINK_NOFOLLOW) == 0 && Now.st_dev == Made.st_dev &&
        Now.st_ino == Made.st_ino)
      ::unlinkat(At(), Own(), 0);
    errno = Cause;
  }

  static TMadeFile* Current;

private:
  const std::string& Name;
  int Fd;
  bool InPlace;
  int Dir;
  struct stat Made = {};
  bool Identified = false;
  bool Done = false;
};

TMadeFile* TMadeFile::Current = nullptr;

}  // namespace

namespace {

// The look at Path's name before a write (LookAtName), and a device seen
// there opened as Device (else -1). Refused also when that device cannot be
// opened; a device gone since it was looked at leaves nothing to refuse,
// and neither does a name that no longer leads to one.
TSeen LookForWrite(const std::string& Path, const TFileId& Keep, struct stat& Old, int& Device) {
  Device = -1;
  const TSeen Seen = LookAtName(Path, Keep, Old);
  if (Seen != TSeen::Device)
    return Seen;
  bool Other = false;
  Device = OpenDevice(Path, Other);
  return Device < 0 && !Other && errno != ENOENT ? TSeen::Refused : Seen;
}

}  // namespace

bool WriteNewFile(const std::string& Path, const TFileId& Keep, const TSlice* Slices,
                  size_t Count, const std::function<bool()>& Check) {
  // The looks at the name decide what is refused, never where the bytes
  // go: a device is written only once the open has shown one, anything
  // else goes to a file of its own that a rename puts under the name once
  // it is complete. A link swapped in meanwhile is replaced, never
  // followed, and no part of an image ever stands under the name.
  struct stat Old;
  int Device = -1;
  const TSeen Seen = LookForWrite(Path, Keep, Old, Device);
  if (Seen == TSeen::Refused)
    return false;
  if (Device >= 0) {
    const bool Ok = WriteAndCheck(Device, Slices, Count, Check);
    return ::close(Device) == 0 && Ok;
  }
  std::string Made;
  int Dir = -1;
  TSignalsHeld Held;
  int Fd = MakeBeside(Path, Made, Dir);
  if (Fd >= 0 && Seen == TSeen::Existing)
    TakeOwnerAndMode(Fd, Old);
  const bool InPlace = Fd < 0 && Seen == TSeen::Existing && (errno == EACCES || errno == EPERM);
  if (InPlace) {
    Made = Path;
    Fd = OpenInPlace(Path, Old);
  }
  if (Fd < 0)
    return false;
  TMadeFile File(Made, Fd, InPlace, Dir);
  Held.Release();
  const bool Ok = File.Known() && WriteAndCheck(Fd, Slices, Count, Check);
  if (!Ok)
    File.Remove();
  const bool Closed = File.Close();
  // The input put under the name meanwhile, by a link of its own, keeps it.
  // Looking is no failure: the cause of one stays as it was.
  struct stat Name;
  const int Cause = errno;
  const bool Free =
      !(::fstatat(File.At(), File.Within(Path), &Name, AT_SYMLINK_NOFOLLOW) == 0 && IsKeep(Name, Keep));
  errno = Cause;
  if (Ok && Closed &&
      (InPlace || (Free && ::renameat(File.At(), File.Own(), File.At(), File.Within(Path)) == 0))) {
    File.Keep();
    return true;
  }
  return false;  // File removes the new file
}

bool CanWriteNewFile(const std::string& Path, const TFileId& Keep) {
  struct stat Old;
  int Device = -1;
  const TSeen Seen = LookForWrite(Path, Keep, Old, Device);
  if (Seen == TSeen::Refused)
    return false;
  if (Device >= 0) {
    ::close(Device);
    return true;
  }
  std::string Made;
  int Dir = -1;
  TSignalsHeld Held;
  const int Fd = MakeBeside(Path, Made, Dir);
  if (Fd >= 0) {
    TMadeFile File(Made, Fd, false, Dir);  // removes the file again
    Held.Release();
    return File.Known();
  }
  if (Seen != TSeen::Existing || (errno != EACCES && errno != EPERM))
    return false;
  const int InPlace = OpenInPlace(Path, Old, false);
  if (InPlace < 0)
    return false;
  ::close(InPlace);
  return true;
}

void DiscardUnfinishedFile() {
  if (TMadeFile::Current)
    TMadeFile::Current->Remove();
}

}  // namespace convos
