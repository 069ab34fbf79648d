// durnel's safe output on Linux and other POSIX systems: a new file beside
// the name that a rename puts over it once complete, the file written in
// place where the folder allows no new file, a device written as it is; the
// new file noted for the signal handler of ConvInterruptPosix.cpp.
#include "ConvOutputFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <string_view>
#include <utility>

#include "ConvPosix.h"

namespace convos {

using namespace platform;

namespace {

constexpr std::string_view OtherLinksText = " (the folder allows no new file, and the file has other hard links)";

bool IsKeep(const struct stat& St, const TFileId& Keep) {
  return Keep.Known && static_cast<uint64_t>(St.st_dev) == Keep.Volume &&
         static_cast<uint64_t>(St.st_ino) == Keep.Index;
}

bool IsDevice(const struct stat& St) { return S_ISCHR(St.st_mode) || S_ISBLK(St.st_mode); }

// What the RAW name showed when it was looked at.
// File: nothing or a link under the name; Existing: a regular file.
enum class TSeen { Refused, Device, File, Existing };

// Refused, with nothing changed, when Path leads to Keep (by any name; no
// cause), or when the name itself is a folder, a FIFO or a file that cannot
// be written (with the cause); Device when it leads to a device, which is
// written as it is; else File, for a new file beside it. A link (to a file,
// a folder or nothing) is no reason to refuse: the new file replaces it.
TSeen LookAtName(const std::string& Path, const TFileId& Keep, struct stat& Name, std::string& Cause) {
  struct stat Target;
  Name = {};
  if (::lstat(Path.c_str(), &Name) != 0) {
    if (errno == ENOENT)
      return TSeen::File;  // nothing there is no failure
    Cause = CauseOf(errno);
    return TSeen::Refused;
  }
  // A link that leads nowhere is no failure either.
  if (::stat(Path.c_str(), &Target) == 0) {
    if (IsKeep(Target, Keep))
      return TSeen::Refused;
    if (IsDevice(Target))
      return TSeen::Device;
  }
  if (S_ISLNK(Name.st_mode))
    return TSeen::File;
  if (!S_ISREG(Name.st_mode)) {
    Cause = S_ISDIR(Name.st_mode) ? CauseOf(EISDIR) : std::string(NotRegularText);
    return TSeen::Refused;
  }
  if (::access(Path.c_str(), W_OK) != 0) {
    if (errno == ENOENT)
      return TSeen::File;  // gone since it was looked at: nothing to refuse
    Cause = CauseOf(errno);
    return TSeen::Refused;
  }
  // A file without any write permission bit is read-only for root too.
  if ((Name.st_mode & 0222) == 0) {
    Cause = CauseOf(EACCES);
    return TSeen::Refused;
  }
  return TSeen::Existing;
}

// Opens the existing regular file Path in place, for a RAW file whose new
// file cannot be made for want of permission in the folder: only when the
// open, which follows no link, finds the very file Seen that was looked at,
// and that file has no other hard link (a copy elsewhere, a backup), whose
// content the write would change as well: such a file is refused, as it
// stands. A file written in place is emptied and written as it is, so this
// way cannot keep the old file through a failure: a failed or ended
// conversion removes it by its identity, or, where the folder forbids that
// too, empties it, so that no part of an image stands under the name. On a
// failure the cause is MakeError's, the failure to make the new file, and
// other hard links are told beside it.
// Truncate false: only a look whether the file can be opened so, and it is
// not emptied.
int OpenInPlace(const std::string& Path, const struct stat& Seen, bool Truncate, int MakeError,
                std::string& Cause) {
  bool OtherLinks = Seen.st_nlink > 1;
  int Fd = -1;
  if (!OtherLinks) {
    Fd = ::open(Path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat St;
    const bool Known = Fd >= 0 && ::fstat(Fd, &St) == 0;
    OtherLinks = Known && St.st_nlink > 1;  // a link made since the look
    if (Fd >= 0 && (!Known || !S_ISREG(St.st_mode) || St.st_dev != Seen.st_dev || St.st_ino != Seen.st_ino ||
                    OtherLinks || (Truncate && ::ftruncate(Fd, 0) != 0) || !ClearNonBlocking(Fd))) {
      ::close(Fd);
      Fd = -1;
    }
  }
  if (Fd < 0)
    Cause = CauseOf(MakeError) + (OtherLinks ? std::string(OtherLinksText) : std::string());
  return Fd;
}

// Gives the new file Fd the permission bits of the file Seen it replaces,
// and its owner and group where the process may (else they stay its own).
// Hard links to the old file are not carried: they keep the old file.
void TakeOwnerAndMode(int Fd, const struct stat& Seen) {
  if (::fchown(Fd, Seen.st_uid, Seen.st_gid) != 0 && ::fchown(Fd, static_cast<uid_t>(-1), Seen.st_gid) != 0) {
    // not the owner's to give: the new file stays this process's
  }
  ::fchmod(Fd, Seen.st_mode & 07777);
}

// Opens the device Path leads to; -1 with the errno value Code when it
// cannot be opened, and when what the open finds is no device (a link put
// there since the name was looked at), which sets Other and writes nothing.
int OpenDevice(const std::string& Path, bool& Other, int& Code) {
  Other = false;
  const int Fd = ::open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0) {
    Code = errno;
    return -1;
  }
  struct stat St;
  const bool Known = ::fstat(Fd, &St) == 0;
  if (Known && IsDevice(St) && ClearNonBlocking(Fd))
    return Fd;
  Code = errno;
  Other = Known && !IsDevice(St);
  ::close(Fd);
  return -1;
}

// The last part of Path, the name within its folder.
const char* LastPart(const std::string& Path) { return Path.c_str() + Path.rfind('/') + 1; }

// Makes a new empty file in the folder of Path under a name of its own,
// which begins with a "." and so stays out of folder listings; Dir receives
// the folder, held open: the file is named, renamed and removed within that
// folder, whatever a link or a rename on the path to it does meanwhile. -1
// with the errno value Code when it cannot be made.
int MakeBeside(const std::string& Path, std::string& Name, int& Dir, int& Code) {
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
  Code = errno;
  if (Dir >= 0)
    ::close(Dir);
  Dir = -1;
  return -1;
}

bool WriteAndCheck(int Fd, const TSlice* Slices, size_t Count, const std::function<bool()>& Check,
                   std::string& Cause) {
  if (!WriteSlices(Fd, Slices, Count)) {
    Cause = CauseOf(errno);
    return false;
  }
  return !Check || Check();
}

// What the look at Path's name before a write found (LookAtName), and a
// device seen there opened as Device (else -1).
struct TLook {
  TSeen Seen = TSeen::File;
  struct stat Old = {};
  int Device = -1;
};

// The look before a write; false, with the cause, where it refuses. Refused
// also when a device seen there cannot be opened; a device gone since it
// was looked at leaves nothing to refuse, and neither does a name that no
// longer leads to one.
bool LookForWrite(const std::string& Path, const TFileId& Keep, TLook& Look, std::string& Cause) {
  Cause.clear();
  Look.Seen = LookAtName(Path, Keep, Look.Old, Cause);
  if (Look.Seen != TSeen::Device)
    return Look.Seen != TSeen::Refused;
  bool Other = false;
  int Code = 0;
  Look.Device = OpenDevice(Path, Other, Code);
  if (Look.Device >= 0 || Other || Code == ENOENT)
    return true;
  Cause = CauseOf(Code);
  return false;
}

// Writes the device Device as it is and closes it.
bool WriteDevice(int Device, const TSlice* Slices, size_t Count, const std::function<bool()>& Check,
                 std::string& Cause) {
  const bool Ok = WriteAndCheck(Device, Slices, Count, Check, Cause);
  if (::close(Device) == 0 || !Ok)
    return Ok;
  Cause = CauseOf(errno);
  return false;
}

// The file a WriteNewFile call writes, from its making until it takes its
// name: a new file beside the name, or the file under the name opened in
// place. Removed when the call fails or an exception ends it, by a signal
// that ends the program, and by DiscardUnfinishedFile at a fatal end. Only
// that file goes, and only while its name still leads to it.
class TMadeFile {
public:
  TMadeFile() = default;
  ~TMadeFile() {
    Remove();
    if (Fd >= 0)
      ::close(Fd);
    if (Current == this)
      Current = nullptr;
    if (Dir >= 0)
      ::close(Dir);
  }
  TMadeFile(const TMadeFile&) = delete;
  TMadeFile& operator=(const TMadeFile&) = delete;

