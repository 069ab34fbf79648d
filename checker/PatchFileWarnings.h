// The warnings about a patch file as a whole (part of the patch lint,
// PatchLint.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "PatchWarning.h"

class TDSArray;

/// "1 byte", "2 bytes".
std::string ByteCount(size_t Count);

/// Appends the warnings that the bytes of a patch file give by themselves:
/// UTF-16 text (then nothing else), a UTF-8 byte-order mark, no patch data
/// (NoData: no record and no message), a NUL with text after it.
void FileWarnings(std::string_view Bytes, bool NoData, TPatchWarnings& Out);

/// Appends a warning for each record of Records (Lines: the line of each)
/// that changes a byte that an earlier record changes to other new data: at
/// the later of the two lines, naming the earlier, each record at most once.
/// Each record is compared with at most 64 of those that overlap it, so that
/// many records on one byte cost linear time.
void OwnOverlaps(const TDSArray& Records, const std::vector<uint64_t>& Lines,
                 TPatchWarnings& Out);
