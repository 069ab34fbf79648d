// durnel's operating-system layer for Linux and other POSIX systems.
//
// The console is written with one unbuffered write per line or fragment, so
// each fragment reaches the user at once. Error codes are errno values.
#include "ConvOs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace convos {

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

// Set when the input opened as something else than a regular file or a
// folder (a FIFO, a device): no error code of the C library says that.
bool NotRegular = false;

// Set when the RAW file could only be written in place and has other hard
// links, which that write would change too; errno keeps why no new file
// could be made beside it.
bool OtherLinks = false;
constexpr std::string_view OtherLinksText = " (the folder allows no new file, and the file has other hard links)";

std::string ReportOf(int Code) {
  switch (Code) {
  case ENOENT:
    return std::string(FileNotFoundText);
  case ENOTDIR:
    return std::string(InvalidFilenameText);
  case EMFILE:
  case ENFILE:
    return std::string(TooManyFilesText);
  case EACCES:
  case EPERM:
  case EISDIR:
    return std::string(AccessDeniedText);
  case ENOMEM:
    return std::string(OutOfMemoryText);
  default:
    return IoError(Code);
  }
}

// The folder part of Path as typed ("." when there is none).
std::string FolderOf(const std::string& Path) {
  size_t Slash = Path.find_last_of('/');
  if (Slash == std::string::npos)
    return ".";
  return Slash == 0 ? "/" : Path.substr(0, Slash);
}

// A missing file in an existing folder is "not found"; a missing folder on
// the way makes the name itself invalid.
std::string OpenReportOf(int Code, const std::string& Path) {
  if (Code == ENOENT) {
    struct stat St;
    std::string Folder = FolderOf(Path);
    if (::stat(Folder.c_str(), &St) != 0 || !S_ISDIR(St.st_mode))
      return std::string(InvalidFilenameText);
  }
  return ReportOf(Code);
}

// Writes the slices in order, a batch of them per request. A request may
// write less than asked (a signal, a full disk): the next one goes on from
// the byte where it stopped, and one that writes nothing is a failure.
bool WriteSlices(int Fd, const TSlice* Slices, size_t Count) {
#ifdef IOV_MAX
  constexpr size_t Batch = IOV_MAX < 1024 ? IOV_MAX : 1024;
#else
  constexpr size_t Batch = 16;
#endif
  struct iovec Vec[Batch];
  size_t Next = 0;  // first slice not written in full
  size_t Skip = 0;  // bytes of that slice already written
  for (;;) {
    while (Next < Count && Slices[Next].Count == Skip) {
      ++Next;
      Skip = 0;
    }
    if (Next == Count)
      return true;
    int Used = 0;
    for (size_t I = Next; I < Count && static_cast<size_t>(Used) < Batch; ++I) {
      size_t From = I == Next ? Skip : 0;
      if (Slices[I].Count == From)
        continue;
      Vec[Used].iov_base = const_cast<uint8_t*>(Slices[I].Data + From);
      Vec[Used].iov_len = Slices[I].Count - From;
      ++Used;
    }
    ssize_t Done = ::writev(Fd, Vec, Used);
    if (Done < 0 && errno == EINTR)
      continue;
    if (Done <= 0)
      return false;
    for (size_t Left = static_cast<size_t>(Done); Left > 0;) {
      size_t Part = std::min(Left, Slices[Next].Count - Skip);
      Skip += Part;
      Left -= Part;
      if (Skip == Slices[Next].Count) {
        ++Next;
        Skip = 0;
      }
    }
  }
}

bool ClearNonBlocking(int Fd) {
  int Flags = ::fcntl(Fd, F_GETFL);
  return Flags >= 0 && ::fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK) == 0;
}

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

void InitConsole() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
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

bool WriteStandardOutput(const char* Data, size_t Count) {
  return WriteFd(STDOUT_FILENO, Data, Count);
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

std::vector<std::string> CommandLineArguments(int Argc, char** Argv) {
  std::vector<std::string> Args;
  for (int I = 1; I < Argc; ++I)
    if (Argv[I][0] != '\0')
      Args.emplace_back(Argv[I]);
  return Args;
}

bool IsPathSeparator(char C) { return C == '/'; }

namespace {

TFileStamp StampFrom(const struct stat& St) {
  auto Nanoseconds = [](const struct timespec& T) {
    return static_cast<uint64_t>(T.tv_sec) * 1000000000u + static_cast<uint64_t>(T.tv_nsec);
  };
  return {{static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino), true},
          static_cast<uint64_t>(St.st_size), Nanoseconds(St.st_mtim), Nanoseconds(St.st_ctim)};
}

}  // namespace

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

std::string OpenInput(const std::string& Path, FileHandle& File, TFileStamp& Stamp) {
  File = NoFile;
  // Non-blocking, so that a FIFO cannot hold the open; cleared below.
  int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0)
    return OpenReportOf(errno, Path);
  struct stat St;
  if (::fstat(Fd, &St) != 0 || !ClearNonBlocking(Fd)) {
    int Code = errno;
    ::close(Fd);
    return ReportOf(Code);
  }
  // A folder opens for reading here; durnel reads regular files only.
  if (!S_ISREG(St.st_mode)) {
    ::close(Fd);
    errno = S_ISDIR(St.st_mode) ? EISDIR : 0;
    NotRegular = !S_ISDIR(St.st_mode);
    return std::string(AccessDeniedText);
  }
  Stamp = StampFrom(St);
  File = Fd;
  return "";
}

