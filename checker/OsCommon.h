// The platform-neutral part of the checker's OS layer, and the few
// primitives each platform's file supplies to it. Included by the OS layer
// files (and their tests) only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "OsLayer.h"

namespace os::common {

// ---- Supplied by each platform's file ------------------------------------

/// Writes all of Text on standard output. False when that fails, with
/// Reason telling why ("cannot write to standard output: ...").
bool WriteStandardOutput(std::string_view Text, std::string& Reason);

/// Writes Text and the platform's line end on standard error, if it can.
void WriteStandardErrorLine(std::string_view Text);

/// The platform's line end: "\n", or "\r\n" on Windows.
std::string_view PlatformLineEnd();

/// True when standard input and standard output are both terminals: a user
/// at a console window that would close with the program. Off a terminal
/// (a pipe, a file, a NUL device) nobody waits to read the report.
bool BothStreamsAreTerminals();

/// Reads one byte of standard input; false at its end or on an error.
bool ReadStandardInput(char& C);

/// Ends the program at once with exit status Status.
[[noreturn]] void EndProgram(int Status);

// ---- Platform-neutral ------------------------------------------------------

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

/// Keeps the handle and the new file's name of an output CreateOutput has
/// just made, until ReleaseOutput, so that a fatal error removes the file
/// (Console.cpp). A device, which has no new file, is not kept. Should the
/// name not fit in memory, the output is discarded and std::bad_alloc goes
/// on.
void HoldOutput(TOutputFile& Out);

/// Forgets the output File kept by HoldOutput, if any: it is being
/// committed or discarded.
void ReleaseOutput(FileHandle File);

/// With Gather, console output is gathered and written in large pieces
/// (Console.cpp); without, every write goes out at once. Set by InitConsole.
void GatherConsoleOutput(bool Gather);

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

/// True when the file name Name (UTF-8) matches Pattern, whose "*" stands for
/// any run of characters (none too) and "?" for exactly one; other
/// characters match themselves, letter case not mattering (by UpperCaseUnit).
bool MatchesWildcard(const std::string& Name, const std::string& Pattern);

/// The name of a new file to make beside an output: ".tervik-" and twelve
/// hex digits mixed from Process, Clock and a count of the calls, so that
/// two runs, or two tries of one, rarely pick the same. The leading "."
/// keeps it out of folder listings.
std::string NewFileTail(uint64_t Process, uint64_t Clock);

}  // namespace os::common
