// durnel's warnings and notes: the texts of the lines on standard error
// that tell what the progress lines cannot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Placement.h"

namespace conv {

/// A warning: its code in the JSON report, the block it is about (0 for
/// none) and its text, which names the file first.
struct TConvWarning {
  std::string_view Code;
  uint32_t Block = 0;
  std::string Text;
};

/// The file Path ends before its records do (Counted: the header's block
/// count, 0 where it does not count them).
TConvWarning CutWarning(std::string_view Path, const TCut& Cut, uint32_t Counted);

/// A block of Path that the image from Base of ImageSize bytes does not
/// hold whole.
TConvWarning MisfitWarning(std::string_view Path, const TMisfit& Misfit, uint32_t Base,
                           uint32_t ImageSize);

/// Count more such blocks than were told one by one.
TConvWarning MoreMisfitsWarning(std::string_view Path, uint32_t Count);

/// The note for a header type that is none of the known ones; "" for a
/// known one.
std::string HeaderTypeNote(std::string_view HeaderType);

/// Why the file Path of FileSize bytes, whose header begins with Header
/// (4 bytes, 0 past the end of the file), is no SSW file that durnel reads.
std::string NoSswCause(std::string_view Path, const uint8_t* Header, uint64_t FileSize);

/// The note for a RAW file that replaced the one there before.
std::string ReplacedNote(std::string_view RawPath);

}  // namespace conv
