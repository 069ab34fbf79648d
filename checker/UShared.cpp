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
  std::string Text;
  AppendHexBytes(Text, Data, Count);
  return Text;
}

void AppendHexBytes(std::string& Text, const uint8_t* Data, size_t Count) {
  size_t At = Text.size();
  Text.resize(At + 2 * Count);
  for (size_t I = 0; I < Count; ++I) {
    Text[At + 2 * I] = HexChars[Data[I] >> 4];
    Text[At + 2 * I + 1] = HexChars[Data[I] & 0xF];
  }
}

size_t FileNameStart(std::string_view Path) {
  size_t Start = 0;
  for (size_t I = 0; I < Path.size(); ++I)
    if (os::IsPathSeparator(Path[I]))
      Start = I + 1;
  return Start;
}

std::string PrintableName(std::string_view Name) {
  std::string Text;
  Text.reserve(Name.size());
  for (size_t I = 0; I < Name.size(); ++I) {
    const auto Byte = [&](size_t At) { return static_cast<unsigned char>(Name[At]); };
    if (Byte(I) < 0x20 || Byte(I) == 0x7F) {
      Text.push_back('?');
    } else if (Byte(I) == 0xC2 && I + 1 < Name.size() && Byte(I + 1) >= 0x80 && Byte(I + 1) <= 0x9F) {
      Text.push_back('?');  // U+0080 to U+009F, the C1 controls, in UTF-8
      ++I;
    } else {
      Text.push_back(Name[I]);
    }
  }
  return Text;
}

std::string FileNamePart(std::string_view Path) { return PrintableName(Path.substr(FileNameStart(Path))); }