  bool Make(const std::string& Path, const TLook& Look, bool Write, std::string& Cause);

  int Handle() const { return Fd; }
  bool InPlace() const { return WrittenInPlace; }

  /// The folder the names are in, for the *at calls.
  int At() const { return Dir >= 0 ? Dir : AT_FDCWD; }

  /// The file's name there, and Path's (the RAW name).
  const char* Own() const { return Dir >= 0 ? LastPart(Name) : Name.c_str(); }
  const char* Within(const std::string& Path) const { return Dir >= 0 ? LastPart(Path) : Path.c_str(); }

  /// Closes the file; false, with errno telling why, when the close reports
  /// an error.
  bool Close() { return Fd < 0 || ::close(std::exchange(Fd, -1)) == 0; }

  /// The file has taken its name: it stays.
  void Keep() {
    ForgetForSignals();
    Done = true;
  }

  void Remove() {
    if (std::exchange(Done, true))
      return;
    ForgetForSignals();
    // A file written in place may be in a folder that forbids its removal:
    // it is emptied first, so no part of an image stays under the name.
    if (WrittenInPlace && Fd >= 0)
      if (::ftruncate(Fd, 0) != 0) {}  // a failure leaves nothing else to try
    Close();
    struct stat Now;
    if (::fstatat(At(), Own(), &Now, AT_SYMLINK_NOFOLLOW) == 0 && Now.st_dev == Made.st_dev &&
        Now.st_ino == Made.st_ino)
      ::unlinkat(At(), Own(), 0);
  }

