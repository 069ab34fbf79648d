// The files a run writes, for Linux and other POSIX systems: a new file
// beside the name, renamed over it once complete (a device the name leads
// to is written as it is); a device and inode comparison with the file that
// is never replaced (the firmware); the write in place where the folder
// allows no new file; and the new files noted for removal at a signal that
// ends the program (OutputSignalsPosix.cpp).
#include "OutputFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "OsPosix.h"
#include "OutputFileCommon.h"
#include "OutputSignalsPosix.h"

namespace os {

namespace {

using namespace posix;

// The cause added when a file could only be written in place and has other
// hard links, which that write would change too.
constexpr std::string_view OtherLinksText = " (the folder allows no new file, and the file has other hard links)";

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
int OpenInPlace(const std::string& Path, const struct stat& Seen, bool& OtherLinks) {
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
  int CloseError = 0;  // why the close failed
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
  C.CloseError = C.Closed ? 0 : errno;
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

void RemoveMade(const TClosedOutput& C) {
  RemoveMadeNow(C);
  TakeBackNote(C.Made);
}

// Renames the new file of C, closed, to Path, in place of what stands
// there; false when that fails or when Path has come to lead to Keep: the
// firmware put under the name meanwhile, by a link of its own, keeps that
// name.
bool TakeName(const TClosedOutput& C, const std::string& Path, FileHandle Keep, std::string* Cause) {
  const int Dir = C.Folder >= 0 ? C.Folder : AT_FDCWD;
  const char* To = C.Folder >= 0 ? LastPart(Path) : Path.c_str();
  const char* From = C.Folder >= 0 ? LastPart(C.Temporary) : C.Temporary.c_str();
  struct stat Name;
  if (::fstatat(Dir, To, &Name, AT_SYMLINK_NOFOLLOW) == 0 && IsKeep(Name, Keep))
    return Fail(Cause, "");
  return ::renameat(Dir, From, Dir, To) == 0 || FailWithErrno(Cause);
}

// What stands under the name of an output, as the looks before anything is
// made found it.
struct TStanding {
  bool Replace = true;    // nothing, or a link: the new file replaces it
  struct stat Name = {};  // what the name itself is, where it is something
};

// The looks at the name decide what to refuse; they decide nothing that is
// written. The image goes to a device only once the open has shown one,
// else to a file of its own, which a rename puts under the name: a link
// swapped in meanwhile is replaced, never followed. False when the output
// is refused; true with Out.File set when a device under Path has been
// opened, else with S telling what a new file replaces.
bool LookAtName(const std::string& Path, FileHandle Keep, bool NewFileOnly, TOutputFile& Out, TStanding& S,
                std::string* Cause) {
  struct stat Target;
  const bool Named = ::lstat(Path.c_str(), &S.Name) == 0;
  if (!Named && errno != ENOENT)
    return FailWithErrno(Cause);
  S.Replace = !Named || S_ISLNK(S.Name.st_mode);
  if (!Named || ::stat(Path.c_str(), &Target) != 0)
    return true;
  if (IsKeep(Target, Keep))
    return Fail(Cause, "");
  if (IsDevice(Target) && NewFileOnly)
    return Fail(Cause, NotRegularText);
  if (!IsDevice(Target))
    return true;
  bool Other = false;
  Out.File = OpenDevice(Path, Other);
  // A name that is no device any more, or is gone since it was looked at,
  // leaves nothing to refuse.
  if (Out.File == NoFile && !Other && errno != ENOENT)
    return FailWithErrno(Cause);
  S.Replace = S.Replace || Out.File == NoFile;
  return true;
}

// A link (to a file, a folder or nothing) is replaced; a folder, a FIFO or
// a file that cannot be written under the name itself is refused (false).
// A file without any write permission bit is read-only for root too.
bool MayReplace(const std::string& Path, TStanding& S, std::string* Cause) {
  if (S.Replace)
    return true;
  if (!S_ISREG(S.Name.st_mode))
    return Fail(Cause, S_ISDIR(S.Name.st_mode) ? std::strerror(EISDIR) : NotRegularText);
  if (::access(Path.c_str(), W_OK) != 0) {
    if (errno != ENOENT)
      return FailWithErrno(Cause);
    S.Replace = true;  // gone since it was looked at: nothing to refuse
  } else if ((S.Name.st_mode & 0222) == 0) {
    return Fail(Cause, std::strerror(EACCES));
  }
  return true;
}

// CreateOutput, or with NewFileOnly CreateNewOutput.
bool MakeOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out, bool NewFileOnly,
                std::string* Cause) {
  Out = TOutputFile();
  Out.Path = Path;
  TStanding S;
  if (!LookAtName(Path, Keep, NewFileOnly, Out, S, Cause))
    return false;
  if (Out.File != NoFile)
    return true;
  if (!MayReplace(Path, S, Cause))
    return false;
  TSignalsHeld Held;
  Out.File = MakeBeside(Path, Out.Temporary, Out.Folder);
  if (Out.File != NoFile && !S.Replace)
    TakeOwnerAndMode(Out.File, S.Name);
  bool OtherLinks = false;
  if (Out.File == NoFile && !S.Replace && !NewFileOnly && (errno == EACCES || errno == EPERM)) {
    Out.File = OpenInPlace(Path, S.Name, OtherLinks);
    Out.Temporary = Path;
    Out.InPlace = true;
  }
  if (Out.File == NoFile)
    return Fail(Cause, std::string(std::strerror(errno)) + std::string(OtherLinks ? OtherLinksText : ""));
  NoteForSignal(Out.File, Out.Folder, Out.Temporary);
  Held.Release();
  common::HoldOutput(Out);
  return true;
}

}  // namespace

bool CreateOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out, std::string* Cause) {
  return MakeOutput(Path, Keep, Out, false, Cause);
}

bool CreateNewOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out, std::string* Cause) {
  return MakeOutput(Path, Keep, Out, true, Cause);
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

bool CreateReportOutput(const std::string& Path, FileHandle Keep, TOutputFile& Out, std::string* Cause,
                        const std::function<void()>& Waiting) {
  Out = TOutputFile();
  Out.Path = Path;
  Out.File = OpenStream(Path, Waiting);
  if (Out.File != NoFile)
    return true;
  struct stat Name;
  if (::lstat(Path.c_str(), &Name) != 0 || !S_ISLNK(Name.st_mode))
    return CreateOutput(Path, Keep, Out, Cause);
  // A link to a file: the report takes the name it leads to; one that leads
  // nowhere is replaced, as an image's link is.
  char* Real = ::realpath(Path.c_str(), nullptr);
  if (!Real)
    return CreateOutput(Path, Keep, Out, Cause);
  const std::string Target = Real;
  std::free(Real);
  return CreateOutput(Target, Keep, Out, Cause);
}

bool CommitOutput(TOutputFile& Out, FileHandle Keep, std::string* Cause) {
  const TClosedOutput C = CloseOutput(Out);
  if (!C.Closed)
    Fail(Cause, std::strerror(C.CloseError));
  if (C.Temporary.empty())
    return C.Closed;
  if (C.InPlace && C.Closed) {
    TakeBackNote(C.Made);
    return true;
  }
  if (C.Closed && TakeName(C, Out.Path, Keep, Cause)) {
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

}  // namespace os
