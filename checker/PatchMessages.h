// The messages of a patch load: their texts, and the messages of one load
// with their lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
  /// Reads the messages one at a time, in order.
  class TCursor {
  public:
    explicit TCursor(const TPatchMessages& Of) : Of(Of) {}
    /// The next message, its line and the number of lines joined onto that
    /// line; false after the last.
    bool Next(TPatchMessage& Message, uint64_t& Line, uint64_t& Joined);

  private:
    const TPatchMessages& Of;
    size_t At = 0;            // the next closed run in Of.Runs
    bool LastTaken = false;   // whether the open run has been begun
    TPatchMessage Run = TPatchMessage::CannotReadPatch;
    uint64_t Left = 0;        // messages of the run still to come
    uint64_t Pos = 0;         // the line of the next message of the run
  };
  /// Calls Each(Message, Line, Joined) for each message in order.
  template <class F>
  void ForEachAt(F Each) const {
    TCursor Cursor(*this);
    TPatchMessage Message;
    uint64_t Line, Joined;
    while (Cursor.Next(Message, Line, Joined))
      Each(Message, Line, Joined);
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
