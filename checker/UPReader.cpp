// Patch store and the VKP patch file parser.
#include "UPReader.h"

#include <algorithm>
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

// The text of one patch file, walked line by line. No list of its lines is
// made: a line is a view into the file's bytes, so a file costs little more
// than its own bytes whatever its lines.
struct TPReader::TLines {
  std::string_view Bytes;  // the text before its first NUL

  explicit TLines(std::string_view All) : Bytes(All.substr(0, All.find('\0'))) {}

  // Calls Each(Text, Line) for each line in file order until it returns
  // false; Line counts from 1. A line ends at CR, LF or NUL: CR LF, a lone
  // CR and a lone LF each end one line, LF CR ends two, and a line end at
  // the very end opens no further line. Text is the line trimmed, cut
  // before its first ";" and trimmed again.
  template <class F>
  void ForEach(F Each) const {
    const char* Pos = Bytes.data();
    const char* const End = Pos + Bytes.size();
    for (uint64_t Line = 1; Pos < End; ++Line) {
      const char* Stop = FindLineEnd(Pos, End);
      std::string_view Text = Trimmed(std::string_view(Pos, static_cast<size_t>(Stop - Pos)));
      size_t Semicolon = Text.find(';');
      if (Semicolon != std::string_view::npos)
        Text = Trimmed(Text.substr(0, Semicolon));
      if (!Each(Text, Line) || Stop == End)
        return;
      if (*Stop == '\r' && Stop + 1 < End && Stop[1] == '\n')
        ++Stop;
      Pos = Stop + 1;
    }
  }

  // Walks the lines as the joining sees them: Visit.OnTarget(Text, Colon,
  // Line) for the first line, whatever it holds, and for each later line
  // that holds a ":" and does not begin with "+" (Colon is its first ":",
  // npos for none); Visit.OnContinuation(Text) for each later line without
  // ":" that is neither empty nor begins with "+", which belongs to the
  // latest target; Visit.OnBaseOffset(Text, Line) for each later line that
  // begins with "+". Empty lines after the first are passed over. The walk
  // stops when a call returns false.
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
      return Visit.OnContinuation(Text);
    });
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

// The base offset a base-offset line sets: up to 8 hex digits after the "+"
// and any spacing; nothing when the line is invalid.
std::optional<uint32_t> BaseOffsetValue(std::string_view Text) {
  std::string_view Digits = Trimmed(Text.substr(1));
  if (Digits.size() > 8)
    return std::nullopt;
  return ParseHexAddress(Digits);
}

// The join target: the latest data line (the file's first line until there
// is one) with the continuation lines joined onto it so far. Only a target
// that receives continuation lines gets a string of its own.
class TJoinTarget {
public:
  void Set(std::string_view Text, size_t Colon, uint64_t Number) {
    Line = Text;
    IsJoined = false;
    FirstColon = Colon;
    LineNumber = Number;
    JoinedCount = 0;
  }
  // Appends one blank and Text.
  void Join(std::string_view Text) {
    if (!IsJoined)
      Own.assign(Line);
    IsJoined = true;
    Own += ' ';
    Own += Text;
    ++JoinedCount;
  }
  // The line of the file the target stands on, and how many lines are
  // joined onto it.
  uint64_t Number() const { return LineNumber; }
  uint64_t Joined() const { return JoinedCount; }
  std::string_view Text() const { return IsJoined ? std::string_view(Own) : Line; }
  // Continuation lines hold no ":", so a joined line's first ":" is that of
  // its own text.
  size_t Colon() const { return FirstColon; }
  void Reserve(size_t Size) { Own.reserve(Size); }

private:
  std::string_view Line;
  std::string Own;
  bool IsJoined = false;
  size_t FirstColon = std::string_view::npos;
  uint64_t LineNumber = 1;
  uint64_t JoinedCount = 0;
};

// The room a parse needs, found by one walk that joins nothing: the number
// of data lines, the bytes of their records (with D characters after the
// ":", each of the two fields holds at most (D - 1) / 4 bytes, so a record
// takes at most 4 + D / 2), and the longest target that receives
// continuation lines.
struct TRoom {
  size_t Count = 0, Bytes = 0, Longest = 0;
  size_t Size = 0, AfterColon = 0;
  bool IsData = false, IsJoined = false;

  void Close() {
    if (IsData) {
      ++Count;
      Bytes += 4 + AfterColon / 2;
    }
    if (IsJoined)
      Longest = std::max(Longest, Size);
  }
  bool OnTarget(std::string_view Text, size_t Colon, uint64_t) {
    Close();
    IsData = Colon != std::string_view::npos;
    Size = Text.size();
    AfterColon = IsData ? Text.size() - Colon - 1 : 0;
    IsJoined = false;
    return true;
  }
  bool OnContinuation(std::string_view Text) {
    Size += 1 + Text.size();
    AfterColon += 1 + Text.size();
    IsJoined = true;
    return true;
  }
  bool OnBaseOffset(std::string_view, uint64_t) { return true; }
};

}  // namespace

