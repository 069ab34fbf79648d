// One warning about a patch text and what it is about: the plain value that
// the lint (PatchLint.h), the warnings about the file as a whole
// (PatchFileWarnings.h) and the search for dialect features (PatchDialect.h)
// all give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// What a warning is about.
enum class TLintCode : uint8_t {
  // Reported by the check too.
  NoPatchData,   // no records and no message: empty, only comments, NUL first
  Utf16Text,     // UTF-16 text (a byte-order mark, or NUL in every second byte)
  Utf8Bom,       // a UTF-8 byte-order mark at the start
  OddHexDigits,  // a record's old or new text of an odd number of hex digits
  AddressTooLong,   // an address of more than 8 characters, cut to its first 8
  NulByte,       // a NUL ends the text with more text after it
  // Reported by the lint alone.
  OwnOverlap,    // two records of the file change one byte to different data
  // Features of the wider dialect that other editors write.
  BlockComment,  // a line beginning "/*", through the line that holds "*/"
  SlashComment,  // "//" after data or at the start of a line
  Pragma,        // a "#pragma" line
  NumberPrefix,  // a number with a 0x, 0i or 0n prefix
  Comma,         // a comma between data items
  MinusOffset,   // a "-" base-offset line
  OneDataField,  // a data line with one data field, the old bytes left out
  QuotedString,  // a quoted string in the data
  Backslash,     // a data line that ends in a backslash
};

/// One warning about a patch text.
struct TPatchWarning {
  TLintCode Code = TLintCode::NoPatchData;
  uint64_t Line = 0;    // 1-based, as the parser counts lines; 0: the whole file
  std::string Message;  // ASCII; names neither the file nor the line
};

/// The warnings about one patch text, in the order of their lines (those of
/// the whole file, line 0, first; each line's in the order found). A text may
/// warn on each of millions of lines, so only the first Kept of them stay
/// whole; Count() counts every one.
class TPatchWarnings {
public:
  /// Warnings kept whole for one text, at most.
  static constexpr size_t Kept = 1000;

  /// Take: the codes taken (nullptr: all); the others are neither kept nor
  /// counted.
  explicit TPatchWarnings(bool (*Take)(TLintCode) = nullptr) : Take(Take) {}

  /// Adds one warning (before Sort).
  void push_back(TPatchWarning Warning);
  /// Puts the warnings kept in the order of their lines, for reading.
  void Sort();

  /// The first Kept warnings, or all; sorted once Sort was called.
  const std::vector<TPatchWarning>& Shown() const { return Items; }
  std::vector<TPatchWarning>::const_iterator begin() const { return Items.begin(); }
  std::vector<TPatchWarning>::const_iterator end() const { return Items.end(); }
  bool empty() const { return All == 0; }
  /// Every warning added, those not kept included.
  uint64_t Count() const { return All; }
  /// The warnings added but not kept.
  uint64_t Left() const { return All - Items.size(); }

private:
  bool (*Take)(TLintCode);
  std::vector<TPatchWarning> Items;
  uint64_t All = 0;
  bool Cut = false;    // some were left out: none at or past Last is kept
  uint64_t Last = 0;   // the line of the last warning kept, once Cut
};

/// What a report says in place of the Left warnings of a text that were not
/// kept: "and 5 more warnings not listed (only the first 1000 of a file
/// are)". It names neither the file nor a line.
std::string MoreWarningsText(uint64_t Left);
