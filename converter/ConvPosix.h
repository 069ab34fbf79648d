// The helpers that durnel's POSIX files (ConvOsPosix.cpp,
// ConvOutputFilePosix.cpp) share; for those files only.
#pragma once

#include <cstddef>

#include "ConvOs.h"

namespace convos::platform {

/// Set when the input, or the name a file is to be written under, is
/// something else than a regular file or a folder (a FIFO, a device): no
/// error code of the C library says that.
extern bool NotRegular;

/// Set when the RAW file could only be written in place and has other hard
/// links, which that write would change too; errno keeps why no new file
/// could be made beside it.
extern bool OtherLinks;

/// Writes the slices in order, a batch of them per request, each request
/// going on from the byte where the one before stopped; false when one
/// writes nothing.
bool WriteSlices(int Fd, const TSlice* Slices, size_t Count);

/// Makes the open file Fd blocking again; false when that fails.
bool ClearNonBlocking(int Fd);

}  // namespace convos::platform
