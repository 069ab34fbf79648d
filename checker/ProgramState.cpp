// tervik's program-wide state.
#include "ProgramState.h"

std::string ProgramFolder;
std::string Switches;
std::vector<std::string> Arguments;
TLongOptions LongOptions;
std::vector<uint8_t> FwBuffer;
std::vector<uint8_t> OldBuffer;
std::vector<uint8_t> NewBuffer;
