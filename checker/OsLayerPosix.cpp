// The checker's operating-system layer for Linux and other POSIX systems.
//
// Platform notions mapped here:
// - firmware "others may read and write": a plain read-only open;
// - patch "others may only read": a shared advisory lock (flock); a program
//   that holds an exclusive lock on the file makes the read fail;
// - RAW export "create or replace": a new file beside the RAW name, renamed
//   over it once complete (a device the name leads to is written as it is),
//   and a device and inode comparison with the firmware, which is never
//   replaced;
// - hidden files: names that begin with "."; there is no system attribute;
// - path separator: "/" only; there is no drive separator.
#include "OsLayer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "OsCommon.h"

namespace os {

namespace {

bool WriteFd(int Fd, const char* Data, size_t Count) {
  while (Count > 0) {
    ssize_t Done = ::write(Fd, Data, Count);
    if (Done < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (Done == 0)
      return false;
    Data += Done;
    Count -= static_cast<size_t>(Done);
  }
  return true;
}

// Files are opened non-blocking, so that a FIFO cannot hold the open; reads
// and writes then block as usual.
void ClearNonBlocking(int Fd) {
  int Flags = ::fcntl(Fd, F_GETFL);
  if (Flags >= 0)
    ::fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK);
}

// Set when the latest failure was a file that is no regular file (and no
// folder): no error code of the C library says that.
bool NotRegular = false;

// Set when the latest failure was a file that could only be written in
// place and has other hard links, which that write would change too; the
// cause in errno is why no new file could be made.
bool OtherLinks = false;
constexpr std::string_view OtherLinksText = " (the folder allows no new file, and the file has other hard links)";

// Opens the regular file Path with Flags, and St receives its status; -1
// for anything else. A FIFO or device must not block the open, so the open
// is non-blocking, and the flag stays set: for a regular file it changes
// nothing.
int OpenRegularNonBlocking(const std::string& Path, int Flags, struct stat& St) {
  int Fd = ::open(Path.c_str(), Flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0)
    return -1;
  if (::fstat(Fd, &St) != 0) {
    int Code = errno;
    ::close(Fd);
    errno = Code;
    return -1;
  }
  if (!S_ISREG(St.st_mode)) {
    ::close(Fd);
    errno = S_ISDIR(St.st_mode) ? EISDIR : 0;
    NotRegular = !S_ISDIR(St.st_mode);
    return -1;
  }
  return Fd;
}

// The same, with the file then made blocking like any other.
int OpenRegular(const std::string& Path, int Flags) {
  struct stat St;
  int Fd = OpenRegularNonBlocking(Path, Flags, St);
  if (Fd >= 0)
    ClearNonBlocking(Fd);
  return Fd;
}

}  // namespace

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

// Signals that end the program from outside (Ctrl-C, a kill, a closed
// terminal) remove the new files first. One that was ignored when the
// program started stays ignored.
void RemoveOnSignals() {
  for (int Signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction Old, New = {};
    if (::sigaction(Signal, nullptr, &Old) != 0 || Old.sa_handler == SIG_IGN)
      continue;
    New.sa_handler = RemoveAndEnd;
    sigfillset(&New.sa_mask);
    ::sigaction(Signal, &New, nullptr);
  }
}

}  // namespace

void InitConsole() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  RemoveOnSignals();
  common::GatherConsoleOutput(::isatty(STDOUT_FILENO) != 1);
}

bool common::WriteStandardOutput(std::string_view Text, std::string& Reason) {
  if (WriteFd(STDOUT_FILENO, Text.data(), Text.size()))
    return true;
  Reason = "cannot write to standard output: ";
  Reason += std::strerror(errno);
  return false;
}

std::string_view common::PlatformLineEnd() { return "\n"; }

