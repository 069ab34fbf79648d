// Address and hex texts shared by the checker's modules.
#include "UShared.h"

#include "OsLayer.h"

std::optional<uint32_t> ParseHexAddress(std::string_view Text) {
  const size_t Count = Text.size() < 8 ? Text.size() : 8;
  uint32_t Value = 0;
  // The missing leading characters are "0" digits and add nothing. A byte
  // that is no hex digit has the high bit of its table value set, so one
  // test after the loop catches any of them.
  uint32_t Bad = 0;
  for (size_t I = 0; I < Count; ++I) {
    uint32_t Digit = HexDigitValues[static_cast<unsigned char>(Text[I])];
    Bad |= Digit;
    Value = (Value << 4) | (Digit & 0xF);
  }
  if (Bad & 0xF0)
    return std::nullopt;
  return Value;
}

static const char HexChars[] = "0123456789ABCDEF";

std::string HexDWord(uint32_t Value) {
  std::string Text(8, '0');
  for (int I = 7; I >= 0; --I) {
    Text[static_cast<size_t>(I)] = HexChars[Value & 0xF];
    Value >>= 4;
  }
  return Text;
}

std::string HexBytes(const uint8_t* Data, size_t Count) {
  std::string Text(Count * 2, '0');
  for (size_t I = 0; I < Count; ++I) {
    Text[2 * I] = HexChars[Data[I] >> 4];
    Text[2 * I + 1] = HexChars[Data[I] & 0xF];
  }
  return Text;
}

size_t FileNameStart(std::string_view Path) {
  size_t Start = 0;
  for (size_t I = 0; I < Path.size(); ++I)
    if (os::IsPathSeparator(Path[I]))
      Start = I + 1;
  return Start;
}

std::string PrintableName(std::string_view Name) {
  std::string Text(Name);
  for (char& C : Text)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
      C = '?';
  return Text;
}

std::string FileNamePart(std::string_view Path) { return PrintableName(Path.substr(FileNameStart(Path))); }