std::string ReadAt(FileHandle File, uint64_t Offset, void* Buffer, size_t Count, size_t& Done) {
  Done = 0;
  char* Into = static_cast<char*>(Buffer);
  while (Done < Count) {
    ssize_t Got = ::pread(static_cast<int>(File), Into + Done, Count - Done,
                          static_cast<off_t>(Offset + Done));
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got < 0)
      return ReportOf(errno);
    if (Got == 0)
      break;
    Done += static_cast<size_t>(Got);
  }
  return "";
}

bool CloseFile(FileHandle File) { return ::close(static_cast<int>(File)) == 0; }

uint8_t* AllocateBuffer(size_t Size) {
  if (Size == 0)
    Size = 1;
  void* Buffer = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Buffer == MAP_FAILED)
    return nullptr;
#ifdef MADV_HUGEPAGE
  // Tens of megabytes filled and copied once: large pages spare the faults.
  ::madvise(Buffer, Size, MADV_HUGEPAGE);
#endif
  return static_cast<uint8_t*>(Buffer);
}

void ReleaseBuffer(uint8_t* Buffer, size_t Size) {
  if (Buffer)
    ::munmap(Buffer, Size == 0 ? 1 : Size);
}

bool Unchanged(const std::string& Path, const TFileStamp& Stamp) {
  struct stat St;
  if (::stat(Path.c_str(), &St) != 0)
    return false;
  const TFileStamp Now = StampFrom(St);
  return Now.Id.Volume == Stamp.Id.Volume && Now.Id.Index == Stamp.Id.Index &&
         Now.Size == Stamp.Size && Now.Written == Stamp.Written && Now.Changed == Stamp.Changed;
}

const uint8_t* MapView(FileHandle File, uint64_t Offset, size_t Count) {
  if (Count == 0)
    return nullptr;
  const uint64_t Page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const size_t Lead = static_cast<size_t>(Offset % Page);
  int Flags = MAP_SHARED;
#ifdef MAP_POPULATE
  // The pages are mapped at once, as one read would fetch them: write
  // requests from a view faulted in page by page run far slower, above all
  // for small blocks.
  Flags |= MAP_POPULATE;
#endif
  void* View = ::mmap(nullptr, Count + Lead, PROT_READ, Flags, static_cast<int>(File),
                      static_cast<off_t>(Offset - Lead));
  if (View == MAP_FAILED)
    return nullptr;
  return static_cast<const uint8_t*>(View) + Lead;
}

void UnmapView(const uint8_t* View, size_t Count) {
  if (!View)
    return;
  const uintptr_t Page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const size_t Lead = static_cast<size_t>(reinterpret_cast<uintptr_t>(View) % Page);
  ::munmap(const_cast<uint8_t*>(View - Lead), Count + Lead);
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

std::string PathAsTaken(const std::string& Path) { return Path; }

bool SameNameAnyCase(const std::string& A, const std::string& B) {
  auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [&](char X, char Y) { return Lower(X) == Lower(Y); });
}

bool IdOfPath(const std::string& Path, TFileId& Id) {
  struct stat St;
  if (::stat(Path.c_str(), &St) != 0)
    return false;
  Id = {static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino), true};
  return true;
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

std::string FollowLinks(const std::string& Path) {
  struct stat Name;
  if (::lstat(Path.c_str(), &Name) != 0 || !S_ISLNK(Name.st_mode))
    return Path;
  char* Real = ::realpath(Path.c_str(), nullptr);
  if (!Real)
    return Path;
  std::string Target = Real;
  std::free(Real);
  return Target;
}

namespace {

bool IsStreamStat(const struct stat& St) { return !S_ISREG(St.st_mode) && !S_ISDIR(St.st_mode); }

}  // namespace

bool IsStream(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 && IsStreamStat(St);
}

bool OpenStream(const std::string& Path, FileHandle& File, bool& Stream, const std::function<void()>& Waiting) {
  File = NoFile;
  struct stat St;
  Stream = ::stat(Path.c_str(), &St) == 0 && IsStreamStat(St);
  if (!Stream)
    return false;
  // A FIFO without a reader fails the non-blocking open: Waiting is told,
  // and the open waits.
  int Fd = ::open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0 && errno == ENXIO && S_ISFIFO(St.st_mode)) {
    if (Waiting)
      Waiting();
    Fd = ::open(Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  } else if (Fd >= 0 && !ClearNonBlocking(Fd)) {
    ::close(Fd);
    return false;
  }
  if (Fd < 0)
    return false;
  // No longer a stream (a file put there since): nothing is written.
  Stream = ::fstat(Fd, &St) == 0 && IsStreamStat(St);
  if (!Stream) {
    ::close(Fd);
    return false;
  }
  File = Fd;
  return true;
}

bool WriteAndClose(FileHandle File, const TSlice* Slices, size_t Count) {
  const bool Ok = WriteSlices(static_cast<int>(File), Slices, Count);
  return ::close(static_cast<int>(File)) == 0 && Ok;
}

}  // namespace convos