  static TMadeFile* Current;

private:
  std::string Name;
  int Fd = -1;
  bool WrittenInPlace = false;
  int Dir = -1;  // the folder of Name, held open, or -1, where Name is a path
  struct stat Made = {};
  bool Done = true;  // nothing to remove
};

TMadeFile* TMadeFile::Current = nullptr;

// Makes the new file beside Path, with the owner and mode of the file Look
// saw there; where the folder allows no new file, opens that file in place:
// emptied, to be written, with Write, else only to look (never removed or
// emptied then). False with the cause when neither can be had, and when the
// file's identity cannot be told: without it nothing is ever removed, and
// nothing written.
bool TMadeFile::Make(const std::string& Path, const TLook& Look, bool Write, std::string& Cause) {
  TSignalsHeld Held;  // until the handler knows the file
  int MakeError = 0;
  Fd = MakeBeside(Path, Name, Dir, MakeError);
  if (Fd >= 0 && Write && Look.Seen == TSeen::Existing)
    TakeOwnerAndMode(Fd, Look.Old);
  if (Fd < 0) {
    if (Look.Seen != TSeen::Existing || (MakeError != EACCES && MakeError != EPERM)) {
      Cause = CauseOf(MakeError);
      return false;
    }
    Name = Path;
    WrittenInPlace = true;
    Fd = OpenInPlace(Path, Look.Old, Write, MakeError, Cause);
    if (Fd < 0 || !Write)
      return Fd >= 0;
  }
  Current = this;
  if (::fstat(Fd, &Made) != 0) {
    Cause = CauseOf(errno);
    return false;
  }
  Done = false;
  NoteForSignals(Fd, At(), Own(), Made);
  return true;
}

// Writes the slices into File, made for Path, and gives it the name (a file
// in place has it already): true once it has it. The input put under the
// name meanwhile, by a link of its own, keeps it. On a failure File removes
// the new file.
bool FillAndName(TMadeFile& File, const std::string& Path, const TFileId& Keep, const TSlice* Slices,
                 size_t Count, const std::function<bool()>& Check, std::string& Cause) {
  if (!WriteAndCheck(File.Handle(), Slices, Count, Check, Cause))
    return false;
  if (!File.Close()) {
    Cause = CauseOf(errno);
    return false;
  }
  struct stat Name;
  if (!File.InPlace() &&
      ::fstatat(File.At(), File.Within(Path), &Name, AT_SYMLINK_NOFOLLOW) == 0 && IsKeep(Name, Keep))
    return false;
  if (!File.InPlace() && ::renameat(File.At(), File.Own(), File.At(), File.Within(Path)) != 0) {
    Cause = CauseOf(errno);
    return false;
  }
  File.Keep();
  return true;
}

}  // namespace

bool WriteNewFile(const std::string& Path, const TFileId& Keep, const TSlice* Slices, size_t Count,
                  std::string& Cause, const std::function<bool()>& Check) {
  // The looks at the name decide what is refused, never where the bytes
  // go: a device is written only once the open has shown one, anything
  // else goes to a file of its own that a rename puts under the name once
  // it is complete. A link swapped in meanwhile is replaced, never
  // followed, and no part of an image ever stands under the name.
  TLook Look;
  if (!LookForWrite(Path, Keep, Look, Cause))
    return false;
  if (Look.Device >= 0)
    return WriteDevice(Look.Device, Slices, Count, Check, Cause);
  TMadeFile File;
  return File.Make(Path, Look, true, Cause) && FillAndName(File, Path, Keep, Slices, Count, Check, Cause);
}

bool CanWriteNewFile(const std::string& Path, const TFileId& Keep, std::string& Cause) {
  TLook Look;
  if (!LookForWrite(Path, Keep, Look, Cause))
    return false;
  if (Look.Device >= 0) {
    ::close(Look.Device);
    return true;
  }
  TMadeFile File;  // removes a new file again; a file in place is only closed
  return File.Make(Path, Look, false, Cause);
}

void DiscardUnfinishedFile() {
  if (TMadeFile::Current)
    TMadeFile::Current->Remove();
}

}  // namespace convos
