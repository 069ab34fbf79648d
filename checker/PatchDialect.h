// The features of the wider VKP dialect that other editors write, found line
// by line in a patch text (part of the patch lint, PatchLint.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "PatchWarning.h"

class TPatchLines;

/// The text that ends every dialect warning: what this tool reads instead.
inline constexpr std::string_view DialectNote =
    "; this tool reads only ';' comments, '+' base-offset lines and 'address: old new' data lines";

/// Appends a warning for each feature of the wider dialect on each line of
/// Lines (also those after a base offset that ended the parse: the author
/// learns of them all at once): a block comment at its first line, a "//" comment,
/// a "#pragma" line, a number with a 0x, 0i or 0n prefix, a comma between
/// data items, a "-" base-offset line, a quoted string in the data, a line
/// that ends in a backslash. Each feature gives one warning a line. A line
/// with one data field is found where the joining is known (PatchLint.cpp).
void FindDialectFeatures(const TPatchLines& Lines, TPatchWarnings& Warnings);

/// Text in double quotes when it is short printable ASCII, else nothing, so
/// that a message stays ASCII and short: " \"0x345\"" or "".
std::string ShownText(std::string_view Text);
