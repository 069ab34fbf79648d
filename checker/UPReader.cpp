// Patch store and the VKP patch file parser.
#include "UPReader.h"

#include <cstring>
#include <new>

#include "OsLayer.h"
#include "UShared.h"

namespace {

// Spacing is every byte up to 0x20: the blank and all control bytes. Bytes
// from 0x80 up are text, so the test must not go through a signed char.
bool IsSpacing(char C) {
  return static_cast<unsigned char>(C) <= 0x20;
}

std::string_view Trimmed(std::string_view Text) {
  size_t Start = 0;
  while (Start < Text.size() && IsSpacing(Text[Start]))
    ++Start;
  size_t End = Text.size();
  while (End > Start && IsSpacing(Text[End - 1]))
    --End;
  return Text.substr(Start, End - Start);
}

void TrimInPlace(std::string& Text) {
  std::string_view Kept = Trimmed(Text);
  size_t Start = static_cast<size_t>(Kept.data() - Text.data());
  size_t Length = Kept.size();
  Text.erase(0, Start);
  Text.resize(Length);
}

// A line ends at CR, LF or NUL. CR LF, a lone CR and a lone LF each end one
// line; LF CR ends two. The first NUL ends the text, and a line end at the
// very end opens no further line.
std::vector<std::string> SplitLines(const std::string& Bytes) {
  std::vector<std::string> Lines;
  size_t Pos = 0;
  const size_t Size = Bytes.size();
  while (Pos < Size) {
    size_t End = Pos;
    while (End < Size && Bytes[End] != '\r' && Bytes[End] != '\n' && Bytes[End] != '\0')
      ++End;
    Lines.emplace_back(Bytes, Pos, End - Pos);
    if (End == Size || Bytes[End] == '\0')
      break;
    if (Bytes[End] == '\r' && End + 1 < Size && Bytes[End + 1] == '\n')
      ++End;
    Pos = End + 1;
  }
  return Lines;
}

// Drops the last character of a hex field of odd length.
std::string_view EvenPart(std::string_view Field) {
  return Field.substr(0, Field.size() & ~static_cast<size_t>(1));
}

}  // namespace

size_t HexToBytes(std::string_view Text, uint8_t* Dest, size_t Count) {
  size_t Done = 0;
  while (Done < Count && 2 * Done + 1 < Text.size()) {
    char High = Text[2 * Done];
    char Low = Text[2 * Done + 1];
    if (!IsHexDigit(High) || !IsHexDigit(Low))
      break;
    Dest[Done] = static_cast<uint8_t>((HexDigitValue(High) << 4) | HexDigitValue(Low));
    ++Done;
  }
  return Done;
}

uint32_t TPReader::RecordAddress(int I, int J) const {
  std::string_view Record = Records[static_cast<size_t>(I)][static_cast<size_t>(J)];
  return LoadLE32(reinterpret_cast<const uint8_t*>(Record.data()));
}

int TPReader::DataSize(int I, int J) const {
  std::string_view Record = Records[static_cast<size_t>(I)][static_cast<size_t>(J)];
  return static_cast<int>((Record.size() - 4) / 2);
}

void TPReader::OldData(int I, int J, uint8_t* Dest) const {
  std::string_view Record = Records[static_cast<size_t>(I)][static_cast<size_t>(J)];
  size_t N = (Record.size() - 4) / 2;
  if (N > 0)
    std::memcpy(Dest, Record.data() + 4, N);
}

void TPReader::NewData(int I, int J, uint8_t* Dest) const {
  std::string_view Record = Records[static_cast<size_t>(I)][static_cast<size_t>(J)];
  size_t N = (Record.size() - 4) / 2;
  if (N > 0)
    std::memcpy(Dest, Record.data() + 4 + N, N);
}

void TPReader::AddMessage(std::string_view Message) {
  if (!ErrorText.empty())
    ErrorText += "\r\n";
  ErrorText += Message;
}

