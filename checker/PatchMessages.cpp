// The messages of a patch load.
#include "PatchMessages.h"

#include "Console.h"

std::string_view MessageText(TPatchMessage Message) {
  // Indexed by the enumerator's value, so the order here must match TPatchMessage.
  static constexpr std::string_view Texts[] = {MsgCannotReadPatch, MsgBadBaseOffset,
                                               MsgBadPatch,        MsgBadPatchAddress,
                                               MsgSizeMismatch,    MsgBadPatchData};
  return Texts[static_cast<size_t>(Message)];
}

namespace {

void AppendNumber(std::string& Out, uint64_t Value) {
  // Low 7 bits go first: 300 becomes the bytes 0xAC 0x02, and 0 still takes one byte.
  for (; Value >= 0x80; Value >>= 7)
    Out += static_cast<char>(0x80 | (Value & 0x7F));
  Out += static_cast<char>(Value);
}

// At must stand on the first byte of a number written by AppendNumber; it is left just past the
// last one, ready for the next read.
uint64_t ReadNumber(std::string_view In, size_t& At) {
  uint64_t Value = 0;
  for (int Shift = 0;; Shift += 7) {
    auto Byte = static_cast<unsigned char>(In[At++]);
    Value |= static_cast<uint64_t>(Byte & 0x7F) << Shift;
    if (!(Byte & 0x80))
      return Value;
  }
}

// The bit just above the 3 that hold the message, so message values must stay below 8.
constexpr uint64_t HasLine = 8;

}  // namespace

void TPatchMessages::Add(TPatchMessage Message, uint64_t Line, uint64_t Joined) {
  // A line with others joined onto it starts a new run, since a run keeps a joined count for its
  // first line only.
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
  // Three BadPatch messages (value 2) on the lines due next give (2 << 4) | 2 = 34, a single byte.
  AppendNumber(Runs, ((LastCount - 1) << 4) | (Extra ? HasLine : 0) | static_cast<uint64_t>(Last));
  if (Extra) {
    auto Gap = static_cast<uint64_t>(LastGap);
    // Zigzag keeps small distances short whatever their sign: 1 becomes 2 and -2 becomes 3.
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
    // Undoes the zigzag: 3 gives 1 ^ -1 = -2.
    Gap = static_cast<int64_t>(Zigzag >> 1) ^ -static_cast<int64_t>(Zigzag & 1);
    Joined = ReadNumber(Runs, At);
  }
  return (Value >> 4) + 1;
}

bool TPatchMessages::TCursor::Next(TPatchMessage& Message, uint64_t& Line, uint64_t& Joined) {
  Joined = 0;
  if (Left == 0) {
    int64_t Gap = 0;
    if (At < Of.Runs.size()) {
      Left = Of.NextRun(At, Run, Gap, Joined);
    } else if (!LastTaken && Of.LastCount > 0) {
      LastTaken = true;
      Run = Of.Last;
      Left = Of.LastCount;
      Gap = Of.LastGap;
      Joined = Of.LastJoined;
    } else {
      return false;
    }
    Pos += static_cast<uint64_t>(Gap);
  }
  Message = Run;
  Line = Pos++;
  --Left;
  return true;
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
    // Clearing the piece also makes the next message start without a CR LF.
    if (Piece.size() >= PieceSize) {
      os::WriteLine(Piece);
      Piece.clear();
    }
  });
  if (!Piece.empty())
    os::WriteLine(Piece);
}
