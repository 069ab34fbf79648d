// JSON Lines writer of the checker's report.
#include "JsonWriter.h"

#include <algorithm>

#include "UShared.h"

namespace {

// Length of the valid UTF-8 sequence at the start of Text, 0 when its first
// byte starts none.
size_t SequenceLength(std::string_view Text) {
  auto Byte = [&](size_t I) { return static_cast<unsigned char>(Text[I]); };
  unsigned char Lead = Byte(0);
  if (Lead < 0x80)
    return 1;
  // C0 and C1 could start only overlong forms, F5 and up only values past 10FFFF, and 80 to BF
  // never start a sequence, so all of these give 0.
  size_t Length = Lead >= 0xC2 && Lead <= 0xDF ? 2 : Lead >= 0xE0 && Lead <= 0xEF ? 3
                  : Lead >= 0xF0 && Lead <= 0xF4 ? 4 : 0;
  if (Length == 0 || Text.size() < Length)
    return 0;
  // The second byte's range depends on the lead: E0 and F0 would make
  // overlong forms below A0 and 90, ED a surrogate from A0, F4 a value
  // above 10FFFF from 90.
  unsigned char Low = Lead == 0xE0 ? 0xA0 : Lead == 0xF0 ? 0x90 : 0x80;
  unsigned char High = Lead == 0xED ? 0x9F : Lead == 0xF4 ? 0x8F : 0xBF;
  if (Byte(1) < Low || Byte(1) > High)
    return 0;
  for (size_t I = 2; I < Length; ++I)
    if ((Byte(I) & 0xC0) != 0x80)
      return 0;
  return Length;
}

constexpr char HexDigits[] = "0123456789ABCDEF";

}  // namespace

size_t ValidUtf8Prefix(std::string_view Text) {
  size_t At = 0;
  while (At < Text.size()) {
    size_t Length = SequenceLength(Text.substr(At));
    if (Length == 0)
      break;
    At += Length;
  }
  return At;
}

