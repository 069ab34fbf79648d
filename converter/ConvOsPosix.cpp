// durnel's operating-system layer for Linux and other POSIX systems: the
// command line, the input file, buffers and views, names and streams.
// Error codes are errno values.
#include "ConvOs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "ConvPosix.h"

namespace convos {

namespace platform {

std::string CauseOf(int Code) { return Code == 0 ? std::string() : std::string(std::strerror(Code)); }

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

}  // namespace platform

using namespace platform;

namespace {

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

// The report of the errno value Code, with Cause its cause.
std::string Failed(int Code, std::string& Cause) {
  Cause = CauseOf(Code);
  return ReportOf(Code);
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

}  // namespace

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

std::string OpenInput(const std::string& Path, FileHandle& File, TFileStamp& Stamp, std::string& Cause) {
  File = NoFile;
  Cause.clear();
  // Non-blocking, so that a FIFO cannot hold the open; cleared below.
  int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0) {
    const int Code = errno;
    Cause = CauseOf(Code);
    return OpenReportOf(Code, Path);
  }
  struct stat St;
  if (::fstat(Fd, &St) != 0 || !ClearNonBlocking(Fd)) {
    const int Code = errno;
    ::close(Fd);
    return Failed(Code, Cause);
  }
  // A folder opens for reading here; durnel reads regular files only.
  if (!S_ISREG(St.st_mode)) {
    ::close(Fd);
    Cause = S_ISDIR(St.st_mode) ? CauseOf(EISDIR) : std::string(NotRegularText);
    return std::string(AccessDeniedText);
  }
  Stamp = StampFrom(St);
  File = Fd;
  return "";
}

std::string ReadAt(FileHandle File, uint64_t Offset, void* Buffer, size_t Count, size_t& Done,
                   std::string& Cause) {
  Done = 0;
  Cause.clear();
  char* Into = static_cast<char*>(Buffer);
  while (Done < Count) {
    ssize_t Got = ::pread(static_cast<int>(File), Into + Done, Count - Done,
                          static_cast<off_t>(Offset + Done));
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got < 0)
      return Failed(errno, Cause);
    if (Got == 0)
      break;
    Done += static_cast<size_t>(Got);
  }
  return "";
}

bool CloseFile(FileHandle File, std::string& Cause) {
  Cause.clear();
  if (::close(static_cast<int>(File)) == 0)
    return true;
  Cause = CauseOf(errno);
  return false;
}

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

bool OpenStream(const std::string& Path, FileHandle& File, bool& Stream, std::string& Cause,
                const std::function<void()>& Waiting) {
  File = NoFile;
  Cause.clear();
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
    Cause = CauseOf(errno);
    ::close(Fd);
    return false;
  }
  if (Fd < 0) {
    Cause = CauseOf(errno);
    return false;
  }
  // No longer a stream (a file put there since): nothing is written.
  Stream = ::fstat(Fd, &St) == 0 && IsStreamStat(St);
  if (!Stream) {
    ::close(Fd);
    return false;
  }
  File = Fd;
  return true;
}

bool WriteAndClose(FileHandle File, const TSlice* Slices, size_t Count, std::string& Cause) {
  Cause.clear();
  const bool Ok = WriteSlices(static_cast<int>(File), Slices, Count);
  if (!Ok)
    Cause = CauseOf(errno);
  if (::close(static_cast<int>(File)) == 0)
    return Ok;
  if (Ok)
    Cause = CauseOf(errno);
  return false;
}

}  // namespace convos
