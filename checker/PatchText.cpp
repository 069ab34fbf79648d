// The lines of a patch text by number, and its description.
#include "PatchText.h"

TPatchLineCursor::TPatchLineCursor(std::string_view Text)
    : Bytes(Text.substr(0, Text.find('\0'))), Pos(Bytes.data()) {}

bool TPatchLineCursor::Line(uint64_t Number, std::string_view& Text) {
  const char* const End = Bytes.data() + Bytes.size();
  for (;;) {
    if (Pos >= End)
      return false;
    const char* Stop = FindLineEnd(Pos, End);
    if (At == Number) {
      Text = std::string_view(Pos, static_cast<size_t>(Stop - Pos));
      return true;
    }
    if (Stop < End && *Stop == '\r' && Stop + 1 < End && Stop[1] == '\n')
      ++Stop;
    Pos = Stop < End ? Stop + 1 : End;
    ++At;
  }
}

std::string PatchDescription(std::string_view Text) {
  std::string Description;
  bool First = true;
  TPatchLineCursor Lines(Text);
  std::string_view Line;
  for (uint64_t Number = 1; Lines.Line(Number, Line); ++Number) {
    Line = Trimmed(Line);
    if (Line.empty())
      continue;
    if (Line[0] != ';')
      break;
    if (!First)
      Description += '\n';
    First = false;
    Description += Trimmed(Line.substr(1));
  }
  return Description;
}