bool AppendJsonString(std::string& Out, std::string_view Text) {
  bool Valid = true;
  auto Plain = [](unsigned char C) { return C >= 0x20 && C < 0x7F && C != '"' && C != '\\'; };
  for (size_t At = 0; At < Text.size();) {
    auto C = static_cast<unsigned char>(Text[At]);
    // A run of characters that stand as they are goes in at once.
    if (Plain(C)) {
      size_t End = At + 1;
      while (End < Text.size() && Plain(static_cast<unsigned char>(Text[End])))
        ++End;
      Out.append(Text.data() + At, End - At);
      At = End;
      continue;
    }
    if (C >= 0x80) {
      size_t Length = SequenceLength(Text.substr(At));
      if (Length == 0) {
        Out += "\xEF\xBF\xBD";  // U+FFFD
        Valid = false;
        Length = 1;
      } else {
        Out.append(Text.substr(At, Length));
      }
      At += Length;
      continue;
    }
    ++At;
    if (C == '"' || C == '\\') {
      Out += '\\';
      Out += static_cast<char>(C);
    } else if (C < 0x20 || C == 0x7F) {
      Out += "\\u00";
      Out += HexDigits[C >> 4];
      Out += HexDigits[C & 15];
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Valid;
}

void TJsonWriter::Separate() {
  // First describes only the innermost bracket. Opening one sets it, and Close clears it, since
  // the enclosing one then holds at least the member just closed.
  if (!First)
    Buffer += ',';
  First = false;
}

void TJsonWriter::Key(std::string_view Key) {
  Separate();
  Buffer += '"';
  Buffer += Key;
  Buffer += "\":";
}

void TJsonWriter::Grown() {
  if (Buffer.size() >= PieceSize)
    Flush();
}

void TJsonWriter::Flush() {
  if (Buffer.empty())
    return;
  Output(Buffer);
  Buffer.clear();
  // What follows of an open line now starts at the front of Buffer. LineOut records that its
  // beginning has gone out and can no longer be dropped.
  LineStart = 0;
  LineOut = !Open.empty();
}

void TJsonWriter::DropLine() {
  if (Open.empty())
    return;
  // Complete lines gathered before LineStart are kept: with LineStart 300 and 450 bytes gathered,
  // 150 go. If the line's beginning went out, LineStart is 0 and only the LF remains.
  Buffer.resize(LineStart);
  if (LineOut)
    Buffer += '\n';
  Open.clear();
  LineOut = false;
}

void TJsonWriter::BeginLine(std::string_view Type) {
  // The start is noted before anything is added, because Text below may already flush. Open is
  // overwritten, so the line before must have been ended or dropped.
  LineStart = Buffer.size();
  LineOut = false;
  Buffer += '{';
  Open.assign(1, '}');
  First = true;
  Text("type", Type);
}

void TJsonWriter::EndLine() {
  while (!Open.empty())
    Close();
  Buffer += '\n';
  Grown();
}

void TJsonWriter::Text(std::string_view Name, std::string_view Value) {
  Key(Name);
  Buffer += '"';
  bool Valid = AppendJsonString(Buffer, Value);
  Buffer += '"';
  // The string above holds replacements where bytes were bad, so the originals follow in full
  // under a second key, "path_hex" for "path".
  if (!Valid) {
    std::string HexKey(Name);
    HexKey += "_hex";
    Bytes(HexKey, reinterpret_cast<const uint8_t*>(Value.data()), Value.size());
  }
  Grown();
}

void TJsonWriter::TextElement(std::string_view Value) {
  Separate();
  Buffer += '"';
  AppendJsonString(Buffer, Value);
  Buffer += '"';
  Grown();
}

void TJsonWriter::NumberElement(uint64_t Value) {
  Separate();
  Buffer += std::to_string(Value);
  Grown();
}

void TJsonWriter::Number(std::string_view Name, uint64_t Value) {
  Key(Name);
  Buffer += std::to_string(Value);
}

void TJsonWriter::Bool(std::string_view Name, bool Value) {
  Key(Name);
  Buffer += Value ? "true" : "false";
}

void TJsonWriter::Null(std::string_view Name) {
  Key(Name);
  Buffer += "null";
}

void TJsonWriter::LineNumber(std::string_view Name, uint64_t Line) {
  if (Line > 0)
    Number(Name, Line);
  else
    Null(Name);
}

void TJsonWriter::Address(std::string_view Name, uint32_t Value) {
  Number(Name, Value);
  Key(std::string(Name) + "_hex");
  Buffer += '"';
  Buffer += HexDWord(Value);
  Buffer += '"';
}

void TJsonWriter::Bytes(std::string_view Name, const uint8_t* Data, size_t Count) {
  Key(Name);
  Buffer += '"';
  // Long byte strings go out in pieces of their own.
  constexpr size_t Step = PieceSize / 2;
  // A full step of 32768 bytes makes 65536 digits, which reaches PieceSize and is flushed at once.
  // 70000 bytes go as 32768, 32768 and 4464; with Count 0 Data is not read.
  for (size_t At = 0; At < Count; At += Step) {
    AppendHexBytes(Buffer, Data + At, std::min(Step, Count - At));
    Grown();
  }
  Buffer += '"';
}

void TJsonWriter::BeginArray(std::string_view Name) {
  Key(Name);
  Buffer += '[';
  Open.push_back(']');
  First = true;
}

void TJsonWriter::BeginObject(std::string_view Name) {
  Key(Name);
  Buffer += '{';
  Open.push_back('}');
  First = true;
}

void TJsonWriter::BeginElement() {
  Separate();
  Buffer += '{';
  Open.push_back('}');
  First = true;
}

void TJsonWriter::Close() {
  // Brackets close in the reverse order of opening, and Open must hold one: taking the back of an
  // empty vector is undefined.
  Buffer += Open.back();
  Open.pop_back();
  First = false;
  Grown();
}