void common::WriteStandardErrorLine(std::string_view Text) {
  std::string Line(Text);
  Line.append(PlatformLineEnd());
  WriteFd(STDERR_FILENO, Line.data(), Line.size());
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

std::string ExecutablePath() {
  std::string Path(4096, '\0');
  for (;;) {
    ssize_t Len = ::readlink("/proc/self/exe", Path.data(), Path.size());
    if (Len < 0)
      return "";
    if (static_cast<size_t>(Len) < Path.size()) {
      Path.resize(static_cast<size_t>(Len));
      return Path;
    }
    Path.resize(Path.size() * 2);
  }
}

std::vector<std::string> CommandLineArguments(int Argc, char** Argv) {
  std::vector<std::string> Args;
  for (int I = 1; I < Argc; ++I)
    Args.emplace_back(Argv[I]);
  return Args;
}

bool IsPathSeparator(char C) { return C == '/'; }

uint8_t* AllocateLargeBuffer(size_t Size) {
  void* Buffer = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Buffer == MAP_FAILED)
    return nullptr;
#ifdef MADV_HUGEPAGE
  // Fewer page faults and TLB misses for reads spread over many megabytes.
  ::madvise(Buffer, Size, MADV_HUGEPAGE);
#endif
  return static_cast<uint8_t*>(Buffer);
}

void ReleaseLargeBuffer(uint8_t* Buffer, size_t Size) {
  if (Buffer)
    ::munmap(Buffer, Size);
}

void PreferLargePages(void* Data, size_t Size) {
#ifdef MADV_HUGEPAGE
  // Below the size of one large page there is nothing to ask for.
  if (Size < (size_t(2) << 20))
    return;
  const uintptr_t Page = 4096;
  uintptr_t Begin = (reinterpret_cast<uintptr_t>(Data) + Page - 1) & ~(Page - 1);
  uintptr_t End = (reinterpret_cast<uintptr_t>(Data) + Size) & ~(Page - 1);
  if (End > Begin)
    ::madvise(reinterpret_cast<void*>(Begin), End - Begin, MADV_HUGEPAGE);
#else
  (void)Data;
  (void)Size;
#endif
}

void ClearFailure() {
  errno = 0;
  NotRegular = false;
  OtherLinks = false;
}

std::string FailureCause() {
  if (NotRegular)
    return "Not a regular file";
  if (OtherLinks)
    return std::string(std::strerror(errno)) + std::string(OtherLinksText);
  return errno == 0 ? std::string() : std::string(std::strerror(errno));
}

FileHandle OpenShared(const std::string& Path) { return OpenRegular(Path, O_RDONLY); }

int64_t FileSize(FileHandle File) {
  struct stat St;
  if (::fstat(File, &St) != 0)
    return -1;
  return static_cast<int64_t>(St.st_size);
}

