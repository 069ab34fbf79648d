// The platform-neutral part of the checker's OS layer.
#include "OsCommon.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace os::common {

namespace {

// The code point of the UTF-8 sequence at Text[I], advancing I past it; a
// byte that starts no valid sequence gives DC00 + byte and advances by one.
char32_t NextCodePoint(const std::string& Text, size_t& I) {
  const auto Byte = [&](size_t K) { return static_cast<uint8_t>(Text[K]); };
  uint8_t Lead = Byte(I);
  size_t Length = Lead < 0x80 ? 1 : (Lead >> 5) == 0x6 ? 2 : (Lead >> 4) == 0xE ? 3 : (Lead >> 3) == 0x1E ? 4 : 0;
  char32_t Point = Length == 1 ? Lead : Length == 2 ? Lead & 0x1F : Length == 3 ? Lead & 0x0F : Lead & 0x07;
  bool Valid = Length > 0 && I + Length <= Text.size();
  for (size_t K = 1; Valid && K < Length; ++K) {
    Valid = (Byte(I + K) & 0xC0) == 0x80;
    Point = (Point << 6) | (Byte(I + K) & 0x3F);
  }
  // Overlong forms, surrogates and points past 10FFFF are no valid sequence.
  static const char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
  Valid = Valid && Point >= Least[Length] && Point <= 0x10FFFF && !(Point >= 0xD800 && Point <= 0xDFFF);
  if (!Valid) {
    ++I;
    return 0xDC00 + Lead;
  }
  I += Length;
  return Point;
}

// The sort key of a name: its UTF-16 code units, upper-cased.
std::u16string ListingKey(const std::string& Name) {
  std::u16string Key;
  for (size_t I = 0; I < Name.size();) {
    char32_t Point = NextCodePoint(Name, I);
    if (Point < 0x10000) {
      Key.push_back(UpperCaseUnit(static_cast<char16_t>(Point)));
    } else {
      Point -= 0x10000;
      Key.push_back(static_cast<char16_t>(0xD800 + (Point >> 10)));
      Key.push_back(static_cast<char16_t>(0xDC00 + (Point & 0x3FF)));
    }
  }
  return Key;
}

}  // namespace

void SortAsListing(std::vector<std::string>& Names) {
  std::vector<std::u16string> Keys;
  Keys.reserve(Names.size());
  for (const std::string& Name : Names)
    Keys.push_back(ListingKey(Name));
  std::vector<size_t> Order(Names.size());
  std::iota(Order.begin(), Order.end(), size_t(0));
  std::sort(Order.begin(), Order.end(), [&](size_t A, size_t B) {
    if (Keys[A] != Keys[B])
      return Keys[A] < Keys[B];
    return Names[A] < Names[B];
  });
  std::vector<std::string> Sorted;
  Sorted.reserve(Names.size());
  for (size_t K : Order)
    Sorted.push_back(std::move(Names[K]));
  Names.swap(Sorted);
}

}  // namespace os::common
