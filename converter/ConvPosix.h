// The helpers that durnel's POSIX files (ConvOsPosix.cpp,
// ConvConsolePosix.cpp, ConvOutputFilePosix.cpp) share; for those files
// only.
#pragma once

#include <cstddef>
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

}  // namespace convos::platform
