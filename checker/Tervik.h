// tervik's entry, its program-wide state and its two tasks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UFwReader.h"
#include "UPReader.h"

// Program-wide state of one run.
extern std::string ProgramFolder;
extern std::string Switches;
extern std::vector<std::string> Arguments;
extern TFwReader* FwReader;
extern TPReader* PatchStore;

// Work buffers of the check task, shared by the status check and the
// conflict search.
extern std::vector<uint8_t> FwBuffer;
extern std::vector<uint8_t> OldBuffer;
extern std::vector<uint8_t> NewBuffer;

/// The whole run of tervik: banner, command line, one task or the usage
/// text, exit prompt. Returns the exit status.
int TervikMain(const std::vector<std::string>& CommandLine);

/// Fills Switches and Arguments from the command-line arguments.
void ParseCommandLine(const std::vector<std::string>& CommandLine);

/// Converts the firmware Arguments[0] into a RAW file next to it.
void ConvertTask(bool FullReport);

/// Checks one patch or every *.vkp file of ProgramFolder against the
/// firmware Arguments[0], then reports conflicts and the patch count.
void CheckTask(bool FullReport);

/// Checks the newest patch of PatchStore against FwReader and writes its
/// status line (and, with FullReport, the details of a "?" patch).
void CheckPatch(bool FullReport);

/// Compares record J of patch P with the firmware; may only clear the
/// match flags; sets RangeMark; leaves the bytes in the work buffers.
void CheckRecord(int P, int J, bool& OldMatch, bool& NewMatch, char& RangeMark);

/// Searches every pair of loaded patches for overlapping records and writes
/// the conflict report.
void FindConflicts(bool FullReport);

/// Opens Arguments[0] in Reader, with Arguments[1] as its base address
/// when it reads as one; returns whether Arguments[1] was so taken.
bool OpenFirmware(TFwReader& Reader);

/// The path Path with its last extension (if any) replaced by ".raw".
std::string RawOutputPath(std::string_view Path);
