// The text of a firmware's facts in the report (the firmware reader's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// The colour of an SSW header's colour byte: "BROWN", "BLUE" or "RED".
std::string ColorName(uint8_t Byte);

/// The platform of an SSW header's platform id ("DB2010", ...), "DB????"
/// for an id not known.
std::string PlatformName(uint32_t Id);

/// Room enough for the line of PutBlockLine and its line end.
constexpr size_t BlockLineRoom = 96;

/// Writes the full listing's line of a block at Out ("Block N 1, addresses:
/// 00000000 - 0000FFFF, size: 00010000") and returns its end.
char* PutBlockLine(char* Out, uint32_t Number, uint32_t Start, uint32_t Size);
