// The platform-neutral part of the output files (OutputFileCommon.cpp): the
// outputs a fatal error removes, and the names of new files. Included by
// the output and console files only.
#pragma once

#include <cstdint>
#include <string>

#include "OutputFile.h"

namespace os::common {

/// Keeps the handle and the new file's name of an output CreateOutput has
/// just made, until ReleaseOutput, so that a fatal error removes the file
/// (DiscardHeldOutputs). A device, which has no new file, is not kept.
/// Should the name not fit in memory, the output is discarded and
/// std::bad_alloc goes on.
void HoldOutput(TOutputFile& Out);

/// Forgets the output File kept by HoldOutput, if any: it is being
/// committed or discarded.
void ReleaseOutput(FileHandle File);

/// Removes the new file of every output still kept, by its identity as
/// DiscardOutput does: a file put under its name since stays. Called by a
/// fatal error before the program ends.
void DiscardHeldOutputs();

/// The name of a new file to make beside an output: ".tervik-" and twelve
/// hex digits mixed from Process, Clock and a count of the calls, so that
/// two runs, or two tries of one, rarely pick the same. The leading "."
/// keeps it out of folder listings.
std::string NewFileTail(uint64_t Process, uint64_t Clock);

}  // namespace os::common
