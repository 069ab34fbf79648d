// tervik's entry and its program-wide state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TFwReader;
class TPReader;

// Program-wide state of one run: filled by the entry (ProgramFolder,
// Switches, Arguments) and by the tasks (the rest).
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

// ---- Transitional --------------------------------------------------------
// The conflict search's former entry, which reads PatchStore and the work
// buffers above, and the record numbering its file takes from here. Both go
// once the conflict search takes the store and the buffers as parameters.
#include "RecordNumbers.h"
void FindConflicts(bool FullReport);
