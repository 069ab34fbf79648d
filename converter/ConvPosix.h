// The helpers that durnel's POSIX files (ConvOsPosix.cpp,
// ConvConsolePosix.cpp, ConvOutputFilePosix.cpp, ConvInterruptPosix.cpp)
// share; for those files only.
#pragma once

#include <csignal>
#include <cstddef>
#include <sys/stat.h>
#include <string>
#include <string_view>

#include "ConvOs.h"

namespace convos::platform {

/// The C library's text for the errno value Code; "" for 0.
std::string CauseOf(int Code);

/// The cause where a file is something else than a regular file or a
/// folder (a FIFO, a device): no errno value says that.
inline constexpr std::string_view NotRegularText = "Not a regular file";

/// Writes the slices in order, a batch of them per request, each request
/// going on from the byte where the one before stopped; false, with errno
/// telling why, when one writes nothing.
bool WriteSlices(int Fd, const TSlice* Slices, size_t Count);

/// Makes the open file Fd blocking again; false, with errno telling why,
/// when that fails.
bool ClearNonBlocking(int Fd);

/// Holds back the signals whose handler removes the new file, from before a
/// new file is made until the handler knows it: one that comes meanwhile
/// waits, and ends the run only once the file can go with it. They come
/// again when it goes; one that waits is handled then.
class TSignalsHeld {
public:
  TSignalsHeld();
  ~TSignalsHeld();
  TSignalsHeld(const TSignalsHeld&) = delete;
  TSignalsHeld& operator=(const TSignalsHeld&) = delete;

private:
  sigset_t Before;
  bool Held = false;
};

/// Notes the new file Fd for the signal handler: its name Name (kept as it
/// is until ForgetForSignals) in the folder Folder (AT_FDCWD where Name is
/// a path), and its identity Made.
void NoteForSignals(int Fd, int Folder, const char* Name, const struct stat& Made);

/// The handler forgets the new file: it has taken its name, or is gone.
void ForgetForSignals();

}  // namespace convos::platform
