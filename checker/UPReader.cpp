// Patch store and the VKP patch file parser.
#include "UPReader.h"

#include <bit>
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

// The first CR or LF in [Pos, End), End when there is none. Eight bytes are
// tested at a time: a byte of the word equals C exactly where the word
// XOR C repeated has a zero byte, and the lowest such byte is found exactly.
const char* FindLineEnd(const char* Pos, const char* End) {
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

}  // namespace

// The line list of one patch text. A line is a view into the file's bytes,
// edited in place by trimming and cutting; only a line that receives
// continuation lines gets a string of its own, so the text of a file without
// them is never copied.
struct TPReader::TLines {
  struct TLine {
    std::string_view Text;
    size_t Colon = std::string_view::npos;  // first ":" of Text, after pass 1
    int32_t Joined = -1;                     // its own string in Joined, -1 for none
  };
  std::vector<TLine> Items;
  std::vector<std::string> Joined;

  std::string_view Text(const TLine& Line) const {
    return Line.Joined < 0 ? Line.Text : std::string_view(Joined[static_cast<size_t>(Line.Joined)]);
  }

  // A line ends at CR, LF or NUL. CR LF, a lone CR and a lone LF each end
  // one line; LF CR ends two. The first NUL ends the text, and a line end at
  // the very end opens no further line.
  void Split(std::string_view Bytes) {
    Bytes = Bytes.substr(0, Bytes.find('\0'));
    // Lines of the usual length need no second allocation.
    Items.reserve(Bytes.size() / 16 + 1);
    const char* Pos = Bytes.data();
    const char* const End = Pos + Bytes.size();
    while (Pos < End) {
      const char* Stop = FindLineEnd(Pos, End);
      Items.push_back({std::string_view(Pos, static_cast<size_t>(Stop - Pos))});
      if (Stop == End)
        break;
      if (*Stop == '\r' && Stop + 1 < End && Stop[1] == '\n')
        ++Stop;
      Pos = Stop + 1;
    }
  }

  // Appends a blank and Text to line Target, which from now on has a string
  // of its own.
  void Join(size_t Target, std::string_view Text) {
    TLine& Line = Items[Target];
    if (Line.Joined < 0) {
      Line.Joined = static_cast<int32_t>(Joined.size());
      Joined.emplace_back(Line.Text);
    }
    std::string& Own = Joined[static_cast<size_t>(Line.Joined)];
    Own += ' ';
    Own += Text;
  }
};

namespace {

// Makes room for one more item, growing the capacity as push_back would:
// room for exactly one more on each call would move every item every time.
template <class T>
void RoomForOneMore(std::vector<T>& Items) {
  if (Items.size() == Items.capacity())
    Items.reserve(Items.empty() ? 16 : 2 * Items.size());
}

// Drops the last character of a hex field of odd length.
std::string_view EvenPart(std::string_view Field) {
  return Field.substr(0, Field.size() & ~static_cast<size_t>(1));
}

}  // namespace

size_t HexToBytes(std::string_view Text, uint8_t* Dest, size_t Count) {
  const size_t Pairs = Text.size() / 2;
  if (Count > Pairs)
    Count = Pairs;
  const unsigned char* In = reinterpret_cast<const unsigned char*>(Text.data());
  size_t Done = 0;
  for (; Done < Count; ++Done) {
    unsigned High = HexDigitValues[In[2 * Done]];
    unsigned Low = HexDigitValues[In[2 * Done + 1]];
    // A byte that is no hex digit has the high bits of its value set.
    if ((High | Low) & 0xF0)
      break;
    Dest[Done] = static_cast<uint8_t>((High << 4) | Low);
  }
  return Done;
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
    std::string Bytes;
    if (!os::ReadWholeFile(Path, Bytes)) {
      ErrorText = MsgCannotReadPatch;
      return;
    }
    TLines Lines;
    Lines.Split(Bytes);
    ParseLines(Lines, Path);
  } catch (const std::bad_alloc&) {
    ErrorText = MsgCannotReadPatch;
  }
}

void TPReader::ParseLines(TLines& Lines, const std::string& Path) {
  // The new entry goes in whole or not at all, so that Records and Names
  // keep the same length even when memory runs out here.
  RoomForOneMore(Records);
  RoomForOneMore(Names);
  std::string Name = Path;
  Records.emplace_back();
  Names.push_back(std::move(Name));
  TDSArray& Entry = Records.back();

  // Pass 1: trim, cut comments, and append continuation lines to the latest
  // line holding a ":" (the first line until there is one).
  std::vector<TLines::TLine>& Items = Lines.Items;
  size_t Target = 0;
  for (size_t K = 0; K < Items.size(); ++K) {
    TLines::TLine& Line = Items[K];
    std::string_view Text = Trimmed(Line.Text);
    size_t Semicolon = Text.find(';');
    if (Semicolon != std::string_view::npos)
      Text = Trimmed(Text.substr(0, Semicolon));
    Line.Text = Text;
    if (Text.empty() || Text[0] == '+')
      continue;
    Line.Colon = Text.find(':');
    if (Line.Colon != std::string_view::npos) {
      Target = K;
    } else if (K > 0) {
      Lines.Join(Target, Text);
      Line.Text = {};
    }
  }

  // Room for every record the data lines can make: with D characters after
  // the ":", each of the two fields holds at most (D - 1) / 4 bytes, so the
  // record takes at most 4 + D / 2.
  size_t MaxCount = 0, MaxBytes = 0;
  for (const TLines::TLine& Line : Items) {
    if (Line.Colon == std::string_view::npos)
      continue;
    ++MaxCount;
    MaxBytes += 4 + (Lines.Text(Line).size() - Line.Colon - 1) / 2;
  }
  Entry.Reserve(MaxCount, MaxBytes);

  // Pass 2: base-offset lines and data lines, in file order.
  uint32_t BaseOffset = 0;
  for (const TLines::TLine& Line : Items) {
    std::string_view Text = Lines.Text(Line);
    if (Text.empty())
      continue;
    if (Text[0] == '+') {
      std::string_view Digits = Trimmed(Text.substr(1));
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

    // Continuation lines hold no ":", so a joined line's first ":" is that
    // of its own text.
    size_t Colon = Line.Colon;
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
