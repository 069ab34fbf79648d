// The line-splitting helpers shared by the patch parser and the patch line cursor.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

// Spacing is every byte up to 0x20: the blank and all control bytes. Bytes
// from 0x80 up are text, so the test must not go through a signed char.
inline bool IsSpacing(char C) {
  return static_cast<unsigned char>(C) <= 0x20;
}

inline std::string_view Trimmed(std::string_view Text) {
  size_t Start = 0;
  while (Start < Text.size() && IsSpacing(Text[Start]))
    ++Start;
  size_t End = Text.size();
  while (End > Start && IsSpacing(Text[End - 1]))
    --End;
  return Text.substr(Start, End - Start);
}

// The first CR or LF in [Pos, End), End when there is none. Eight bytes are
// tested at a time: a byte of the word equals C exactly where the word
// XOR C repeated has a zero byte, and the lowest such byte is found exactly.
inline const char* FindLineEnd(const char* Pos, const char* End) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t Ones = 0x0101010101010101;
    constexpr uint64_t Highs = 0x8080808080808080;
    while (End - Pos >= 8) {
      uint64_t Word;
      std::memcpy(&Word, Pos, 8);
      uint64_t Cr = Word ^ (Ones * '\r');
      uint64_t Lf = Word ^ (Ones * '\n');
      uint64_t Hits = (((Cr - Ones) & ~Cr) | ((Lf - Ones) & ~Lf)) & Highs;
      if (Hits)
        return Pos + std::countr_zero(Hits) / 8;
      Pos += 8;
    }
  }
  while (Pos < End && *Pos != '\r' && *Pos != '\n')
    ++Pos;
  return Pos;
}
