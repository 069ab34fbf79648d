// TPReader, the store of loaded patches, and the VKP patch file parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "UShared.h"

inline constexpr std::string_view MsgCannotReadPatch = "Error while reading patch!";
inline constexpr std::string_view MsgBadBaseOffset = "Firmware address is invalid!";
inline constexpr std::string_view MsgBadPatch = "Error in patch!";
inline constexpr std::string_view MsgBadPatchAddress = "Patch address is invalid!";
inline constexpr std::string_view MsgSizeMismatch = "Size of source data and result data is not equal!";
inline constexpr std::string_view MsgBadPatchData = "Error in patch data!";

/// The messages a patch load can give, in the order of the texts above.
enum class TPatchMessage : uint8_t {
  CannotReadPatch,
  BadBaseOffset,
  BadPatch,
  BadPatchAddress,
  SizeMismatch,
  BadPatchData,
};

/// The text of Message.
std::string_view MessageText(TPatchMessage Message);

/// The messages of one patch load, in the order in which they arose, each
/// with the line of the file it belongs to (1-based, as the parser splits
/// lines; 0 for a file that could not be read) and the number of lines
/// joined onto that line. Each is one of a few fixed texts, and the lines of
/// faulty files mostly follow each other, so they are kept as runs of one
/// message on consecutive lines, a byte or a few per run: a file whose every
/// line is faulty costs a small part of its own size, not a text per line.
class TPatchMessages {
public:
  /// True when there is no message.
  bool empty() const { return LastCount == 0; }
  /// Removes every message.
  void Clear() {
    Runs.clear();
    LastCount = 0;
    Next = 0;
  }
  /// Appends Message for line Line with Joined lines joined onto it. Only a
  /// new run can allocate: a message that repeats the last one on the next
  /// line with nothing joined extends its run.
  void Add(TPatchMessage Message, uint64_t Line, uint64_t Joined);
  /// Calls Each(Message, Line, Joined) for each message in order.
  template <class F>
  void ForEachAt(F Each) const {
    uint64_t Line = 0;
    auto Walk = [&](TPatchMessage Message, uint64_t Count, int64_t Gap, uint64_t Joined) {
      Line += static_cast<uint64_t>(Gap);
      Each(Message, Line, Joined);
      for (uint64_t K = 1; K < Count; ++K)
        Each(Message, ++Line, uint64_t(0));
      ++Line;
    };
    for (size_t At = 0; At < Runs.size();) {
      TPatchMessage Message;
      int64_t Gap = 0;
      uint64_t Joined = 0;
      uint64_t Count = NextRun(At, Message, Gap, Joined);
      Walk(Message, Count, Gap, Joined);
    }
    if (LastCount > 0)
      Walk(Last, LastCount, LastGap, LastJoined);
  }
  /// Calls Each(Text) for each message in order, a repeated one once per time.
  template <class F>
  void ForEach(F Each) const {
    ForEachAt([&](TPatchMessage Message, uint64_t, uint64_t) { Each(MessageText(Message)); });
  }
  /// The messages joined by CR LF (none before the first or after the last):
  /// the empty text when there is none.
  std::string Text() const;
  /// Writes each message after Prefix as a console line of its own, in
  /// pieces, without the joined text.
  void WriteLines(std::string_view Prefix) const;

private:
  // Each closed run is, 7 bits a byte from the lowest with the top bit of a
  // byte set when more follow: Count - 1 shifted left by 4, a bit 8 when the
  // run's first line is not the one after the last message's or has lines
  // joined onto it, and the message in the low 3 bits; with bit 8, two more
  // such numbers follow: the line's distance from the one after the last
  // message's (zigzag, so that any line can be kept), and its joined count.
  std::string Runs;
  TPatchMessage Last = TPatchMessage::CannotReadPatch;  // the open run
  uint64_t LastCount = 0;
  int64_t LastGap = 0;
  uint64_t LastJoined = 0;
  uint64_t Next = 0;  // the line after the last message's
  void CloseRun();
  uint64_t NextRun(size_t& At, TPatchMessage& Message, int64_t& Gap, uint64_t& Joined) const;
};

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

/// The description of a patch text: the comment lines at its top, before its
/// first line that is neither a comment nor empty, each the text after its
/// ";" trimmed, joined by LF.
std::string PatchDescription(std::string_view Text);

/// An ordered, growable list of counted byte strings (any byte value). The
/// strings stand one after the other in one buffer, and the end of each is
/// kept in 32 bits while the buffer holds less than WideFrom bytes (4 GiB,
/// unless a test asks for less), in 64 bits from then on: a list of many
/// short records costs little more than their bytes.
class TDSArray {
public:
  TDSArray() = default;
  explicit TDSArray(uint64_t WideFrom) : WideFrom(WideFrom) {}

