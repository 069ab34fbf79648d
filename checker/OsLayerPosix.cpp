// The checker's operating-system layer for Linux and other POSIX systems.
//
// Platform notions mapped here:
// - firmware "others may read and write": a plain read-only open;
// - patch "others may only read": a shared advisory lock (flock); a program
//   that holds an exclusive lock on the file makes the read fail;
// - RAW export "exclusive use": an exclusive advisory lock, and a device and
//   inode comparison with the firmware, so the firmware is never truncated;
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
#include <locale.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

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

void InitConsole() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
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
}

std::string FailureCause() {
  if (NotRegular)
    return "Not a regular file";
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

// Takes the regular file Fd, opened at Path, for exclusive use and empties
// it; on failure it is closed, and removed when Remove is set.
int TakeRegular(int Fd, const std::string& Path, off_t Size, bool Remove) {
  // An empty (new) file is not truncated: on some file systems a truncation
  // to 0 makes the close wait for the data to reach the disk.
  if (::flock(Fd, LOCK_EX | LOCK_NB) == 0 && (Size == 0 || ::ftruncate(Fd, 0) == 0)) {
    ClearNonBlocking(Fd);
    return Fd;
  }
  ::close(Fd);
  if (Remove)
    ::unlink(Path.c_str());
  return -1;
}

}  // namespace

FileHandle CreateExclusive(const std::string& Path, FileHandle Keep, bool& MadeFile) {
  MadeFile = false;
  struct stat Link;
  bool IsLink = ::lstat(Path.c_str(), &Link) == 0 && S_ISLNK(Link.st_mode);
  // Open what is there without creating or emptying it first: the file may
  // be the firmware under another name, and it must be recognised before
  // any byte changes.
  const int Flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int Fd = ::open(Path.c_str(), Flags);
  if (Fd < 0 && errno != ENOENT)
    return NoFile;
  if (Fd >= 0) {
    struct stat Out, In;
    bool Ok = ::fstat(Fd, &Out) == 0 && !S_ISDIR(Out.st_mode) && !S_ISFIFO(Out.st_mode);
    if (Ok && Keep != NoFile && ::fstat(Keep, &In) == 0)
      Ok = !(Out.st_dev == In.st_dev && Out.st_ino == In.st_ino);
    if (!Ok || !S_ISREG(Out.st_mode)) {
      // A device (say a link to one) is written as it is.
      if (!Ok)
        ::close(Fd);
      else
        ClearNonBlocking(Fd);
      return Ok ? Fd : NoFile;
    }
    if (!IsLink) {
      Fd = TakeRegular(Fd, Path, Out.st_size, false);
      MadeFile = Fd >= 0;
      return Fd >= 0 ? Fd : NoFile;
    }
    ::close(Fd);
  }
  // Nothing there, or a link: the link goes, never its target, and a new
  // file takes its name.
  if (IsLink && ::unlink(Path.c_str()) != 0)
    return NoFile;
  Fd = ::open(Path.c_str(), Flags | O_CREAT | O_EXCL, 0666);
  if (Fd < 0)
    return NoFile;
  Fd = TakeRegular(Fd, Path, 0, true);
  MadeFile = Fd >= 0;
  return Fd >= 0 ? Fd : NoFile;
}

bool RemoveFile(const std::string& Path) { return ::unlink(Path.c_str()) == 0; }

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

// Units whose upper case some C libraries' tables (that of the WebAssembly
// build) give otherwise than Unicode's simple upper-case mapping, which the
// GNU C library follows: each range's units map to unit + Delta.
struct TCaseFix {
  char16_t First, Last;
  int Delta;
};
constexpr TCaseFix CaseFixes[] = {
    {0x00DF, 0x00DF, 0},      // sharp s: its upper case is "SS", no one unit
    {0x24D0, 0x24E9, -26},    // circled small letters
    {0x2C5F, 0x2C5F, -0x30},  // and letters newer than those tables
    {0xA7C1, 0xA7C1, -1}, {0xA7C8, 0xA7C8, -1}, {0xA7CA, 0xA7CA, -1}, {0xA7D1, 0xA7D1, -1},
    {0xA7D7, 0xA7D7, -1}, {0xA7D9, 0xA7D9, -1}, {0xA7F6, 0xA7F6, -1},
};

// Letter case as the C library's Unicode locale folds it (with the units
// above as Unicode has them); ASCII letters only where the system has no
// such locale.
char16_t common::UpperCaseUnit(char16_t Unit) {
  static const locale_t Unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (Unicode && !(Unit >= 0xD800 && Unit <= 0xDFFF)) {
    for (const TCaseFix& Fix : CaseFixes)
      if (Unit >= Fix.First && Unit <= Fix.Last)
        return static_cast<char16_t>(Unit + Fix.Delta);
    wint_t Upper = ::towupper_l(static_cast<wint_t>(Unit), Unicode);
    return Upper <= 0xFFFF ? static_cast<char16_t>(Upper) : Unit;
  }
  return Unit >= u'a' && Unit <= u'z' ? static_cast<char16_t>(Unit - u'a' + u'A') : Unit;
}

bool IsFolder(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool PathExists(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0;
}

std::vector<std::string> ExpandPattern(const std::string& Arg) { return {Arg}; }

std::vector<std::string> ListFolder(const std::string& Folder, std::string_view Extension) {
  std::vector<std::string> Names;
  DIR* Dir = ::opendir(Folder.empty() ? "." : Folder.c_str());
  if (!Dir)
    return Names;
  while (struct dirent* Entry = ::readdir(Dir)) {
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
  ::closedir(Dir);
  common::SortAsListing(Names);
  return Names;
}

}  // namespace os