// One parse. A target is interpreted once the next target comes (or the
// text ends), when every continuation line is joined onto it; the
// base-offset lines between the two follow it in file order, so they are
// taken after it: only the value of the last counts, or the parse ends at
// the first invalid one.
struct TPReader::TParse {
  TPReader& Store;
  TDSArray& Entry;
  TJoinTarget Target;
  uint32_t BaseOffset = 0;
  bool HasNextBase = false, NextBaseBad = false, Ended = false;
  uint32_t NextBase = 0;
  uint64_t BadBaseLine = 0;

  bool OnTarget(std::string_view Text, size_t Colon, uint64_t Line) {
    if (!Finish())
      return false;
    Target.Set(Text, Colon, Line);
    return true;
  }
  bool OnContinuation(std::string_view Text) {
    Target.Join(Text);
    return true;
  }
  bool OnBaseOffset(std::string_view Text, uint64_t Line) {
    if (NextBaseBad)
      return true;
    std::optional<uint32_t> Value = BaseOffsetValue(Text);
    NextBaseBad = !Value;
    BadBaseLine = Line;
    HasNextBase = HasNextBase || Value;
    NextBase = Value.value_or(NextBase);
    return true;
  }

  // Interprets the target, then the base-offset lines after it; false once
  // the parse has ended.
  bool Finish() {
    if (Ended)
      return false;
    std::string_view Text = Target.Text();
    size_t Colon = Target.Colon();
    if (!Text.empty() && Text[0] == '+')
      Ended = !BaseOffsetLine(Text);
    else if (!Text.empty())
      DataLine(Text, Colon);
    Target.Set({}, std::string_view::npos, 0);
    if (!Ended && NextBaseBad) {
      Store.AddMessage(TPatchMessage::BadBaseOffset, BadBaseLine, 0);
      Ended = true;
    } else if (!Ended && HasNextBase) {
      BaseOffset = NextBase;
    }
    HasNextBase = NextBaseBad = false;
    return !Ended;
  }

  bool BaseOffsetLine(std::string_view Text);
  void DataLine(std::string_view Text, size_t Colon);
  // A message for the target's line.
  void Message(TPatchMessage Message) {
    Store.AddMessage(Message, Target.Number(), Target.Joined());
  }
};

void TDSArray::RoomForEnd(size_t Size) {
  if (!Wide && uint64_t(Bytes.size()) + Size >= WideFrom)
    Widen();
  if (Wide)
    RoomForOneMore(WideEnds);
  else
    RoomForOneMore(Ends);
}

void TDSArray::Widen() {
  std::vector<size_t> Wider;
  Wider.reserve(Ends.size() + 1);
  Wider.assign(Ends.begin(), Ends.end());
  WideEnds.swap(Wider);
  std::vector<uint32_t>().swap(Ends);
  Wide = true;
}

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

std::string_view MessageText(TPatchMessage Message) {
  static constexpr std::string_view Texts[] = {MsgCannotReadPatch, MsgBadBaseOffset,
                                               MsgBadPatch,        MsgBadPatchAddress,
                                               MsgSizeMismatch,    MsgBadPatchData};
  return Texts[static_cast<size_t>(Message)];
}

namespace {

void AppendNumber(std::string& Out, uint64_t Value) {
  for (; Value >= 0x80; Value >>= 7)
    Out += static_cast<char>(0x80 | (Value & 0x7F));
  Out += static_cast<char>(Value);
}

uint64_t ReadNumber(std::string_view In, size_t& At) {
  uint64_t Value = 0;
  for (int Shift = 0;; Shift += 7) {
    auto Byte = static_cast<unsigned char>(In[At++]);
    Value |= static_cast<uint64_t>(Byte & 0x7F) << Shift;
    if (!(Byte & 0x80))
      return Value;
  }
}

constexpr uint64_t HasLine = 8;

}  // namespace

void TPatchMessages::Add(TPatchMessage Message, uint64_t Line, uint64_t Joined) {
  bool Follows = Line == Next && Joined == 0;
  if (LastCount > 0 && Message == Last && Follows) {
    ++LastCount;
    ++Next;
    return;
  }
  if (LastCount > 0)
    CloseRun();
  Last = Message;
  LastCount = 1;
  LastGap = static_cast<int64_t>(Line - Next);
  LastJoined = Joined;
  Next = Line + 1;
}

void TPatchMessages::CloseRun() {
  bool Extra = LastGap != 0 || LastJoined != 0;
  AppendNumber(Runs, ((LastCount - 1) << 4) | (Extra ? HasLine : 0) | static_cast<uint64_t>(Last));
  if (Extra) {
    auto Gap = static_cast<uint64_t>(LastGap);
    AppendNumber(Runs, (Gap << 1) ^ (LastGap < 0 ? ~uint64_t(0) : 0));
    AppendNumber(Runs, LastJoined);
  }
}

