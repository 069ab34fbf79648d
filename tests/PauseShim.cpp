// A library that tests preload into a program run (LD_PRELOAD) to hold it at
// one chosen file-system call, so that a race with another program is played
// out the same way every time. Settings come from the environment:
//   VKPTOOLS_PAUSE_NAME  the last part of the paths watched ("fw.raw"); one
//                        that ends in "*" watches the names that begin with
//                        the text before it (".tervik-*", a new file's);
//   VKPTOOLS_PAUSE_AT    the number (from 1) of the watched call to hold;
//   VKPTOOLS_PAUSE_FD    a socket: the held call writes its name and a line
//                        end there, then waits for one byte before it goes on.
// The calls watched are those a program makes on a path by its own name
// (open, stat, access, rename, unlink and their kin), and the calls that
// give an open file its owner, mode or size (fchown, fchmod, ftruncate)
// through a descriptor that a watched open gave; the program's other calls
// pass straight through. No system header that declares those calls
// is included here, so the definitions below declare them anew.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

template <typename F>
F Next(const char* Name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, Name));
}

int Watched = 0;

bool IsWatched(const char* Path) {
  const char* Name = std::getenv("VKPTOOLS_PAUSE_NAME");
  if (!Name || !Path)
    return false;
  const char* Last = std::strrchr(Path, '/');
  Last = Last ? Last + 1 : Path;
  const size_t Length = std::strlen(Name);
  if (Length > 0 && Name[Length - 1] == '*')
    return std::strncmp(Last, Name, Length - 1) == 0;
  return std::strcmp(Last, Name) == 0;
}

// The descriptors that watched opens gave and that are still open.
int WatchedFds[16];
int WatchedFdCount = 0;

// Notes Fd, the result of an open of Path, when Path is watched.
int NoteOpen(const char* Path, int Fd) {
  if (Fd >= 0 && IsWatched(Path) && WatchedFdCount < 16)
    WatchedFds[WatchedFdCount++] = Fd;
  return Fd;
}

bool IsWatchedFd(int Fd) {
  for (int I = 0; I < WatchedFdCount; ++I)
    if (WatchedFds[I] == Fd)
      return true;
  return false;
}

void ForgetFd(int Fd) {
  for (int I = 0; I < WatchedFdCount; ++I)
    if (WatchedFds[I] == Fd)
      WatchedFds[I--] = WatchedFds[--WatchedFdCount];
}

// Counts a watched call, and holds the one chosen.
void Hold(const char* Call) {
  const char* At = std::getenv("VKPTOOLS_PAUSE_AT");
  const char* Fd = std::getenv("VKPTOOLS_PAUSE_FD");
  if (++Watched != (At ? std::atoi(At) : 0) || !Fd)
    return;
  using WriteFn = long (*)(int, const void*, unsigned long);
  using ReadFn = long (*)(int, void*, unsigned long);
  static const WriteFn Write = Next<WriteFn>("write");
  static const ReadFn Read = Next<ReadFn>("read");
  const int Socket = std::atoi(Fd);
  Write(Socket, Call, std::strlen(Call));
  Write(Socket, "\n", 1);
  char Go = 0;
  Read(Socket, &Go, 1);
}

// Counts a call on Path, and holds the one chosen.
void Watch(const char* Call, const char* Path) {
  if (IsWatched(Path))
    Hold(Call);
}

// Calls on an open file, with further arguments of the given types.
template <typename... A>
int PassFd(const char* Name, int Fd, A... Args) {
  if (IsWatchedFd(Fd))
    Hold(Name);
  using Fn = int (*)(int, A...);
  return Next<Fn>(Name)(Fd, Args...);
}

// Calls with a path and further arguments of the given types.
template <typename... A>
int Pass(const char* Name, const char* Path, A... Args) {
  Watch(Name, Path);
  using Fn = int (*)(const char*, A...);
  return Next<Fn>(Name)(Path, Args...);
}

template <typename... A>
int PassAt(const char* Name, int Dir, const char* Path, A... Args) {
  Watch(Name, Path);
  using Fn = int (*)(int, const char*, A...);
  return Next<Fn>(Name)(Dir, Path, Args...);
}

// The mode argument of an open that creates a file.
unsigned ModeOf(va_list Rest) { return va_arg(Rest, unsigned); }

}  // namespace

