// tervik's program-wide state: the entry fills it, the tasks read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommandLine.h"

// The run's command line (CommandLine.h) and the executable's folder, set
// by the entry before a task starts and cleared at the end of the run.
extern std::string ProgramFolder;
extern std::string Switches;
extern std::vector<std::string> Arguments;
extern TLongOptions LongOptions;

/// True when the switch letter Letter (lower case) was given.
bool HasSwitch(char Letter);

// Work buffers of the check task, shared by the status check and the
// conflict search; the task hands them on as TWorkBuffers and gives their
// storage back at its end.
//
// The firmware reader and the patch store of a task are not kept here: the
// task owns them and hands them to the status check and the conflict search
// as arguments, so nothing would read a program-wide reference to them.
extern std::vector<uint8_t> FwBuffer;
extern std::vector<uint8_t> OldBuffer;
extern std::vector<uint8_t> NewBuffer;

// Set by the check task when it checks several patch arguments as one set:
// the report then names each patch by its path as typed (a folder's entries
// by the folder as typed and the name), so that same-named files of two
// folders stay apart. Otherwise by its file name alone.
extern bool PatchPathsShown;

class TPReader;

/// The name under which the report shows patch P of Store (PatchPathsShown),
/// as a report prints it (PrintableName).
std::string ShownPatchName(const TPReader& Store, int P);
