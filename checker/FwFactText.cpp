// The text of a firmware's facts in the report: its colour, its platform,
// a block's line of the full listing.
#include "FwFactText.h"

#include <charconv>
#include <cstring>
#include <string_view>

std::string ColorName(uint8_t Byte) {
  if (Byte == 0x60)
    return "BROWN";
  if (Byte == 0xFF)
    return "BLUE";
  return "RED";
}

std::string PlatformName(uint32_t Id) {
  switch (Id) {
  case 0x20000100:
    return "DB2000";
  case 0x20001000:
    return "DB2010";
  case 0x20003000:
    return "DB2012";
  case 0x20010000:
    return "PNX5230";
  case 0x21100000:
    return "DB2020";
  default:
    return "DB????";
  }
}

namespace {

char* PutText(char* Out, std::string_view Text) {
  std::memcpy(Out, Text.data(), Text.size());
  return Out + Text.size();
}

// Value as 8 upper-case hex digits: the nibbles are spread into the bytes of
// one 64-bit word (the lowest nibble in the lowest byte) and all turned into
// digits at once.
char* PutHex(char* Out, uint32_t Value) {
  uint64_t X = Value;
  X = ((X & 0xFFFF0000u) << 16) | (X & 0x0000FFFFu);
  X = ((X & 0x0000FF000000FF00u) << 8) | (X & 0x000000FF000000FFu);
  X = ((X & 0x00F000F000F000F0u) << 4) | (X & 0x000F000F000F000Fu);
  uint64_t Letters = ((X + 0x0606060606060606u) >> 4) & 0x0101010101010101u;  // 1 for A..F
  X += 0x3030303030303030u + Letters * 7;
  for (int I = 0; I < 8; ++I)
    Out[I] = static_cast<char>(X >> (56 - 8 * I));
  return Out + 8;
}

}  // namespace

// Formatted in place: a million of them cost little more than their bytes.
char* PutBlockLine(char* Out, uint32_t Number, uint32_t Start, uint32_t Size) {
  char* P = PutText(Out, "Block N ");
  P = std::to_chars(P, P + 10, Number).ptr;
  P = PutHex(PutText(P, ", addresses: "), Start);
  P = PutHex(PutText(P, " - "), Start + Size - 1);
  return PutHex(PutText(P, ", size: "), Size);
}
