// Patch store and the VKP patch file parser.
#include "UPReader.h"

#include <algorithm>
#include <new>

#include "OsLayer.h"
#include "PatchText.h"
#include "UShared.h"

namespace {

// Makes room for one more item, growing the capacity as push_back would:
// room for exactly one more on each call would move every item every time.
template <class T>
void RoomForOneMore(std::vector<T>& Items) {
  if (Items.size() == Items.capacity())
    Items.reserve(Items.empty() ? 16 : 2 * Items.size());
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
  bool OnContinuation(std::string_view Text, uint64_t) {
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
  bool OnContinuation(std::string_view Text, uint64_t) {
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

void TPReader::LoadPatch(const std::string& Path, std::string* Keep) {
  ErrorText.Clear();
  RecordQuirks = false;
  ErrorCause.clear();
  std::string Bytes;
  bool Read = false;
  std::string Cause;
  try {
    Read = os::ReadWholeFile(Path, Bytes, &Cause);
  } catch (const std::bad_alloc&) {
    Bytes = std::string();
    ErrorCause = PrintableName(Path) + ": too large to be held in memory";
  }
  if (!Read && ErrorCause.empty() && !Cause.empty())
    ErrorCause = PrintableName(Path) + ": " + Cause;
  if (!Read)
    return AddMessage(TPatchMessage::CannotReadPatch, 0, 0);
  ParsePatch(Path, Bytes);
  if (Keep)
    Keep->swap(Bytes);
}

void TPReader::ParsePatch(const std::string& Name, std::string_view Text) {
  ErrorText.Clear();
  RecordQuirks = false;
  try {
    TPatchLines Lines(Text);
    ParseLines(Lines, Name);
  } catch (const std::bad_alloc&) {
    // A single message is held without allocation.
    ErrorText.Clear();
    RecordQuirks = true;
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

void TPReader::ParseLines(const TPatchLines& Lines, const std::string& Path) {
  TDSArray& Entry = NewEntry(Path);
  TRoom Room;
  Lines.Walk(Room);
  Room.Close();
  Entry.Reserve(Room.Count, Room.Bytes);
  TParse Parse{*this, Entry, {}};
  Parse.Target.Reserve(Room.Longest);
  Lines.Walk(Parse);
  Parse.Finish();
  RecordQuirks = RecordQuirks || Parse.Ended;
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
  TDataFields Fields = SplitDataFields(Text, Colon);
  if (Colon > 8 || Fields.Old.size() % 2 || Fields.New.size() % 2)
    Store.RecordQuirks = true;
  if (!Fields.HasBlank)
    return Message(TPatchMessage::BadPatch);
  std::string_view Old = EvenHexPart(Fields.Old);
  std::string_view New = EvenHexPart(Fields.New);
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
