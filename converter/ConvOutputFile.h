// durnel's safe output of a file: the bytes go to a new file beside the
// name, which takes the name once it is complete; the file under the name
// written in place where its folder allows no new file; a device written as
// it is; the unfinished new file removed when the program ends early. One
// implementation per platform (ConvOutputFilePosix.cpp,
// ConvOutputFileWin32.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "ConvOs.h"

namespace convos {

/// Creates or replaces the file Path and writes the Count slices of Slices
/// into it, one after the other, with as few write requests as the
/// platform allows. The bytes go to a new file beside Path, which takes the
/// name once it is complete, in place of what stands there: a symbolic link
/// there (on Windows a junction too) is replaced, never followed. A device
/// that Path leads to is written as it is. Refuses, before anything is
/// written, when Path leads to the file Keep (by any name), or names a
/// folder, a FIFO or a file that cannot be written. False on any failure, a
/// short write included; the new file is then removed and Path left as it
/// was. Check, when given, is asked once all is written and before the
/// file takes the name; false counts as a failure (without a cause).
bool WriteNewFile(const std::string& Path, const TFileId& Keep, const TSlice* Slices, size_t Count,
                  std::string& Cause, const std::function<bool()>& Check = {});

/// Whether WriteNewFile(Path, Keep, ...) can make its file, looked at
/// without writing: the same refusals, then the new file beside Path made
/// and removed again, or, where the folder allows no new file, the file
/// under the name opened for writing in place and closed, never emptied. A
/// device Path leads to is opened and closed. False with the failure's
/// cause, as WriteNewFile would give it there.
bool CanWriteNewFile(const std::string& Path, const TFileId& Keep, std::string& Cause);

/// Removes the new file of the WriteNewFile call under way, if any, as a
/// failed call does: only the file that call made, and only while its name
/// still leads to it. For the fatal end of a run (a failed console write),
/// which leaves no call to finish. An exception that ends the call (memory
/// exhausted) removes the file as well.
void DiscardUnfinishedFile();

/// Arranges that what ends the program from outside (on POSIX the signals
/// of Ctrl-C, a kill and a closed terminal; on Windows a console's Ctrl-C,
/// Ctrl-Break or close) removes the unfinished new file first. Part of
/// InitConsole.
void RemoveNewFileOnInterrupt();

}  // namespace convos
