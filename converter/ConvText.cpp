// durnel's number texts, field reader and output name.
#include "ConvText.h"

#include "ConvOs.h"

namespace conv {

std::string ByteToHex(uint8_t Value) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  // The braces build a two-character string, so leading zeros stay: 0x0A gives "0A".
  return {Digits[Value >> 4], Digits[Value & 0x0F]};
}

std::string WordToHex(uint16_t Value) {
  return ByteToHex(static_cast<uint8_t>(Value >> 8)) + ByteToHex(static_cast<uint8_t>(Value));
}

std::string DWordToHex(uint32_t Value) {
  return WordToHex(static_cast<uint16_t>(Value >> 16)) + WordToHex(static_cast<uint16_t>(Value));
}

std::string Decimal(uint32_t Value) { return std::to_string(Value); }

uint32_t ReadDWord(const uint8_t* Data, uint64_t Length, uint64_t Offset) {
  uint32_t Value = 0;
  // Each byte is tested alone, so a field cut by the end keeps its low bytes: Length 6 and Offset
  // 4 fill only bits 0 to 15.
  for (unsigned I = 0; I < 4; ++I)
    if (Offset + I < Length)
      Value |= static_cast<uint32_t>(Data[Offset + I]) << (8 * I);
  return Value;
}

std::string RawName(std::string_view InputPath) {
  size_t NameStart = InputPath.size();
  while (NameStart > 0 && !convos::IsPathSeparator(InputPath[NameStart - 1]))
    --NameStart;
  // Starting at NameStart skips dots in folder names: dir.v2/fw.ssw has NameStart 7, Dot 9, Keep
  // 10.
  size_t Dot = InputPath.find('.', NameStart);
  // With no dot the whole file name is dropped, so two such inputs in one folder share one output
  // name.
  size_t Keep = Dot == std::string_view::npos ? NameStart : Dot + 1;
  return std::string(InputPath.substr(0, Keep)) + "raw";
}

}  // namespace conv