  size_t Count() const { return Wide ? WideEnds.size() : Ends.size(); }
  /// String I.
  std::string_view operator[](size_t I) const {
    size_t Begin = I ? End(I - 1) : 0;
    return std::string_view(Bytes).substr(Begin, End(I) - Begin);
  }
  /// The bytes of string I, to be filled in place.
  char* Data(size_t I) { return Bytes.data() + (I ? End(I - 1) : 0); }
  /// Appends a copy of Item.
  void Add(std::string_view Item) {
    RoomForEnd(Item.size());
    Bytes.append(Item);
    AddEnd();
  }
  /// Appends a string of Size zero bytes.
  void AddZeroed(size_t Size) {
    RoomForEnd(Size);
    Bytes.append(Size, '\0');
    AddEnd();
  }
  /// Makes room for Count more strings of Size bytes in all.
  void Reserve(size_t Count, size_t Size) {
    if (!Wide && uint64_t(Bytes.size()) + Size >= WideFrom)
      Widen();
    Bytes.reserve(Bytes.size() + Size);
    if (Wide)
      WideEnds.reserve(WideEnds.size() + Count);
    else
      Ends.reserve(Ends.size() + Count);
  }
  /// Removes every string.
  void Clear() {
    Bytes.clear();
    Ends.clear();
    WideEnds.clear();
    Wide = false;
  }

private:
  size_t End(size_t I) const { return Wide ? WideEnds[I] : Ends[I]; }
  // Makes room for the end of one more string of Size bytes before its bytes
  // go in, so that a failed allocation leaves the list as it was.
  void RoomForEnd(size_t Size);
  void AddEnd() {
    if (Wide)
      WideEnds.push_back(Bytes.size());
    else
      Ends.push_back(static_cast<uint32_t>(Bytes.size()));
  }
  // Moves the ends to 64 bits.
  void Widen();

  std::string Bytes;
  std::vector<uint32_t> Ends;    // end of each string in Bytes, while not Wide
  std::vector<size_t> WideEnds;  // the same, once Wide
  uint64_t WideFrom = uint64_t(1) << 32;  // in 64 bits where size_t has 32
  bool Wide = false;
};

/// Converts pairs of hex digits of Text into bytes at Dest; stops at the
/// first pair that is not two hex digits or after Count bytes. Returns the
/// number of bytes written.
size_t HexToBytes(std::string_view Text, uint8_t* Dest, size_t Count);

/// The patch store. Entry i holds the path of patch file i and its records;
/// a record is 4 + 2n bytes: address (little-endian), n old, n new bytes.
class TPReader {
public:
  std::vector<TDSArray> Records;
  std::vector<std::string> Names;
  /// The messages of the latest load; empty when it found no error.
  TPatchMessages ErrorText;
  /// When the latest LoadPatch could not read its file, the operating
  /// system's cause, naming the file ("p.vkp: Permission denied"); else empty.
  std::string ErrorCause;

  int PatchCount() const { return static_cast<int>(Records.size()); }
  const std::string& PatchName(int I) const { return Names[static_cast<size_t>(I)]; }
  int RecordCount(int I) const { return static_cast<int>(Records[static_cast<size_t>(I)].Count()); }
  uint32_t RecordAddress(int I, int J) const {
    return LoadLE32(reinterpret_cast<const uint8_t*>(Record(I, J).data()));
  }
  int DataSize(int I, int J) const { return static_cast<int>((Record(I, J).size() - 4) / 2); }
  /// Copies the DataSize(I, J) old bytes of record J of patch I into Dest.
  void OldData(int I, int J, uint8_t* Dest) const {
    std::string_view R = Record(I, J);
    size_t N = (R.size() - 4) / 2;
    if (N > 0)
      std::memcpy(Dest, R.data() + 4, N);
  }
  /// Copies the DataSize(I, J) new bytes of record J of patch I into Dest.
  void NewData(int I, int J, uint8_t* Dest) const {
    std::string_view R = Record(I, J);
    size_t N = (R.size() - 4) / 2;
    if (N > 0)
      std::memcpy(Dest, R.data() + 4 + N, N);
  }

  /// Reads the patch file Path and parses it as ParsePatch does under the
  /// name Path; appends no entry and gives "Error while reading patch!" when
  /// the file cannot be read.
  /// With Keep, the file's bytes are left in *Keep (empty when it could not
  /// be read), for a report that shows its lines.
  void LoadPatch(const std::string& Path, std::string* Keep = nullptr);
  /// Parses Text as the bytes of a patch file into a new entry named Name.
  /// ErrorText is empty when every line was understood; running out of
  /// memory gives "Error while reading patch!" alone, and the entry keeps the
  /// records made so far.
  void ParsePatch(const std::string& Name, std::string_view Text);

private:
  std::string_view Record(int I, int J) const {
    return Records[static_cast<size_t>(I)][static_cast<size_t>(J)];
  }
  struct TLines;  // the text of one patch file, walked line by line
  struct TParse;  // the state of one parse
  TDSArray& NewEntry(const std::string& Path);
  void ParseLines(TLines& Lines, const std::string& Path);
  void AddMessage(TPatchMessage Message, uint64_t Line, uint64_t Joined) {
    ErrorText.Add(Message, Line, Joined);
  }
};
