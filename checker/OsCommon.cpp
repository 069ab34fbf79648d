// The platform-neutral part of the checker's OS layer.
#include "OsCommon.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>

namespace os::common {

namespace {

// The length of the UTF-8 sequence that Lead starts (0 for a byte that
// starts none) and the bits of the code point that Lead holds.
size_t SequenceLength(uint8_t Lead, char32_t& Bits) {
  if (Lead < 0x80) {
    Bits = Lead;
    return 1;
  }
  for (size_t Length = 2; Length <= 4; ++Length) {
    uint8_t Mask = static_cast<uint8_t>(0xFF << (7 - Length));  // E0, F0, F8
    if ((Lead & Mask) == static_cast<uint8_t>(Mask << 1)) {
      Bits = Lead & static_cast<uint8_t>(~Mask);
      return Length;
    }
  }
  return 0;
}

// The code point of the UTF-8 sequence at Text[I], advancing I past it. A
// byte that starts no valid sequence gives DC00 + byte and advances by one;
// overlong forms, surrogates and points past 10FFFF are no valid sequence.
char32_t NextCodePoint(const std::string& Text, size_t& I) {
  static const char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
  const uint8_t Lead = static_cast<uint8_t>(Text[I]);
  char32_t Point = 0;
  size_t Length = SequenceLength(Lead, Point);
  bool Valid = Length > 0 && I + Length <= Text.size();
  for (size_t K = 1; Valid && K < Length; ++K) {
    uint8_t Next = static_cast<uint8_t>(Text[I + K]);
    Valid = (Next & 0xC0) == 0x80;
    Point = (Point << 6) | (Next & 0x3F);
  }
  Valid = Valid && Point >= Least[Length] && Point <= 0x10FFFF &&
          !(Point >= 0xD800 && Point <= 0xDFFF);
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

// The characters of a key: a surrogate pair is one.
std::vector<std::u16string_view> Characters(const std::u16string& Key) {
  std::vector<std::u16string_view> Chars;
  for (size_t I = 0; I < Key.size();) {
    bool Pair = Key[I] >= 0xD800 && Key[I] < 0xDC00 && I + 1 < Key.size() &&
                Key[I + 1] >= 0xDC00 && Key[I + 1] < 0xE000;
    size_t Length = Pair ? 2 : 1;
    Chars.push_back(std::u16string_view(Key).substr(I, Length));
    I += Length;
  }
  return Chars;
}

}  // namespace

// The usual walk with one point to return to: the last "*" seen, and the
// character of the name it has taken up to.
bool MatchesWildcard(const std::string& Name, const std::string& Pattern) {
  const std::u16string NameKey = ListingKey(Name), PatternKey = ListingKey(Pattern);
  const std::vector<std::u16string_view> N = Characters(NameKey), P = Characters(PatternKey);
  size_t I = 0, J = 0, StarJ = P.size(), StarI = 0;
  while (I < N.size()) {
    if (J < P.size() && P[J] == u"*") {
      StarJ = J++;
      StarI = I;
    } else if (J < P.size() && (P[J] == u"?" || P[J] == N[I])) {
      ++I;
      ++J;
    } else if (StarJ < P.size()) {
      J = StarJ + 1;
      I = ++StarI;
    } else {
      return false;
    }
  }
  while (J < P.size() && P[J] == u"*")
    ++J;
  return J == P.size();
}

bool MakeFileKey(const TFileFacts& Facts, TFileKey& Key) {
  Key = TFileKey();
  Key.Volume = Facts.Volume;
  if (Facts.Has128 && (Facts.IdHigh != 0 || Facts.IdLow != 0)) {
    Key.IdHigh = Facts.IdHigh;
    Key.IdLow = Facts.IdLow;
  } else if (Facts.Index != 0) {
    Key.IdLow = Facts.Index;
  } else if (Facts.Final.empty()) {
    return false;
  }
  Key.Final = Facts.Final;
  return true;
}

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

std::string NameOfUtf16(std::u16string_view Units) {
  std::string Out;
  Out.reserve(Units.size());
  for (size_t I = 0; I < Units.size(); ++I) {
    char32_t Point = Units[I];
    if (Point >= 0xD800 && Point < 0xDC00 && I + 1 < Units.size() && Units[I + 1] >= 0xDC00 &&
        Units[I + 1] < 0xE000)
      Point = 0x10000 + ((Point - 0xD800) << 10) + (Units[++I] - 0xDC00);
    if (Point < 0x80) {
      Out += static_cast<char>(Point);
    } else if (Point < 0x800) {
      Out += static_cast<char>(0xC0 | (Point >> 6));
      Out += static_cast<char>(0x80 | (Point & 0x3F));
    } else if (Point < 0x10000) {
      Out += static_cast<char>(0xE0 | (Point >> 12));
      Out += static_cast<char>(0x80 | ((Point >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (Point & 0x3F));
    } else {
      Out += static_cast<char>(0xF0 | (Point >> 18));
      Out += static_cast<char>(0x80 | ((Point >> 12) & 0x3F));
      Out += static_cast<char>(0x80 | ((Point >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (Point & 0x3F));
    }
  }
  return Out;
}

// As NextCodePoint, but a three-byte form of a surrogate is the surrogate.
std::u16string Utf16OfName(std::string_view Name) {
  static const char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
  std::u16string Out;
  Out.reserve(Name.size());
  for (size_t I = 0; I < Name.size();) {
    char32_t Point = 0;
    const size_t Length = SequenceLength(static_cast<uint8_t>(Name[I]), Point);
    bool Valid = Length > 0 && Length <= Name.size() - I;
    for (size_t K = 1; Valid && K < Length; ++K) {
      const auto Next = static_cast<uint8_t>(Name[I + K]);
      Valid = (Next & 0xC0) == 0x80;
      Point = (Point << 6) | (Next & 0x3F);
    }
    if (!Valid || Point < Least[Length] || Point > 0x10FFFF) {
      Out.push_back(u'\xFFFD');
      ++I;
      continue;
    }
    I += Length;
    if (Point < 0x10000) {
      Out.push_back(static_cast<char16_t>(Point));
    } else {
      Point -= 0x10000;
      Out.push_back(static_cast<char16_t>(0xD800 + (Point >> 10)));
      Out.push_back(static_cast<char16_t>(0xDC00 + (Point & 0x3FF)));
    }
  }
  return Out;
}

std::u16string Utf16ForDisplay(std::string_view Text) {
  std::u16string Out = Utf16OfName(Text);
  for (size_t I = 0; I < Out.size(); ++I) {
    const bool High = Out[I] >= 0xD800 && Out[I] < 0xDC00, Low = Out[I] >= 0xDC00 && Out[I] < 0xE000;
    if (High && I + 1 < Out.size() && Out[I + 1] >= 0xDC00 && Out[I + 1] < 0xE000)
      ++I;  // a pair
    else if (High || Low)
      Out[I] = u'\xFFFD';
  }
  return Out;
}

}  // namespace os::common

namespace os {

bool SameNameAnyCase(const std::string& A, const std::string& B) {
  return common::ListingKey(A) == common::ListingKey(B);
}

}  // namespace os