void TPReader::LoadPatch(const std::string& Path) {
  ErrorText.clear();
  try {
    // With this room in hand the out-of-memory message below needs no
    // allocation of its own.
    ErrorText.reserve(MsgCannotReadPatch.size());
    std::vector<std::string> Lines;
    {
      std::string Bytes;
      if (!os::ReadWholeFile(Path, Bytes)) {
        ErrorText = MsgCannotReadPatch;
        return;
      }
      Lines = SplitLines(Bytes);
    }
    ParseLines(Lines, Path);
  } catch (const std::bad_alloc&) {
    ErrorText = MsgCannotReadPatch;
  }
}

void TPReader::ParseLines(std::vector<std::string>& Lines, const std::string& Path) {
  // The new entry goes in whole or not at all, so that Records and Names
  // keep the same length even when memory runs out here.
  Records.reserve(Records.size() + 1);
  Names.reserve(Names.size() + 1);
  std::string Name = Path;
  Records.emplace_back();
  Names.push_back(std::move(Name));
  TDSArray& Entry = Records.back();

  // Pass 1: trim, cut comments, and append continuation lines to the latest
  // line holding a ":" (the first line until there is one). Appending to the
  // target's own string keeps long runs of continuation lines linear.
  size_t Target = 0;
  for (size_t K = 0; K < Lines.size(); ++K) {
    std::string& Line = Lines[K];
    TrimInPlace(Line);
    size_t Semicolon = Line.find(';');
    if (Semicolon != std::string::npos) {
      Line.resize(Semicolon);
      TrimInPlace(Line);
    }
    if (Line.empty() || Line[0] == '+')
      continue;
    if (Line.find(':') != std::string::npos) {
      Target = K;
    } else if (K > 0) {
      Lines[Target] += ' ';
      Lines[Target] += Line;
      Line.clear();
      Line.shrink_to_fit();
    }
  }

  // Pass 2: base-offset lines and data lines, in file order.
  uint32_t BaseOffset = 0;
  for (const std::string& Line : Lines) {
    if (Line.empty())
      continue;
    if (Line[0] == '+') {
      std::string_view Digits = Trimmed(std::string_view(Line).substr(1));
      std::optional<uint32_t> Value;
      if (Digits.size() <= 8)
        Value = ParseHexAddress(Digits);
      if (!Value) {
        AddMessage(MsgBadBaseOffset);
        return;
      }
      BaseOffset = *Value;
      continue;
    }

    std::string_view Text = Line;
    size_t Colon = Text.find(':');
    if (Colon == std::string_view::npos) {
      AddMessage(MsgBadPatch);
      continue;
    }
    std::optional<uint32_t> Address = ParseHexAddress(Text.substr(0, Colon));
    if (!Address) {
      AddMessage(MsgBadPatchAddress);
      continue;
    }
    std::string_view Data = Trimmed(Text.substr(Colon + 1));
    size_t Blank = Data.find(' ');
    if (Blank == std::string_view::npos) {
      AddMessage(MsgBadPatch);
      continue;
    }
    std::string_view Old = EvenPart(Data.substr(0, Blank));
    std::string_view New = EvenPart(Trimmed(Data.substr(Blank + 1)));
    if (Old.size() != New.size()) {
      AddMessage(MsgSizeMismatch);
      continue;
    }

    // The record is kept even when its hex fails to convert; bytes past the
    // failing pair stay 0, as the string is made zero-filled.
    size_t N = Old.size() / 2;
    Entry.AddZeroed(4 + 2 * N);
    uint8_t* Record = reinterpret_cast<uint8_t*>(Entry.Data(Entry.Count() - 1));
    StoreLE32(Record, *Address + BaseOffset);
    if (HexToBytes(Old, Record + 4, N) < N) {
      AddMessage(MsgBadPatchData);
      continue;
    }
    if (HexToBytes(New, Record + 4 + N, N) < N)
      AddMessage(MsgBadPatchData);
  }
}
