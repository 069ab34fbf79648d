// What the POSIX files of the checker's OS layer share (OsPosix.h).
#include "OsPosix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace os {

bool posix::WriteFd(int Fd, const char* Data, size_t Count) {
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

void posix::ClearNonBlocking(int Fd) {
  int Flags = ::fcntl(Fd, F_GETFL);
  if (Flags >= 0)
    ::fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK);
}

bool posix::FailWithErrno(std::string* Cause) {
  return Fail(Cause, errno == 0 ? "" : std::strerror(errno));
}

}  // namespace os
