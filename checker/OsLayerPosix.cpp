// The checker's operating-system layer for Linux and other POSIX systems:
// the program, memory, files read and looked at, folder listings.
//
// Platform notions mapped here:
// - firmware "others may read and write": a plain read-only open;
// - patch "others may only read": a shared advisory lock (flock); a program
//   that holds an exclusive lock on the file makes the read fail;
// - hidden files: names that begin with "."; there is no system attribute;
// - path separator: "/" only; there is no drive separator.
#include "OsLayer.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OsCommon.h"
#include "OsPosix.h"

namespace os {

namespace {

using namespace posix;

// Opens the regular file Path with Flags, and St receives its status; -1
// for anything else, with *Cause telling why. A FIFO or device must not
// block the open, so the open is non-blocking, and the flag stays set: for
// a regular file it changes nothing.
int OpenRegularNonBlocking(const std::string& Path, int Flags, struct stat& St, std::string* Cause) {
  int Fd = ::open(Path.c_str(), Flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0) {
    FailWithErrno(Cause);
    return -1;
  }
  if (::fstat(Fd, &St) != 0) {
    FailWithErrno(Cause);
    ::close(Fd);
    return -1;
  }
  if (!S_ISREG(St.st_mode)) {
    ::close(Fd);
    Fail(Cause, S_ISDIR(St.st_mode) ? std::strerror(EISDIR) : NotRegularText);
    return -1;
  }
  return Fd;
}

}  // namespace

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

FileHandle OpenShared(const std::string& Path, std::string* Cause) {
  struct stat St;
  int Fd = OpenRegularNonBlocking(Path, O_RDONLY, St, Cause);
  if (Fd >= 0)
    ClearNonBlocking(Fd);
  return Fd;
}

int64_t FileSize(FileHandle File, std::string* Cause) {
  struct stat St;
  if (::fstat(File, &St) != 0) {
    FailWithErrno(Cause);
    return -1;
  }
  return static_cast<int64_t>(St.st_size);
}

size_t ReadAt(FileHandle File, uint64_t Offset, void* Buffer, size_t Count, std::string* Cause) {
  size_t Total = 0;
  char* Out = static_cast<char*>(Buffer);
  while (Total < Count) {
    ssize_t Done = ::pread(File, Out + Total, Count - Total, static_cast<off_t>(Offset + Total));
    if (Done < 0) {
      if (errno == EINTR)
        continue;
      FailWithErrno(Cause);
      break;
    }
    if (Done == 0) {
      Fail(Cause, "");
      break;
    }
    Total += static_cast<size_t>(Done);
  }
  return Total;
}

bool ReadWholeFile(const std::string& Path, std::string& Bytes, std::string* Cause) {
  Bytes.clear();
  struct stat St;
  int Fd = OpenRegularNonBlocking(Path, O_RDONLY, St, Cause);
  if (Fd < 0)
    return false;
  bool Ok = ::flock(Fd, LOCK_SH | LOCK_NB) == 0 || FailWithErrno(Cause);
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
        Ok = FailWithErrno(Cause);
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

TFileStamp StampFrom(const struct stat& St) {
  return {static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino),
          static_cast<uint64_t>(St.st_size), Nanoseconds(St.st_mtim), Nanoseconds(St.st_ctim)};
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

bool WriteAll(FileHandle File, const void* Data, size_t Count, std::string* Cause) {
  errno = 0;
  return WriteFd(File, static_cast<const char*>(Data), Count) || FailWithErrno(Cause);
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
