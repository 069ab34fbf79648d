// TJsonWriter: JSON Lines written as they are made, one object a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// Length of the longest start of Text that is valid UTF-8 (no overlong
/// forms, no surrogates, nothing above U+10FFFF).
size_t ValidUtf8Prefix(std::string_view Text);

/// Appends Text to Out as the inside of a JSON string: every byte that is no
/// part of a valid UTF-8 sequence as U+FFFD, the quote, the backslash and
/// every control character escaped. Returns false when some byte was
/// replaced.
bool AppendJsonString(std::string& Out, std::string_view Text);

/// Writes JSON objects one a line, each ended by LF. Members are added to the
/// open object or array; a line may grow as long as its object, since it is
/// handed to Output in pieces of about PieceSize bytes as it grows, so a
/// report is never held whole. Keys are plain ASCII given by the caller.
class TJsonWriter {
public:
  using TOutput = std::function<void(std::string_view)>;
  static constexpr size_t PieceSize = 64 * 1024;

  explicit TJsonWriter(TOutput Output) : Output(std::move(Output)) {}
  TJsonWriter(const TJsonWriter&) = delete;
  TJsonWriter& operator=(const TJsonWriter&) = delete;

  /// Opens the object of one line: {"type":Type.
  void BeginLine(std::string_view Type);
  /// Closes every open array and object of the line and ends it with LF.
  void EndLine();

  /// "Key":"Text"; and, when Text is not valid UTF-8, "Key_hex" with its bytes.
  void Text(std::string_view Key, std::string_view Text);
  /// "Key":Value.
  void Number(std::string_view Key, uint64_t Value);
  /// "Key":true or false.
  void Bool(std::string_view Key, bool Value);
  /// "Key":null.
  void Null(std::string_view Key);
  /// "Key":Line for a line of a file (counted from 1), "Key":null for 0.
  void LineNumber(std::string_view Key, uint64_t Line);
  /// "Key":Value,"Key_hex":"XXXXXXXX" (8 upper-case hex digits).
  void Address(std::string_view Key, uint32_t Value);
  /// "Key":"..." with two upper-case hex digits a byte.
  void Bytes(std::string_view Key, const uint8_t* Data, size_t Count);
  /// "Key":[ opens an array member; "Key":{ an object member.
  void BeginArray(std::string_view Key);
  void BeginObject(std::string_view Key);
  /// { opens an object element of the open array.
  void BeginElement();
  /// Closes the innermost open array or object.
  void Close();
  /// An array element that is a text (and no _hex member: the caller gives
  /// the bytes of a whole list apart).
  void TextElement(std::string_view Text);
  /// An array element that is a number.
  void NumberElement(uint64_t Value);

  /// Hands what is gathered to Output.
  void Flush();
  /// Gives up the line being written, if any, so that the next line starts
  /// clean: what of it is still gathered is dropped, and when part of it
  /// has gone out already it is ended there with LF (a cut line).
  void DropLine();

private:
  void Key(std::string_view Key);
  void Separate();
  void Grown();

  TOutput Output;
  std::string Buffer;
  std::vector<char> Open;  // the closing bracket of each open array or object
  bool First = true;       // nothing yet in the innermost open one
  size_t LineStart = 0;    // where the open line starts in Buffer
  bool LineOut = false;    // part of the open line has gone out
};
