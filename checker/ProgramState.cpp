// tervik's program-wide state.
#include "ProgramState.h"

#include "UPReader.h"
#include "UShared.h"

// Defines the globals that a run shares and two lookups over them, one for switch letters and one
// for patch names.
std::string ProgramFolder;
std::string Switches;
std::vector<std::string> Arguments;
TLongOptions LongOptions;
std::vector<uint8_t> FwBuffer;
std::vector<uint8_t> OldBuffer;
std::vector<uint8_t> NewBuffer;
bool PatchPathsShown = false;

// The search is case-sensitive: 'F' does not match a stored 'f'.
bool HasSwitch(char Letter) { return Switches.find(Letter) != std::string::npos; }

std::string ShownPatchName(const TPReader& Store, int P) {
  const std::string& Path = Store.PatchName(P);
  return PatchPathsShown ? PrintableName(Path) : FileNamePart(Path);
}
