// durnel's JSON Lines objects.
#include "ConvJson.h"

#include "ConvText.h"

namespace conv {

namespace {

// How many bytes the UTF-8 sequence at Text[At] takes, 0 when it is not a
// valid one (overlong, surrogate, above U+10FFFF, cut short).
size_t Utf8Length(std::string_view Text, size_t At) {
  const auto B0 = static_cast<uint8_t>(Text[At]);
  if (B0 < 0x80)
    return 1;
  size_t Need;
  uint8_t Min = 0x80, Max = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms; 80 to BF cannot begin a
  // sequence.
  if (B0 >= 0xC2 && B0 <= 0xDF) {
    Need = 2;
  } else if (B0 >= 0xE0 && B0 <= 0xEF) {
    Need = 3;
    // The second byte's range shuts out overlong forms after E0 and surrogates after ED: ED A0 80
    // would be U+D800.
    Min = B0 == 0xE0 ? 0xA0 : 0x80;
    Max = B0 == 0xED ? 0x9F : 0xBF;
  } else if (B0 >= 0xF0 && B0 <= 0xF4) {
    Need = 4;
    // Likewise F0 80 would begin an overlong form, and F4 90 a value from U+110000 on.
    Min = B0 == 0xF0 ? 0x90 : 0x80;
    Max = B0 == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise pass the end of Text.
  if (Text.size() - At < Need)
    return 0;
  const auto B1 = static_cast<uint8_t>(Text[At + 1]);
  if (B1 < Min || B1 > Max)
    return 0;
  for (size_t K = 2; K < Need; ++K)
    if ((static_cast<uint8_t>(Text[At + K]) & 0xC0) != 0x80)
      return 0;
  return Need;
}

}  // namespace

bool QuoteJson(std::string& Out, std::string_view Value) {
  static const char Digits[] = "0123456789ABCDEF";
  bool Clean = true;
  Out += '"';
  size_t At = 0;
  while (At < Value.size()) {
    const char C = Value[At];
    const size_t Length = Utf8Length(Value, At);
    if (Length == 0) {
      Out += "\xEF\xBF\xBD";
      Clean = false;
      // Skips just the one byte, so that a valid character after it survives: E2 41 gives U+FFFD
      // and then "A".
      ++At;
    } else if (Length > 1) {
      Out.append(Value, At, Length);
      At += Length;
    } else {
      const auto U = static_cast<uint8_t>(C);
      if (C == '"' || C == '\\')
        Out.append(1, '\\').append(1, C);
      else if (U < 0x20 || U == 0x7F)
        Out.append("\\u00").append(1, Digits[U >> 4]).append(1, Digits[U & 15]);
      else
        Out += C;
      ++At;
    }
  }
  Out += '"';
  return Clean;
}

std::string HexOfBytes(std::string_view Bytes) {
  std::string Hex;
  Hex.reserve(2 * Bytes.size());
  for (char C : Bytes)
    Hex += ByteToHex(static_cast<uint8_t>(C));
  return Hex;
}

TJsonObject::TJsonObject(std::string_view Type) : Body("{") { Text("type", Type); }

// Body starts as "{", so a size of 1 means no member yet and no comma. Key is written without
// escaping and must need none.
void TJsonObject::Name(std::string_view Key) {
  if (Body.size() > 1)
    Body += ',';
  Body.append(1, '"').append(Key).append("\":");
}

TJsonObject& TJsonObject::Text(std::string_view Key, std::string_view Value) {
  Name(Key);
  // The string is already complete and closed when QuoteJson returns false, so the hex member can
  // follow directly.
  if (!QuoteJson(Body, Value)) {
    Name(std::string(Key) + "_hex");
    Body.append(1, '"').append(HexOfBytes(Value)).append(1, '"');
  }
  return *this;
}

TJsonObject& TJsonObject::Number(std::string_view Key, uint64_t Value) {
  Name(Key);
  Body += std::to_string(Value);
  return *this;
}

TJsonObject& TJsonObject::Bool(std::string_view Key, bool Value) {
  Name(Key);
  Body += Value ? "true" : "false";
  return *this;
}

TJsonObject& TJsonObject::Null(std::string_view Key) {
  Name(Key);
  Body += "null";
  return *this;
}

// Key "size" with 255 gives "size":255,"size_hex":"000000FF".
TJsonObject& TJsonObject::Hex32(std::string_view Key, uint32_t Value) {
  Number(Key, Value);
  Name(std::string(Key) + "_hex");
  Body.append(1, '"').append(DWordToHex(Value)).append(1, '"');
  return *this;
}

TJsonObject& TJsonObject::Texts(std::string_view Key, const std::vector<std::string>& Values) {
  Name(Key);
  Body += '[';
  bool Clean = true;
  for (size_t I = 0; I < Values.size(); ++I) {
    if (I)
      Body += ',';
    // QuoteJson stands before the && so that it still runs once Clean is false; the other way
    // round, later texts would be missing from the array.
    Clean = QuoteJson(Body, Values[I]) && Clean;
  }
  Body += ']';
  if (!Clean) {
    Name(std::string(Key) + "_hex");
    Body += '[';
    // Valid texts are listed too, so that both arrays have the same indexes.
    for (size_t I = 0; I < Values.size(); ++I)
      Body.append(I ? ",\"" : "\"").append(HexOfBytes(Values[I])).append(1, '"');
    Body += ']';
  }
  return *this;
}

}  // namespace conv
