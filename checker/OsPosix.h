// What the POSIX files of the checker's OS layer (OsLayerPosix.cpp,
// ConsolePosix.cpp, OutputFilePosix.cpp) share: a whole write, the
// blocking of a file opened non-blocking, file identities and the causes of
// failures. Included by those files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <time.h>

namespace os::posix {

/// Writes all of Data to Fd; false when a write fails or writes nothing
/// (errno tells why).
bool WriteFd(int Fd, const char* Data, size_t Count);

/// Files are opened non-blocking, so that a FIFO cannot hold the open;
/// this makes reads and writes of Fd block as usual again.
void ClearNonBlocking(int Fd);

/// The cause for a file that is no regular file and no folder: no error
/// code of the C library says that.
inline constexpr std::string_view NotRegularText = "Not a regular file";

/// Sets *Cause, where given, to Text; false, for the failure it goes with.
inline bool Fail(std::string* Cause, std::string_view Text) {
  if (Cause)
    Cause->assign(Text);
  return false;
}

/// The same with the C library's text for errno, "" when errno is 0.
bool FailWithErrno(std::string* Cause);

/// The last part of Path, the name within its folder.
inline const char* LastPart(const std::string& Path) { return Path.c_str() + Path.rfind('/') + 1; }

inline uint64_t Nanoseconds(const struct timespec& T) {
  return static_cast<uint64_t>(T.tv_sec) * 1000000000u + static_cast<uint64_t>(T.tv_nsec);
}

/// A device and inode number tell one file from every other here.
inline bool SameFile(const struct stat& A, const struct stat& B) {
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

}  // namespace os::posix