uint64_t TPatchMessages::NextRun(size_t& At, TPatchMessage& Message, int64_t& Gap,
                                 uint64_t& Joined) const {
  uint64_t Value = ReadNumber(Runs, At);
  Message = static_cast<TPatchMessage>(Value & 7);
  Gap = 0;
  Joined = 0;
  if (Value & HasLine) {
    uint64_t Zigzag = ReadNumber(Runs, At);
    Gap = static_cast<int64_t>(Zigzag >> 1) ^ -static_cast<int64_t>(Zigzag & 1);
    Joined = ReadNumber(Runs, At);
  }
  return (Value >> 4) + 1;
}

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

std::string TPatchMessages::Text() const {
  std::string Joined;
  ForEach([&](std::string_view Message) {
    if (!Joined.empty())
      Joined += "\r\n";
    Joined += Message;
  });
  return Joined;
}

void TPatchMessages::WriteLines(std::string_view Prefix) const {
  // Whole lines are gathered up to about this size and written as one; the
  // console adds the line end of the last.
  constexpr size_t PieceSize = 64 * 1024;
  std::string Piece;
  ForEach([&](std::string_view Message) {
    if (!Piece.empty())
      Piece += "\r\n";
    Piece += Prefix;
    Piece += Message;
    if (Piece.size() >= PieceSize) {
      os::WriteLine(Piece);
      Piece.clear();
    }
  });
  if (!Piece.empty())
    os::WriteLine(Piece);
}

void TPReader::LoadPatch(const std::string& Path, std::string* Keep) {
  ErrorText.Clear();
  ErrorCause.clear();
  std::string Bytes;
  bool Read = false;
  os::ClearFailure();
  try {
    Read = os::ReadWholeFile(Path, Bytes);
  } catch (const std::bad_alloc&) {
    Bytes = std::string();
    ErrorCause = PrintableName(Path) + ": too large to be held in memory";
  }
  if (!Read && ErrorCause.empty() && !os::FailureCause().empty())
    ErrorCause = PrintableName(Path) + ": " + os::FailureCause();
  if (!Read)
    return AddMessage(TPatchMessage::CannotReadPatch, 0, 0);
  ParsePatch(Path, Bytes);
  if (Keep)
    Keep->swap(Bytes);
}

void TPReader::ParsePatch(const std::string& Name, std::string_view Text) {
  ErrorText.Clear();
  try {
    TLines Lines(Text);
    ParseLines(Lines, Name);
  } catch (const std::bad_alloc&) {
    // A single message is held without allocation.
    ErrorText.Clear();
    AddMessage(TPatchMessage::CannotReadPatch, 0, 0);
  }
}

TDSArray& TPReader::NewEntry(const std::string& Path) {
  // The new entry goes in whole or not at all, so that Records and Names
  // keep the same length even when memory runs out here.
  RoomForOneMore(Records);
  RoomForOneMore(Names);
  std::string Name = Path;
  Records.emplace_back();
  Names.push_back(std::move(Name));
  return Records.back();
}

void TPReader::ParseLines(TLines& Lines, const std::string& Path) {
  TDSArray& Entry = NewEntry(Path);
  TRoom Room;
  Lines.Walk(Room);
  Room.Close();
  Entry.Reserve(Room.Count, Room.Bytes);
  TParse Parse{*this, Entry, {}};
  Parse.Target.Reserve(Room.Longest);
  Lines.Walk(Parse);
  Parse.Finish();
}

bool TPReader::TParse::BaseOffsetLine(std::string_view Text) {
  std::optional<uint32_t> Value = BaseOffsetValue(Text);
  if (!Value) {
    Message(TPatchMessage::BadBaseOffset);
    return false;
  }
  BaseOffset = *Value;
  return true;
}

// A data line: ADDRESS ":" OLD NEW. A record is made only when the address,
// the split and the lengths are right, and it stays even when its hex fails
// to convert; bytes past the failing pair stay 0, as the string is made
// zero-filled.
void TPReader::TParse::DataLine(std::string_view Text, size_t Colon) {
  if (Colon == std::string_view::npos)
    return Message(TPatchMessage::BadPatch);
  std::optional<uint32_t> Address = ParseHexAddress(Text.substr(0, Colon));
  if (!Address)
    return Message(TPatchMessage::BadPatchAddress);
  std::string_view Data = Trimmed(Text.substr(Colon + 1));
  size_t Blank = Data.find(' ');
  if (Blank == std::string_view::npos)
    return Message(TPatchMessage::BadPatch);
  std::string_view Old = EvenPart(Data.substr(0, Blank));
  std::string_view New = EvenPart(Trimmed(Data.substr(Blank + 1)));
  if (Old.size() != New.size())
    return Message(TPatchMessage::SizeMismatch);
  size_t N = Old.size() / 2;
  Entry.AddZeroed(4 + 2 * N);
  uint8_t* Record = reinterpret_cast<uint8_t*>(Entry.Data(Entry.Count() - 1));
  StoreLE32(Record, *Address + BaseOffset);
  if (HexToBytes(Old, Record + 4, N) < N)
    return Message(TPatchMessage::BadPatchData);
  if (HexToBytes(New, Record + 4 + N, N) < N)
    Message(TPatchMessage::BadPatchData);
}
