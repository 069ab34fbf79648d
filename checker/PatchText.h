// The line splitting and joining of patch texts, shared by the parser, the
// patch lint and the reports: the lines by number and the description too.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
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

/// The text of one patch file, walked line by line as the parser reads it.
/// No list of its lines is made: a line is a view into the file's bytes, so
/// a file costs little more than its own bytes whatever its lines.
class TPatchLines {
public:
  explicit TPatchLines(std::string_view All) : Bytes(All.substr(0, All.find('\0'))) {}

  /// The text before its first NUL.
  std::string_view Text() const { return Bytes; }

  /// Calls Each(Text, Line) for each line in file order until it returns
  /// false; Line counts from 1. A line ends at CR, LF or NUL: CR LF, a lone
  /// CR and a lone LF each end one line, LF CR ends two, and a line end at
  /// the very end opens no further line. Text is the line trimmed, cut
  /// before its first ";" and trimmed again.
  template <class F>
  void ForEach(F Each) const {
    ForEachRaw([&](std::string_view Raw, uint64_t Line) {
      std::string_view Text = Trimmed(Raw);
      size_t Semicolon = Text.find(';');
      if (Semicolon != std::string_view::npos)
        Text = Trimmed(Text.substr(0, Semicolon));
      return Each(Text, Line);
    });
  }

  /// Calls Each(Raw, Line) for each line as it stands, without its line end.
  template <class F>
  void ForEachRaw(F Each) const {
    const char* Pos = Bytes.data();
    const char* const End = Pos + Bytes.size();
    for (uint64_t Line = 1; Pos < End; ++Line) {
      const char* Stop = FindLineEnd(Pos, End);
      if (!Each(std::string_view(Pos, static_cast<size_t>(Stop - Pos)), Line) || Stop == End)
        return;
      if (*Stop == '\r' && Stop + 1 < End && Stop[1] == '\n')
        ++Stop;
      Pos = Stop + 1;
    }
  }

  /// Walks the lines as the joining sees them: Visit.OnTarget(Text, Colon,
  /// Line) for the first line, whatever it holds, and for each later line
  /// that holds a ":" and does not begin with "+" (Colon is its first ":",
  /// npos for none); Visit.OnContinuation(Text, Line) for each later line
  /// without ":" that is neither empty nor begins with "+", which belongs to
  /// the latest target; Visit.OnBaseOffset(Text, Line) for each later line
  /// that begins with "+". Empty lines after the first are passed over. The
  /// walk stops when a call returns false.
  template <class V>
  void Walk(V& Visit) const {
    ForEach([&](std::string_view Text, uint64_t Line) {
      bool IsFirst = Line == 1;
      if (!IsFirst && Text.empty())
        return true;
      if (!Text.empty() && Text[0] == '+')
        return IsFirst ? Visit.OnTarget(Text, std::string_view::npos, Line)
                       : Visit.OnBaseOffset(Text, Line);
      size_t Colon = Text.find(':');
      if (IsFirst || Colon != std::string_view::npos)
        return Visit.OnTarget(Text, Colon, Line);
      return Visit.OnContinuation(Text, Line);
    });
  }

private:
  std::string_view Bytes;
};

/// The parts of a data line ADDRESS ":" OLD NEW (continuation lines joined
/// onto it), split as the parser splits them.
struct TDataFields {
  std::string_view Address;  // everything before the first ":", as it stands
  std::string_view Data;     // everything after it, trimmed
  bool HasBlank = false;     // whether Data holds a blank, which ends OLD
  std::string_view Old;      // Data up to its first blank (all of it without one)
  std::string_view New;      // the rest after that blank, trimmed
};

/// A hex field without its last character when it has an odd number of them.
inline std::string_view EvenHexPart(std::string_view Field) {
  return Field.substr(0, Field.size() & ~static_cast<size_t>(1));
}

/// Splits Text at Colon, its first ":".
inline TDataFields SplitDataFields(std::string_view Text, size_t Colon) {
  TDataFields Fields;
  Fields.Address = Text.substr(0, Colon);
  Fields.Data = Trimmed(Text.substr(Colon + 1));
  size_t Blank = Fields.Data.find(' ');
  Fields.HasBlank = Blank != std::string_view::npos;
  Fields.Old = Fields.Data.substr(0, Blank);
  if (Fields.HasBlank)
    Fields.New = Trimmed(Fields.Data.substr(Blank + 1));
  return Fields;
}

/// The lines of a patch text as the parser splits them (up to its first NUL;
/// CR LF, LF and a lone CR each end one line), each exactly as it stands,
/// without its line end. Walked forward only.
class TPatchLineCursor {
public:
  explicit TPatchLineCursor(std::string_view Text);
  /// Sets Text to line Number (1-based), which must not be below one asked
  /// for before; false past the last line.
  bool Line(uint64_t Number, std::string_view& Text);

private:
  std::string_view Bytes;
  const char* Pos;
  uint64_t At = 1;  // the number of the line that starts at Pos
};

/// The lines of a patch text by number, as TPatchLineCursor gives them, in
/// any order: a number below the last one asked for starts again from the
/// top, so that a walk mostly forward costs one pass.
class TPatchLineFinder {
public:
  explicit TPatchLineFinder(std::string_view Text) : Text(Text), Cursor(Text) {}
  /// Line Number (1-based) as it stands; empty for 0 and past the last line.
  std::string_view Line(uint64_t Number) {
    if (Number == 0)
      return {};
    if (Number < Last)
      Cursor = TPatchLineCursor(Text);
    Last = Number;
    std::string_view Out;
    return Cursor.Line(Number, Out) ? Out : std::string_view();
  }

private:
  std::string_view Text;
  TPatchLineCursor Cursor;
  uint64_t Last = 0;
};

/// The description of a patch text: the comment lines at its top, before its
/// first line that is neither a comment nor empty, each the text after its
/// ";" trimmed, joined by LF.
std::string PatchDescription(std::string_view Text);
