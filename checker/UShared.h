// Address and hex texts shared by the checker's modules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The base-address value that means "no base address given".
inline constexpr uint32_t NoAddress = 0xFFFFFFFF;

/// The value of each byte as a hex digit (0-9, a-f, A-F give 0..15), and
/// NotHexDigit for every other byte.
inline constexpr uint8_t NotHexDigit = 0xFF;
inline constexpr std::array<uint8_t, 256> HexDigitValues = [] {
  std::array<uint8_t, 256> Table{};
  for (uint8_t& Value : Table)
    Value = NotHexDigit;
  for (int C = 0; C < 10; ++C)
    Table[static_cast<size_t>('0' + C)] = static_cast<uint8_t>(C);
  for (int C = 0; C < 6; ++C) {
    Table[static_cast<size_t>('a' + C)] = static_cast<uint8_t>(10 + C);
    Table[static_cast<size_t>('A' + C)] = static_cast<uint8_t>(10 + C);
  }
  return Table;
}();

/// Reads an address text. A text shorter than 8 characters is prefixed with
/// "0" to 8 (the empty text gives 0); only the first 8 characters count.
/// Returns the number they spell, or nothing when one of them is no hex digit.
std::optional<uint32_t> ParseHexAddress(std::string_view Text);

/// Exactly 8 upper-case hex digits, leading zeros, no prefix.
std::string HexDWord(uint32_t Value);

/// Two upper-case hex digits per byte, no separators.
std::string HexBytes(const uint8_t* Data, size_t Count);

/// Appends the same text to Text.
void AppendHexBytes(std::string& Text, const uint8_t* Data, size_t Count);

/// Reads a little-endian 32-bit value from 4 bytes.
inline uint32_t LoadLE32(const uint8_t* Data) {
  return static_cast<uint32_t>(Data[0]) | (static_cast<uint32_t>(Data[1]) << 8) |
         (static_cast<uint32_t>(Data[2]) << 16) | (static_cast<uint32_t>(Data[3]) << 24);
}

/// Writes a little-endian 32-bit value into 4 bytes.
inline void StoreLE32(uint8_t* Data, uint32_t Value) {
  for (int I = 0; I < 4; ++I)
    Data[I] = static_cast<uint8_t>(Value >> (8 * I));
}

/// Where the file-name part of Path begins: just after its last path
/// separator (or drive separator), 0 when it has none.
size_t FileNameStart(std::string_view Path);

/// Name as a report prints it: every byte below 0x20, the byte 0x7F and
/// each of the characters U+0080 to U+009F (the C1 controls, two bytes in
/// UTF-8) as one "?", so that a file name cannot move the cursor, start an
/// escape sequence or forge a line. Other bytes (the rest of UTF-8, and
/// bytes that are no part of it) are kept.
std::string PrintableName(std::string_view Name);

/// The text after the last path separator (or drive separator) of Path, as
/// a report prints it (PrintableName).
std::string FileNamePart(std::string_view Path);
