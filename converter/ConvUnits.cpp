// File names between 8-bit texts and 16-bit units (ConvUnits.h).
#include "ConvUnits.h"

#include <cstdint>

namespace convos {

namespace {

bool IsHigh(char32_t Unit) { return Unit >= 0xD800 && Unit <= 0xDBFF; }
bool IsLow(char32_t Unit) { return Unit >= 0xDC00 && Unit <= 0xDFFF; }

// The code point of the sequence at Text[At] and its length; 0 for a byte
// that starts none (overlong, cut short, past 10FFFF). A three-byte form of
// a surrogate is taken as that surrogate.
size_t Decode(std::string_view Text, size_t At, char32_t& Point) {
  const auto Lead = static_cast<uint8_t>(Text[At]);
  size_t Need;
  if (Lead < 0x80) {
    Point = Lead;
    return 1;
  } else if (Lead >= 0xC2 && Lead <= 0xDF) {
    Need = 2;
    Point = Lead & 0x1F;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Need = 3;
    Point = Lead & 0x0F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Need = 4;
    Point = Lead & 0x07;
  } else {
    return 0;
  }
  if (Text.size() - At < Need)
    return 0;
  for (size_t K = 1; K < Need; ++K) {
    const auto Next = static_cast<uint8_t>(Text[At + K]);
    if ((Next & 0xC0) != 0x80)
      return 0;
    Point = (Point << 6) | (Next & 0x3F);
  }
  const bool Shortest = Need == 2 || (Need == 3 && Point >= 0x800) || (Need == 4 && Point >= 0x10000);
  return Shortest && Point <= 0x10FFFF ? Need : 0;
}

}  // namespace

std::string TextOfUnits(std::u16string_view Units) {
  std::string Out;
  Out.reserve(Units.size());
  for (size_t I = 0; I < Units.size(); ++I) {
    char32_t Point = Units[I];
    if (IsHigh(Point) && I + 1 < Units.size() && IsLow(Units[I + 1])) {
      Point = 0x10000 + ((Point - 0xD800) << 10) + (Units[I + 1] - 0xDC00);
      ++I;
    }
    if (Point < 0x80) {
      Out += static_cast<char>(Point);
      continue;
    }
    // The lead byte, then six bits a byte from the top.
    const int Tail = Point < 0x800 ? 1 : Point < 0x10000 ? 2 : 3;
    static const uint8_t Leads[] = {0, 0xC0, 0xE0, 0xF0};
    Out += static_cast<char>(Leads[Tail] | (Point >> (6 * Tail)));
    for (int K = Tail - 1; K >= 0; --K)
      Out += static_cast<char>(0x80 | ((Point >> (6 * K)) & 0x3F));
  }
  return Out;
}

std::u16string UnitsOfText(std::string_view Text) {
  std::u16string Out;
  Out.reserve(Text.size());
  for (size_t At = 0; At < Text.size();) {
    char32_t Point = 0;
    const size_t Length = Decode(Text, At, Point);
    if (Length == 0) {
      Out += u'\xFFFD';
      ++At;
      continue;
    }
    At += Length;
    if (Point >= 0x10000) {
      Out += static_cast<char16_t>(0xD800 + ((Point - 0x10000) >> 10));
      Out += static_cast<char16_t>(0xDC00 + ((Point - 0x10000) & 0x3FF));
    } else {
      Out += static_cast<char16_t>(Point);
    }
  }
  return Out;
}

std::u16string DisplayUnitsOfText(std::string_view Text) {
  std::u16string Out = UnitsOfText(Text);
  for (size_t I = 0; I < Out.size(); ++I) {
    if (IsHigh(Out[I]) && I + 1 < Out.size() && IsLow(Out[I + 1]))
      ++I;
    else if (IsHigh(Out[I]) || IsLow(Out[I]))
      Out[I] = u'\xFFFD';
  }
  return Out;
}

}  // namespace convos
