// tervik's entry, its program-wide state and its two tasks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "RecordNumbers.h"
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

/// What the status check found for each record of the store, by the
/// record's number across the patches.
struct TRecordChecks {
  explicit TRecordChecks(const TPReader& Store) : Numbers(Store) {}
  TRecordNumbers Numbers;
  std::vector<uint8_t> Flags;   // per record: OldFound, NewFound, OutsideMark
  // In the full report, the firmware bytes of each record that matched
  // neither its old nor its new bytes: FwBytes[FwSlot[record]].
  std::vector<size_t> FwSlot;
  TDSArray FwBytes;
};
inline constexpr uint8_t OldFound = 1;     // the firmware holds the old bytes
inline constexpr uint8_t NewFound = 2;     // the firmware holds the new bytes
inline constexpr uint8_t OutsideMark = 4;  // part of the range lies in no block
inline constexpr size_t NoFwBytes = ~size_t(0);

/// Compares every record of the patches P with Wanted[P] with the firmware,
/// in address order, and keeps what each record gave in Checks.
void CheckRecords(const std::vector<bool>& Wanted, bool FullReport, TRecordChecks& Checks);

/// Writes the status line of patch P from the results of its records (and,
/// with FullReport, the details of a "?" patch).
void CheckPatch(int P, bool FullReport, const TRecordChecks& Checks);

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