size_t ReadAt(FileHandle File, uint64_t Offset, void* Buffer, size_t Count) {
  size_t Total = 0;
  char* Out = static_cast<char*>(Buffer);
  while (Total < Count) {
    ssize_t Done = ::pread(File, Out + Total, Count - Total, static_cast<off_t>(Offset + Total));
    if (Done < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (Done == 0)
      break;
    Total += static_cast<size_t>(Done);
  }
  return Total;
}

bool ReadWholeFile(const std::string& Path, std::string& Bytes) {
  Bytes.clear();
  struct stat St;
  int Fd = OpenRegularNonBlocking(Path, O_RDONLY, St);
  if (Fd < 0)
    return false;
  bool Ok = ::flock(Fd, LOCK_SH | LOCK_NB) == 0;
  try {
    // The first read asks for one byte more than the file holds: when it
    // brings exactly the size the file had, the end is met and no second
    // read is needed. A file that changed size meanwhile is read on until a
    // read gives nothing.
    const uint64_t Size = static_cast<uint64_t>(St.st_size);
    if (Ok && Size >= Bytes.max_size())
      throw std::bad_alloc();
    size_t Have = 0;
    size_t Room = static_cast<size_t>(Size) + 1;
    while (Ok) {
      Bytes.resize(Have + Room);
      ssize_t Done = ::read(Fd, Bytes.data() + Have, Room);
      if (Done < 0 && errno == EINTR)
        continue;
      if (Done < 0)
        Ok = false;
      if (Done <= 0)
        break;
      Have += static_cast<size_t>(Done);
      if (static_cast<size_t>(Done) < Room && Have == Size)
        break;
      Room = 65536;
    }
    Bytes.resize(Have);
  } catch (...) {
    ::close(Fd);
    throw;
  }
  ::close(Fd);
  return Ok;
}

namespace {

uint64_t Nanoseconds(const struct timespec& T) {
  return static_cast<uint64_t>(T.tv_sec) * 1000000000u + static_cast<uint64_t>(T.tv_nsec);
}

TFileStamp StampFrom(const struct stat& St) {
  return {static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino),
          static_cast<uint64_t>(St.st_size), Nanoseconds(St.st_mtim), Nanoseconds(St.st_ctim)};
}

bool SameFile(const struct stat& A, const struct stat& B) {
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// True when St is the open file Keep.
bool IsKeep(const struct stat& St, FileHandle Keep) {
  struct stat In;
  return Keep != NoFile && ::fstat(Keep, &In) == 0 && SameFile(St, In);
}

bool IsDevice(const struct stat& St) { return S_ISCHR(St.st_mode) || S_ISBLK(St.st_mode); }

// Opens the device Path leads to. What the open finds is looked at, not
// what the name led to before: when it is no device (a link put there
// since), Other is set, it is closed with nothing written, and -1 returned.
int OpenDevice(const std::string& Path, bool& Other) {
  Other = false;
  int Fd = ::open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat St;
  if (Fd >= 0 && (::fstat(Fd, &St) != 0 || !IsDevice(St))) {
    Other = true;
    ::close(Fd);
    return -1;
  }
  if (Fd >= 0)
    ClearNonBlocking(Fd);
  return Fd;
}

// The last part of Path, the name within its folder.
const char* LastPart(const std::string& Path) { return Path.c_str() + Path.rfind('/') + 1; }

// Makes a new empty file in the folder of Path; Name receives its name,
// which begins with a "." and so stays out of folder listings, and Dir the
// folder, held open: the file is named, renamed and removed within that
// folder, whatever a link or a rename on the path to it does meanwhile.
int MakeBeside(const std::string& Path, std::string& Name, int& Dir) {
  const std::string Folder = Path.substr(0, Path.rfind('/') + 1);
  // Without a descriptor to spare for the folder, the names are paths.
  Dir = ::open(Folder.empty() ? "." : Folder.c_str(), O_DIRECTORY | O_PATH | O_CLOEXEC);
  for (int Try = 0; Try < 100; ++Try) {
    struct timespec Now;
    ::clock_gettime(CLOCK_REALTIME, &Now);
    const std::string Tail = common::NewFileTail(static_cast<uint64_t>(::getpid()), Nanoseconds(Now));
    Name = Folder + Tail;
    int Fd = ::openat(Dir >= 0 ? Dir : AT_FDCWD, Dir >= 0 ? Tail.c_str() : Name.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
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

// Opens the existing regular file Path in place, for an output whose new
// file cannot be made for want of permission in the folder: only when the
// open, which follows no link, finds the very file Seen that was looked at,
// and that file has no other hard link (a copy elsewhere, a backup), whose
// content the write would change as well: such a file is refused, as it
// stands, with OtherLinks set. A file written in place is emptied and
// written as it is, so this way cannot keep the old file through a
// failure: a failed or ended export removes it by its identity, or, where
// the folder forbids that too, empties it, so that no part of an image
// stands under the name. The cause of the failure to make the new file
// stays.
int OpenInPlace(const std::string& Path, const struct stat& Seen) {
  const int Cause = errno;
  if (Seen.st_nlink > 1) {
    OtherLinks = true;
    return -1;
  }
  int Fd = ::open(Path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat St;
  const bool Known = Fd >= 0 && ::fstat(Fd, &St) == 0;
  OtherLinks = Known && St.st_nlink > 1;  // a link made since the look
  if (Fd >= 0 && (!Known || !S_ISREG(St.st_mode) || !SameFile(St, Seen) || OtherLinks ||
                  ::ftruncate(Fd, 0) != 0)) {
    ::close(Fd);
    Fd = -1;
  }
  if (Fd < 0)
    errno = Cause;
  else
    ClearNonBlocking(Fd);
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

// An output just closed: how the close went, and the name and identity of
// its new file ("" for a device), and whether that file is the name itself.
struct TClosedOutput {
  bool Closed = false;
  bool InPlace = false;
  std::string Temporary;
  struct stat Made = {};
  bool Known = false;
  int Folder = -1;  // the folder held open, or -1: the names are paths
};

TClosedOutput CloseOutput(TOutputFile& Out) {
  common::ReleaseOutput(Out.File);
  TClosedOutput C;
  C.Known = ::fstat(Out.File, &C.Made) == 0;
  C.Closed = ::close(Out.File) == 0;
  C.Temporary = std::move(Out.Temporary);
  C.InPlace = Out.InPlace;
  C.Folder = Out.Folder;
  Out.Folder = NoFile;
  Out.File = NoFile;
  Out.Temporary.clear();
  Out.InPlace = false;
  return C;
}

// Removes the new file of C, only while its name still leads to it: a file
// put under that name meanwhile stays.
// The cause of the failure that led here stays the cause.
void RemoveMadeNow(const TClosedOutput& C);

// Notes the new file Fd, named Name, for removal at a signal.
void NoteForSignal(int Fd, int Folder, const std::string& Name) {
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

// Takes back the note of the file Made: it has its name, or is gone.
void TakeBackNote(const struct stat& Made) {
  for (TSignalFile& F : SignalFiles) {
    if (F.Set && F.Device == Made.st_dev && F.Index == Made.st_ino)
      F.Set = 0;
  }
}

void RemoveMade(const TClosedOutput& C) {
  RemoveMadeNow(C);
  TakeBackNote(C.Made);
}

void RemoveMadeNow(const TClosedOutput& C) {
  const int Cause = errno;
  struct stat Now;
  const int Dir = C.Folder >= 0 ? C.Folder : AT_FDCWD;
  const char* Name = C.Folder >= 0 ? LastPart(C.Temporary) : C.Temporary.c_str();
  if (!C.Temporary.empty() && C.Known && ::fstatat(Dir, Name, &Now, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(Now, C.Made))
    ::unlinkat(Dir, Name, 0);
  if (C.Folder >= 0)
    ::close(C.Folder);
  errno = Cause;
}

}  // namespace

bool StampOfFile(FileHandle File, TFileStamp& Stamp) {
  struct stat St;
  if (::fstat(File, &St) != 0)
    return false;
  Stamp = StampFrom(St);
  return true;
}

bool StampOfPath(const std::string& Path, TFileStamp& Stamp) {
  struct stat St;
  if (::stat(Path.c_str(), &St) != 0)
    return false;
  Stamp = StampFrom(St);
  return true;
}

// A device and inode number tell one file from every other here.
bool KeyOfPath(const std::string& Path, TFileKey& Key) {
  struct stat St;
  if (::stat(Path.c_str(), &St) != 0)
    return false;
  common::TFileFacts Facts;
  Facts.Volume = static_cast<uint64_t>(St.st_dev);
  Facts.Index = static_cast<uint64_t>(St.st_ino);
  return common::MakeFileKey(Facts, Key);
}

bool IsConsoleFile(const std::string& Path) {
  struct stat Named, Console;
  if (::stat(Path.c_str(), &Named) != 0 || !S_ISREG(Named.st_mode))
    return false;
  for (int Fd : {STDOUT_FILENO, STDERR_FILENO})
    if (::fstat(Fd, &Console) == 0 && S_ISREG(Console.st_mode) &&
        Named.st_dev == Console.st_dev && Named.st_ino == Console.st_ino)
      return true;
  return false;
}

namespace {

// CreateOutput, or with NewFileOnly CreateNewOutput.
bool MakeOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out, bool NewFileOnly) {
  Out = TOutputFile();
  Out.Path = Path;
  // The looks at the name decide what to refuse; they decide nothing that
  // is written. The image goes to a device only once the open has shown one,
  // else to a file of its own, which a rename puts under the name: a link
  // swapped in meanwhile is replaced, never followed.
  struct stat Name, Target;
  const bool Named = ::lstat(Path.c_str(), &Name) == 0;
  if (!Named && errno != ENOENT)
    return false;
  bool Replace = !Named || S_ISLNK(Name.st_mode);
  if (Named && ::stat(Path.c_str(), &Target) == 0) {
    if (IsKeep(Target, Keep))
      return false;
    if (IsDevice(Target) && NewFileOnly) {
      errno = 0;
      NotRegular = true;
      return false;
    }
    if (IsDevice(Target)) {
      Out.File = OpenDevice(Path, Replace);
      // A name gone since it was looked at leaves nothing to refuse.
      if (Out.File == NoFile && !Replace && errno == ENOENT)
        Replace = true;
      else if (Out.File != NoFile || !Replace)
        return Out.File != NoFile;
    }
  }
  // A link (to a file, a folder or nothing) is replaced; a folder, a FIFO
  // or a file that cannot be written under the name itself is refused. A
  // file without any write permission bit is read-only for root too.
  if (!Replace && !S_ISREG(Name.st_mode)) {
    errno = S_ISDIR(Name.st_mode) ? EISDIR : 0;
    NotRegular = !S_ISDIR(Name.st_mode);
    return false;
  }
  if (!Replace && ::access(Path.c_str(), W_OK) != 0) {
    if (errno != ENOENT)
      return false;
    Replace = true;  // gone since it was looked at: nothing to refuse
  }
  if (!Replace && (Name.st_mode & 0222) == 0) {
    errno = EACCES;
    return false;
  }
  TSignalsHeld Held;
  Out.File = MakeBeside(Path, Out.Temporary, Out.Folder);
  if (Out.File != NoFile && !Replace)
    TakeOwnerAndMode(Out.File, Name);
  if (Out.File == NoFile && !Replace && !NewFileOnly && (errno == EACCES || errno == EPERM)) {
    Out.File = OpenInPlace(Path, Name);
    Out.Temporary = Path;
    Out.InPlace = true;
  }
  if (Out.File == NoFile)
    return false;
  NoteForSignal(Out.File, Out.Folder, Out.Temporary);
  Held.Release();
  common::HoldOutput(Out);
  return true;
}

}  // namespace

bool CreateOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out) {
  return MakeOutput(Path, Keep, Out, false);
}

bool CreateNewOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out) {
  return MakeOutput(Path, Keep, Out, true);
}

namespace {

bool IsStream(const struct stat& St) { return !S_ISREG(St.st_mode) && !S_ISDIR(St.st_mode); }

// Opens the stream or device Path leads to for writing, as it is; -1 with
// nothing written when it is none (any more). A FIFO without a reader
// fails the non-blocking open: Waiting is told, and the open waits.
int OpenStream(const std::string& Path, const std::function<void()>& Waiting) {
  struct stat St;
  if (::stat(Path.c_str(), &St) != 0 || !IsStream(St))
    return -1;
  int Fd = ::open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0 && errno == ENXIO && S_ISFIFO(St.st_mode)) {
    if (Waiting)
      Waiting();
    Fd = ::open(Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  } else if (Fd >= 0) {
    ClearNonBlocking(Fd);
  }
  if (Fd >= 0 && (::fstat(Fd, &St) != 0 || !IsStream(St))) {
    ::close(Fd);
    return -1;
  }
  return Fd;
}

}  // namespace

bool CreateReportOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out,
                        const std::function<void()>& Waiting) {
  Out = TOutputFile();
  Out.Path = Path;
  Out.File = OpenStream(Path, Waiting);
  if (Out.File != NoFile)
    return true;
  struct stat Name;
  if (::lstat(Path.c_str(), &Name) != 0 || !S_ISLNK(Name.st_mode))
    return CreateOutput(Path, Keep, Out);
  // A link to a file: the report takes the name it leads to; one that leads
  // nowhere is replaced, as an image's link is.
  char* Real = ::realpath(Path.c_str(), nullptr);
  if (!Real)
    return CreateOutput(Path, Keep, Out);
  const std::string Target = Real;
  std::free(Real);
  return CreateOutput(Target, Keep, Out);
}

bool CommitOutput(TOutputFile& Out, FileHandle Keep) {
  const TClosedOutput C = CloseOutput(Out);
  if (C.Temporary.empty())
    return C.Closed;
  if (C.InPlace && C.Closed) {
    TakeBackNote(C.Made);
    return true;
  }
  // The firmware put under the name meanwhile, by a link of its own, keeps
  // that name.
  struct stat Name;
  const int Dir = C.Folder >= 0 ? C.Folder : AT_FDCWD;
  const char* To = C.Folder >= 0 ? LastPart(Out.Path) : Out.Path.c_str();
  const char* From = C.Folder >= 0 ? LastPart(C.Temporary) : C.Temporary.c_str();
  const bool Free = !(::fstatat(Dir, To, &Name, AT_SYMLINK_NOFOLLOW) == 0 && IsKeep(Name, Keep));
  if (C.Closed && Free && !C.InPlace && ::renameat(Dir, From, Dir, To) == 0) {
    TakeBackNote(C.Made);
    if (C.Folder >= 0)
      ::close(C.Folder);
    return true;
  }
  RemoveMade(C);
  return false;
}

void DiscardOutput(TOutputFile& Out) {
  if (Out.InPlace && Out.File != NoFile) {
    const int Cause = errno;
    if (::ftruncate(Out.File, 0) != 0) {}  // a failure leaves nothing else to try
    errno = Cause;
  }
  RemoveMade(CloseOutput(Out));
}

bool WriteAll(FileHandle File, const void* Data, size_t Count) {
  return WriteFd(File, static_cast<const char*>(Data), Count);
}

bool CloseFile(FileHandle File) {
  return ::close(File) == 0;
}

namespace {

// True when the folder entry is a regular file or a link to one. The type
// the listing gives is trusted where it tells one; a link, or an entry of a
// file system that gives no type, is looked up.
bool IsRegularEntry(const std::string& Folder, const struct dirent& Entry) {
#ifdef DT_UNKNOWN
  if (Entry.d_type == DT_REG)
    return true;
  if (Entry.d_type != DT_UNKNOWN && Entry.d_type != DT_LNK)
    return false;
#endif
  struct stat St;
  std::string Full = Folder + Entry.d_name;
  return ::stat(Full.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

}  // namespace

std::string PathAsTaken(const std::string& Path) { return Path; }

bool IsFolder(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool PathExists(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0;
}

std::vector<std::string> ExpandPattern(const std::string& Arg) { return {Arg}; }

std::vector<std::string> ListFolder(const std::string& Folder, std::string_view Extension,
                                    std::string* Cause) {
  std::vector<std::string> Names;
  if (Cause)
    Cause->clear();
  DIR* Dir = ::opendir(Folder.empty() ? "." : Folder.c_str());
  if (!Dir) {
    if (Cause)
      *Cause = std::strerror(errno);
    return Names;
  }
  // readdir tells its end from a failure only by errno.
  for (errno = 0; struct dirent* Entry = ::readdir(Dir); errno = 0) {
    std::string_view Name = Entry->d_name;
    if (Name.empty() || Name[0] == '.' || Name.size() < Extension.size())
      continue;
    std::string_view Tail = Name.substr(Name.size() - Extension.size());
    bool Match = true;
    for (size_t I = 0; I < Tail.size() && Match; ++I) {
      char A = Tail[I], B = Extension[I];
      if (A >= 'A' && A <= 'Z')
        A = static_cast<char>(A - 'A' + 'a');
      if (B >= 'A' && B <= 'Z')
        B = static_cast<char>(B - 'A' + 'a');
      Match = A == B;
    }
    if (!Match)
      continue;
    if (!IsRegularEntry(Folder, *Entry))
      continue;
    Names.emplace_back(Name);
  }
  const int Code = errno;
  ::closedir(Dir);
  if (Code != 0) {
    Names.clear();
    if (Cause)
      *Cause = std::strerror(Code);
    return Names;
  }
  common::SortAsListing(Names);
  return Names;
}

}  // namespace os
