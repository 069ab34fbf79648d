// One warning about a patch text and what it is about: the plain value that
// the lint (PatchLint.h), the warnings about the file as a whole
// (PatchFileWarnings.h) and the search for dialect features (PatchDialect.h)
// all give.
#pragma once

#include <cstdint>
#include <string>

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
