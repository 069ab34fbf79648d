// The platform-neutral part of the checker's OS layer: file keys, the
// order of a folder listing, wildcards. Included by the OS layer files (and
// their tests) only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "OsLayer.h"

namespace os::common {

/// What the system tells of a file, for its TFileKey: the volume, the
/// 64-bit index (0 where it gives none), the 128-bit id where the file
/// system gives one (Has128; all 0 is none), and the final path ("" where
/// none is asked for or given).
struct TFileFacts {
  uint64_t Volume = 0;
  uint64_t Index = 0;
  bool Has128 = false;
  uint64_t IdHigh = 0, IdLow = 0;
  std::string Final;
};

/// The key of a file by its Facts: its id is the 128-bit id where there is
/// one, else the index where it is not 0, and its final path goes with it.
/// An index of 0 tells no file from another: with no 128-bit id and no
/// final path there is no key (false), and the file is merged with none;
/// with a final path alone, that path is the key.
bool MakeFileKey(const TFileFacts& Facts, TFileKey& Key);

/// The upper case of one UTF-16 code unit by the table compiled in
/// (UpperCaseTable.cpp, made by gen_upper_case.py): Unicode's simple
/// upper-case mapping where the capital's simple lower-case mapping is the
/// unit itself, else the unit. The same on every system, in every locale.
char16_t UpperCaseUnit(char16_t Unit);

/// Sorts file names (UTF-8) into the order of an NTFS folder listing: by
/// their UTF-16 code units after upper-casing, unit by unit; names that are
/// equal so are ordered by their bytes. A byte that is no part of a valid
/// UTF-8 sequence stands for the unit DC00 + byte.
void SortAsListing(std::vector<std::string>& Names);

/// File names between the program's 8-bit texts and the system's 16-bit
/// units. A Windows name is any sequence of 16-bit units, not always valid
/// UTF-16: a surrogate with no partner is kept as the three bytes UTF-8 would
/// give it were it a character (ED A0 80 to ED BF BF), which no valid UTF-8
/// holds, so that Utf16OfName(NameOfUtf16(Units)) == Units for every Units.
/// Valid UTF-8 converts as UTF-8; a byte of no sequence becomes U+FFFD.
std::string NameOfUtf16(std::u16string_view Units);
std::u16string Utf16OfName(std::string_view Name);

/// Text (UTF-8, names in it as NameOfUtf16 makes them) as valid UTF-16 for
/// the eye: as Utf16OfName, each surrogate with no partner shown as U+FFFD.
std::u16string Utf16ForDisplay(std::string_view Text);

/// True when the file name Name (UTF-8) matches Pattern, whose "*" stands for
/// any run of characters (none too) and "?" for exactly one; other
/// characters match themselves, letter case not mattering (by UpperCaseUnit).
bool MatchesWildcard(const std::string& Name, const std::string& Pattern);

}  // namespace os::common