extern "C" {

int open(const char* Path, int Flags, ...) {
  va_list Rest;
  va_start(Rest, Flags);
  unsigned Mode = ModeOf(Rest);
  va_end(Rest);
  return NoteOpen(Path, Pass("open", Path, Flags, Mode));
}

int open64(const char* Path, int Flags, ...) {
  va_list Rest;
  va_start(Rest, Flags);
  unsigned Mode = ModeOf(Rest);
  va_end(Rest);
  return NoteOpen(Path, Pass("open64", Path, Flags, Mode));
}

int openat(int Dir, const char* Path, int Flags, ...) {
  va_list Rest;
  va_start(Rest, Flags);
  unsigned Mode = ModeOf(Rest);
  va_end(Rest);
  return NoteOpen(Path, PassAt("openat", Dir, Path, Flags, Mode));
}

int openat64(int Dir, const char* Path, int Flags, ...) {
  va_list Rest;
  va_start(Rest, Flags);
  unsigned Mode = ModeOf(Rest);
  va_end(Rest);
  return NoteOpen(Path, PassAt("openat64", Dir, Path, Flags, Mode));
}

int __open_2(const char* Path, int Flags) { return NoteOpen(Path, Pass("__open_2", Path, Flags)); }
int __open64_2(const char* Path, int Flags) { return NoteOpen(Path, Pass("__open64_2", Path, Flags)); }
int creat(const char* Path, unsigned Mode) { return NoteOpen(Path, Pass("creat", Path, Mode)); }
int creat64(const char* Path, unsigned Mode) { return NoteOpen(Path, Pass("creat64", Path, Mode)); }

int fchown(int Fd, unsigned Owner, unsigned Group) { return PassFd("fchown", Fd, Owner, Group); }
int fchmod(int Fd, unsigned Mode) { return PassFd("fchmod", Fd, Mode); }
int ftruncate(int Fd, long Size) { return PassFd("ftruncate", Fd, Size); }
int ftruncate64(int Fd, long Size) { return PassFd("ftruncate64", Fd, Size); }
int close(int Fd) {
  ForgetFd(Fd);
  using Fn = int (*)(int);
  return Next<Fn>("close")(Fd);
}

int stat(const char* Path, void* St) { return Pass("stat", Path, St); }
int stat64(const char* Path, void* St) { return Pass("stat64", Path, St); }
int lstat(const char* Path, void* St) { return Pass("lstat", Path, St); }
int lstat64(const char* Path, void* St) { return Pass("lstat64", Path, St); }
int fstatat(int Dir, const char* Path, void* St, int Flags) { return PassAt("fstatat", Dir, Path, St, Flags); }
int fstatat64(int Dir, const char* Path, void* St, int Flags) {
  return PassAt("fstatat64", Dir, Path, St, Flags);
}
int statx(int Dir, const char* Path, int Flags, unsigned Mask, void* St) {
  return PassAt("statx", Dir, Path, Flags, Mask, St);
}

int access(const char* Path, int Mode) { return Pass("access", Path, Mode); }
int euidaccess(const char* Path, int Mode) { return Pass("euidaccess", Path, Mode); }
int faccessat(int Dir, const char* Path, int Mode, int Flags) {
  return PassAt("faccessat", Dir, Path, Mode, Flags);
}

int unlink(const char* Path) { return Pass("unlink", Path); }
int unlinkat(int Dir, const char* Path, int Flags) { return PassAt("unlinkat", Dir, Path, Flags); }
int truncate(const char* Path, long Size) { return Pass("truncate", Path, Size); }
int truncate64(const char* Path, long Size) { return Pass("truncate64", Path, Size); }
long readlink(const char* Path, char* Buffer, unsigned long Size) {
  Watch("readlink", Path);
  using Fn = long (*)(const char*, char*, unsigned long);
  return Next<Fn>("readlink")(Path, Buffer, Size);
}

// A rename counts for each of its two paths that is watched.
int rename(const char* From, const char* To) {
  Watch("rename", From);
  Watch("rename", To);
  using Fn = int (*)(const char*, const char*);
  return Next<Fn>("rename")(From, To);
}

int renameat(int FromDir, const char* From, int ToDir, const char* To) {
  Watch("renameat", From);
  Watch("renameat", To);
  using Fn = int (*)(int, const char*, int, const char*);
  return Next<Fn>("renameat")(FromDir, From, ToDir, To);
}

int renameat2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
  Watch("renameat2", From);
  Watch("renameat2", To);
  using Fn = int (*)(int, const char*, int, const char*, unsigned);
  return Next<Fn>("renameat2")(FromDir, From, ToDir, To, Flags);
}

}  // extern "C"
